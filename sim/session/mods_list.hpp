#pragma once
// Mods/mods.txt as the loader reads it. Per line: a line holding ';' anywhere, or of at most four
// characters, is skipped; every space is removed (tabs stay); the name is what precedes the first
// ':' (searched from the second character; no ':' gives an empty name) and the value what follows
// the last one; the mod is enabled when the value starts with '1'. A name must then equal a mod
// folder's name exactly, so "TVQ Vaviviz : 1" names "TVQVaviviz". Lines end at a line feed; a
// carriage return before it is dropped (the loader reads the file in text mode), and a UTF-8
// byte-order mark is skipped.
#include <string>
#include <string_view>
#include <vector>

// Names of the lines that enable a mod, in file order, as the loader spells them after parsing.
std::vector<std::string> enabled_mod_names(std::string_view modsTxt);
