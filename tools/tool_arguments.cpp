/*
 * Splits the process command line into wide strings with CommandLineToArgvW, and converts wide
 * text to UTF-8 for printing.
 */
#include "tools/tool_arguments.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

std::optional<std::vector<std::wstring>> tool_arguments() {
    // Binary mode is set before anything is written, so '\n' reaches standard output unchanged
    // rather than as "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return std::nullopt;
    // The strings are copied out before LocalFree releases the single block that
    // CommandLineToArgvW returned. args[0] is the program itself.
    std::vector<std::wstring> args(argv, argv + count);
    LocalFree(argv);
    return args;
}

std::string utf8(const std::wstring& text) {
    // Empty text returns early: with zero input, WideCharToMultiByte reports failure rather than a
    // length.
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}
