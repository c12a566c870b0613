/*
 * Runs a program from the test executable's directory with its standard output and error sent into
 * two pipes, and returns both texts with the exit code. The parent keeps only the read ends, reads
 * them until the child's write ends are closed, then waits for the process. If a pipe or the
 * process cannot be created, started stays false and the texts stay empty.
 */
#include "tests/identification/tool_process.hpp"

#include <windows.h>

#include <thread>

#include "tests/support/test_paths.hpp"

namespace identificationtest {

namespace {

// Appends everything read until ReadFile fails or reads nothing; that happens once every write end
// of the pipe is closed, so the loop ends when the child exits.
void read_all(HANDLE pipe, std::string* text) {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) text->append(buffer, read);
}

}  // namespace

std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

ToolRun run_beside_test(const std::wstring& program, const std::wstring& arguments) {
    ToolRun run{false, 0, {}, {}};
    // The handles are made inheritable so the child receives the two write ends as its standard
    // output and error.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return run;
    if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        CloseHandle(outRead);
        CloseHandle(outWrite);
        return run;
    }
    // The read ends are then made non-inheritable, so the child holds no copy of them.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    const std::wstring path = testsupport::executable_directory() + L"\\" + program;
    std::wstring commandLine = quoted(path) + L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // Standard input is passed through from this process unchanged.
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    // bInheritHandles is TRUE so the write ends set in startup actually reach the child.
    run.started = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process) != FALSE;
    // The parent's copies of the write ends must be closed here; otherwise the pipes never report
    // end of data and read_all would block forever after the child exits.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (run.started) {
        // Both pipes drain at once so a full one never blocks the program.
        std::thread errReader(read_all, errRead, &run.err);
        read_all(outRead, &run.out);
        errReader.join();
        WaitForSingleObject(process.hProcess, INFINITE);
        // Read only after the wait, so the value is the real exit code rather than STILL_ACTIVE.
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // The read ends are closed whether or not the process started.
    CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
}

}  // namespace identificationtest
