// A program that ends at once but leaves a child behind that inherited its standard streams, as
// Wine's system processes do when the first Wine process of a server starts them.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wcscmp(argv[1], L"--child") == 0) {
        Sleep(30000);
        return 0;
    }
    wchar_t command[MAX_PATH + 16];
    std::swprintf(command, sizeof command / sizeof command[0], L"\"%ls\" --child", argv[0]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::puts("could not start the child");
        return 2;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::puts("parent done");
    return 0;
}
