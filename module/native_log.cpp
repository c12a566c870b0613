#include "module/native_log.hpp"

#include <windows.h>

#include <share.h>
#include <cstdio>

namespace {
constexpr char kLogPrefix[] = "[TVQ Vaviviz native] ";
constexpr DWORD kModuleNameCapacity = 32768;
}  // namespace

std::wstring native_log_path(std::wstring_view moduleFileName) {
    const size_t separator = moduleFileName.find_last_of(L"/\\");
    std::wstring path;
    if (separator != std::wstring_view::npos) path.assign(moduleFileName.substr(0, separator + 1));
    path += L"native.log";
    return path;
}

void log_line(const char* message) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&log_line), &self)) {
        return;
    }
    wchar_t moduleName[kModuleNameCapacity] = {};
    const DWORD length = GetModuleFileNameW(self, moduleName, kModuleNameCapacity);
    if (length == 0) return;

    const std::wstring path = native_log_path(std::wstring_view(moduleName, length));
    // Text mode, asked for by name ("t") rather than left to the process-wide default, which the
    // game or another mod may have switched to binary, turns each line feed into CR LF. Shared
    // access keeps other readers and writers (a log viewer, a second thread of ours) working while
    // the line is appended.
    FILE* file = _wfsopen(path.c_str(), L"at", _SH_DENYNO);
    if (!file) return;
    std::fputs(kLogPrefix, file);
    std::fputs(message, file);
    std::fputc('\n', file);
    std::fclose(file);
}
