/*
 * Holds Win32 file helpers for tests. They find the folder of the running executable and the
 * module laid out beside it, make unique folders under the temporary directory, delete trees
 * through the shell and read whole files. Scratch names join the label, the process id and a
 * per-process counter. For example, label "log" in process 812 gives tvq-log-812-1, then
 * tvq-log-812-2.
 */
#include "tests/support/test_paths.hpp"

#include <shellapi.h>

#include <iterator>

namespace testsupport {

std::wstring executable_directory() {
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring text(path, length);
    // Either separator counts; if none is found, npos makes substr return the whole path.
    return text.substr(0, text.find_last_of(L"\\/"));
}

std::wstring built_module_path() { return executable_directory() + L"\\Mods\\TVQ Vaviviz\\dlls\\main.dll"; }

std::wstring make_scratch_directory(const std::wstring& label) {
    static unsigned counter = 0;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"tvq-" + label + L"-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(++counter);
    // Any leftover folder of the same name is deleted first, so the new folder starts empty.
    remove_tree(path);
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

void remove_tree(const std::wstring& path) {
    std::wstring from = path;
    from.push_back(L'\0');  // SHFileOperation takes a double-terminated list
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

bool file_exists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A directory at the path reports false.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string read_file_bytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

std::string narrow(const std::wstring& text) {
    std::string out;
    // Each code unit above 127 becomes one '?', so L"aé" narrows to "a?".
    for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace testsupport
