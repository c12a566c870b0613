/*
 * Starts the checker as a child process with the argument quoted, sends both its stdout and stderr
 * into one pipe, reads that pipe until it closes, then waits and collects the exit code. If the
 * pipe or the process cannot be created, the result keeps exit code ~0ul and empty output.
 */
#include "tests/loader_check/checker_run.hpp"

#include <windows.h>

CheckerRun run_checker(const std::wstring& checker, const std::wstring& argument) {
    CheckerRun run{~0ul, {}};
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    // Only the write end is handed to the child, so the read end stays in this process alone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::wstring commandLine = L"\"" + checker + L"\" \"" + argument + L"\"";
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(checker.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // This process's copy of the write end is closed before reading. ReadFile can then fail at end
    // of data once the child exits; otherwise the loop below would block forever.
    CloseHandle(writeEnd);
    if (started) {
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) run.output.append(buffer, read);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitCode = code;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}
