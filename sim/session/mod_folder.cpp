#include "sim/session/mod_folder.hpp"

#include <algorithm>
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

std::string narrowed(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Folders of the Mods directory that hold an enabled.txt, which the loader starts after the mods
// mods.txt enables (in no defined order).
std::vector<std::string> folders_with_enabled_txt(const std::wstring& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || name == L"." || name == L"..") continue;
        if (is_file(directory + L"\\" + name + L"\\enabled.txt")) names.push_back(narrowed(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

}  // namespace

std::wstring mods_directory() {
    std::wstring path(kPathCapacity, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), kPathCapacity);
    path.resize(length);
    const size_t separator = path.find_last_of(L"\\/");
    return (separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1)) + L"Mods";
}

ModFolder read_mod_folder(const std::wstring& directory) {
    ModFolder mods;
    mods.directory = directory;
    const std::wstring listPath = directory + L"\\mods.txt";
    std::vector<std::string> names;
    if (is_file(listPath)) {
        names = enabled_mod_names(file_text(listPath));
    } else {
        mods.problems.push_back("Mods\\mods.txt is missing");
    }
    for (const std::string& name : folders_with_enabled_txt(directory)) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    for (const std::string& name : names) {
        const std::wstring folder = directory + L"\\" + widened(name);
        if (is_file(folder + L"\\dlls\\main.dll")) {
            LoadedMod loaded{name, {}};
            DWORD error = 0;
            if (!standin::load_cpp_mod(directory, widened(name), loaded.mod, &error)) {
                mods.problems.push_back("Mods\\" + name + "\\dlls\\main.dll failed to load, error " + std::to_string(error));
                continue;
            }
            standin::start_cpp_mod(loaded.mod);
            mods.native.push_back(loaded);
        } else if (is_file(folder + L"\\Scripts\\main.lua")) {
            mods.lua.push_back(name);
        } else {
            mods.problems.push_back("mods.txt enables " + name + ", which has neither dlls\\main.dll nor Scripts\\main.lua");
        }
    }
    return mods;
}

std::wstring native_mod_path(const ModFolder& mods, const std::string& mod) {
    return mods.directory + L"\\" + widened(mod) + L"\\dlls\\main.dll";
}

std::string native_log_text(const ModFolder& mods, const std::string& mod) {
    return file_text(mods.directory + L"\\" + widened(mod) + L"\\dlls\\native.log");
}
