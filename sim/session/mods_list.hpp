#pragma once
// Mods/mods.txt as the loader reads it: one "Name : 1" line per mod, 1 to enable it.
#include <string>
#include <string_view>
#include <vector>

// Names of the enabled mods in file order. Blank lines, lines starting with ';' and lines
// without a ':' are skipped; spaces and tabs around the name and the value are ignored.
std::vector<std::string> enabled_mod_names(std::string_view modsTxt);
