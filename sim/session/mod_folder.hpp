#pragma once
// The loader's Mods folder beside the game's executable: which mods mods.txt and enabled.txt files
// enable, the native ones loaded and started, the Lua ones listed for starting. The loader never
// unloads them at exit; only a hot reload does (standin::hot_reload_cpp_mod).
#include <string>
#include <vector>

#include "standin/ue4ss/standin.hpp"

struct LoadedMod {
    std::string name;
    standin::LoadedCppMod mod;
};

struct ModFolder {
    std::wstring directory;
    std::vector<LoadedMod> native;   // Mods/<name>/dlls/main.dll, start_mod called
    std::vector<std::string> lua;    // Mods/<name>/Scripts/main.lua
    std::vector<std::string> problems;
};

// <folder of this executable>\Mods
std::wstring mods_directory();

// Reads mods.txt and, in its order and then for every other folder holding an enabled.txt, loads
// and starts each enabled native mod; an enabled mod with neither a main.dll nor a
// Scripts/main.lua, or one that fails to load, is a problem. A missing mods.txt is a problem too,
// but the enabled.txt folders still start.
ModFolder read_mod_folder(const std::wstring& directory);

// Mods\<mod>\dlls\main.dll
std::wstring native_mod_path(const ModFolder& mods, const std::string& mod);

// The text of Mods\<mod>\dlls\native.log; empty when there is none.
std::string native_log_text(const ModFolder& mods, const std::string& mod);
