#pragma once
// The loader's Mods folder beside the game's executable: which mods mods.txt enables, the native
// ones loaded and started, the Lua ones listed for starting.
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

// Starts mods as the loader does: those mods.txt enables, in its order (a name must equal a
// folder's name exactly; others are ignored), then every folder holding enabled.txt. Native mods
// are loaded and started, Lua mods listed. A main.dll that fails to load is a problem, and so is
// finding no mod enabled at all.
ModFolder read_mod_folder(const std::wstring& directory);

// uninstall_mod for every native mod still installed; the number uninstalled.
int uninstall_native_mods(ModFolder& mods);

// Uninstalls what is still installed and unloads every native mod.
void unload_mod_folder(ModFolder& mods);

// The text of Mods\<mod>\dlls\native.log; empty when there is none.
std::string native_log_text(const ModFolder& mods, const std::string& mod);
