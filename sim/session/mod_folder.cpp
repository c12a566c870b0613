/*
 * Finds and starts the mods in the loader's Mods folder and tears the native ones down again.
 * read_mod_folder lists the subfolders and starts those mods.txt enables, then those holding
 * enabled.txt, each through start_mod_folder, which skips a name already started and records load
 * failures in problems. uninstall_native_mods and unload_mod_folder undo the native part, and
 * native_log_text reads a mod's log file.
 */
#include "sim/session/mod_folder.hpp"

#include <fstream>
#include <iterator>

#include "sim/session/mods_list.hpp"

namespace {

constexpr DWORD kPathCapacity = 32768;

std::wstring widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string file_text(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

std::wstring mods_directory() {
    // 32768 wide characters, the longest path Windows allows, so the executable's path is not cut
    // short.
    std::wstring path(kPathCapacity, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), kPathCapacity);
    path.resize(length);
    const size_t separator = path.find_last_of(L"\\/");
    // With no separator the result is just "Mods", a path relative to the current directory.
    return (separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1)) + L"Mods";
}

namespace {

// The loader names a mod after its folder's stem, the folder name up to its last '.'.
std::string folder_stem(const std::wstring& folder) {
    const size_t dot = folder.rfind(L'.');
    // A dot at index 0, or no dot, keeps the whole name: "A.B.c" gives "A.B", and ".x" stays ".x".
    const std::wstring stem = (dot == std::wstring::npos || dot == 0) ? folder : folder.substr(0, dot);
    return std::string(stem.begin(), stem.end());
}

std::vector<std::wstring> mod_folders(const std::wstring& directory) {
    std::vector<std::wstring> folders;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
    // A directory that cannot be searched gives no folders.
    if (search == INVALID_HANDLE_VALUE) return folders;
    do {
        const std::wstring name = found.cFileName;
        // Only directories count, without the . and .. entries.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..") folders.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return folders;
}

// Starts the mod in that folder unless it has been started already.
void start_mod_folder(ModFolder& mods, const std::wstring& folder) {
    const std::string name = folder_stem(folder);
    // Names already started, native or Lua, are skipped, so a mod enabled by both mods.txt and
    // enabled.txt starts once.
    for (const LoadedMod& loaded : mods.native) {
        if (loaded.name == name) return;
    }
    for (const std::string& lua : mods.lua) {
        if (lua == name) return;
    }
    const std::wstring path = mods.directory + L"\\" + folder;
    // A main.dll wins over a main.lua in the same folder; a folder with neither is ignored.
    if (is_file(path + L"\\dlls\\main.dll")) {
        LoadedMod loaded{name, {}};
        DWORD error = 0;
        // A mod that fails to load is recorded as a problem and never added to native.
        if (!standin::load_cpp_mod(mods.directory, folder, loaded.mod, &error)) {
            mods.problems.push_back("Mods\\" + name + "\\dlls\\main.dll failed to load, error " + std::to_string(error));
            return;
        }
        standin::start_cpp_mod(loaded.mod);
        mods.native.push_back(loaded);
    } else if (is_file(path + L"\\Scripts\\main.lua")) {
        mods.lua.push_back(name);
    }
}

}  // namespace

ModFolder read_mod_folder(const std::wstring& directory) {
    ModFolder mods;
    mods.directory = directory;
    const std::vector<std::wstring> folders = mod_folders(directory);
    // First the mods that mods.txt enables, in its order, each by its exact folder name ...
    const std::wstring listPath = directory + L"\\mods.txt";
    if (is_file(listPath)) {
        for (const std::string& name : enabled_mod_names(file_text(listPath))) {
            for (const std::wstring& folder : folders) {
                // Several folders can share a stem; once one of them has started, the rest are
                // skipped as already started.
                if (folder_stem(folder) == name) start_mod_folder(mods, folder);
            }
        }
    }
    // ... then every folder holding enabled.txt, in no defined order.
    for (const std::wstring& folder : folders) {
        if (is_file(directory + L"\\" + folder + L"\\enabled.txt")) start_mod_folder(mods, folder);
    }
    if (mods.native.empty() && mods.lua.empty()) mods.problems.push_back("No mod in Mods is enabled by mods.txt or enabled.txt");
    return mods;
}

int uninstall_native_mods(ModFolder& mods) {
    int count = 0;
    for (LoadedMod& loaded : mods.native) {
        // Entries whose mod handle is empty are skipped and not counted.
        if (!loaded.mod.mod) continue;
        standin::uninstall_cpp_mod(loaded.mod);
        ++count;
    }
    return count;
}

void unload_mod_folder(ModFolder& mods) {
    // Uninstalling comes before unloading, and native is emptied afterwards while the Lua names
    // stay.
    uninstall_native_mods(mods);
    for (LoadedMod& loaded : mods.native) standin::unload_cpp_mod(loaded.mod);
    mods.native.clear();
}

std::string native_log_text(const ModFolder& mods, const std::string& mod) {
    return file_text(mods.directory + L"\\" + widened(mod) + L"\\dlls\\native.log");
}
