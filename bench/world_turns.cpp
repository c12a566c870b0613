/*
 * Runs a benchmark in two processes that alternate turns through a pair of named semaphores and
 * share one mapped block of figures. The first process calls start_second_world, which creates the
 * objects under names derived from its own id, pins itself to its current processor and launches
 * the same program with its id and processor in the environment. The second reads the id via
 * first_world_process and calls join_first_world, which opens the same objects with the turn
 * semaphores swapped. Each side then loops wait_turn and pass_turn; the first finally calls
 * wait_second_world.
 */
#include "bench/world_turns.hpp"

#include <cstdio>
#include <cwchar>
#include <string>

namespace bench {

namespace {

// Both processes derive the same names from the first process's id.
std::wstring object_name(unsigned long firstProcessId, const wchar_t* what) {
    return L"Local\\tvq-bench-" + std::to_wstring(firstProcessId) + L"-" + what;
}

constexpr wchar_t kFirstWorldVariable[] = L"TVQ_BENCH_FIRST_WORLD";
constexpr wchar_t kProcessorVariable[] = L"TVQ_BENCH_PROCESSOR";

unsigned long number_from_environment(const wchar_t* name) {
    wchar_t text[32] = {};
    // 0 when the variable is unset; wcstoul also gives 0 for text that is not a number.
    if (GetEnvironmentVariableW(name, text, 32) == 0) return 0;
    return std::wcstoul(text, nullptr, 10);
}

bool run_on_processor(unsigned long processor) {
    // Only processors 0–63 fit the affinity mask; any higher number fails.
    return processor < 64 && SetProcessAffinityMask(GetCurrentProcess(), DWORD_PTR{1} << processor) != FALSE;
}

bool map_figures(Turns& turns) {
    turns.figures = static_cast<SharedFigures*>(MapViewOfFile(turns.mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedFigures)));
    return turns.figures != nullptr;
}

}  // namespace

unsigned long first_world_process() { return number_from_environment(kFirstWorldVariable); }

bool start_second_world(Turns& turns) {
    const unsigned long id = GetCurrentProcessId();
    turns.world = 0;
    // The first world's semaphore starts at 1, so it moves first, and the other's at 0. pass_turn
    // releases theirs, which is the other process's mine.
    turns.mine = CreateSemaphoreW(nullptr, 1, 1, object_name(id, L"turn0").c_str());
    turns.theirs = CreateSemaphoreW(nullptr, 0, 1, object_name(id, L"turn1").c_str());
    turns.mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedFigures),
                                       object_name(id, L"figures").c_str());
    if (!turns.mine || !turns.theirs || !turns.mapping || !map_figures(turns)) {
        std::fprintf(stderr, "the shared turns could not be made\n");
        return false;
    }
    *turns.figures = SharedFigures{};
    wchar_t program[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, program, MAX_PATH)) return false;
    std::wstring commandLine = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const unsigned long processor = GetCurrentProcessorNumber();
    if (!run_on_processor(processor)) {
        std::fprintf(stderr, "the benchmark could not be kept on one processor\n");
        return false;
    }
    // Set only around CreateProcessW, so the child inherits them and this process's environment is
    // left without them.
    SetEnvironmentVariableW(kFirstWorldVariable, std::to_wstring(id).c_str());
    SetEnvironmentVariableW(kProcessorVariable, std::to_wstring(processor).c_str());
    const bool started =
        CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(kFirstWorldVariable, nullptr);
    SetEnvironmentVariableW(kProcessorVariable, nullptr);
    if (!started) {
        std::fprintf(stderr, "the second world's process could not be started\n");
        return false;
    }
    // Only the process handle is kept, as the object that signals when the second process ends.
    CloseHandle(process.hThread);
    turns.partner = process.hProcess;
    return true;
}

bool join_first_world(Turns& turns, unsigned long firstProcessId) {
    turns.world = 1;
    turns.mine = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, object_name(firstProcessId, L"turn1").c_str());
    turns.theirs = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, object_name(firstProcessId, L"turn0").c_str());
    turns.mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, object_name(firstProcessId, L"figures").c_str());
    turns.partner = OpenProcess(SYNCHRONIZE, FALSE, firstProcessId);
    // Every handle and the mapping must succeed, and the second must pin itself to the processor
    // the first reported.
    return run_on_processor(number_from_environment(kProcessorVariable)) && turns.mine && turns.theirs && turns.mapping && turns.partner && map_figures(turns);
}

bool wait_turn(const Turns& turns) {
    const HANDLE waited[] = {turns.mine, turns.partner};
    // A signalled partner returns WAIT_OBJECT_0 + 1, so the wait fails instead of blocking forever
    // on a turn that will never be passed.
    return WaitForMultipleObjects(2, waited, FALSE, INFINITE) == WAIT_OBJECT_0;
}

void pass_turn(const Turns& turns) { ReleaseSemaphore(turns.theirs, 1, nullptr); }

bool wait_second_world(const Turns& turns) {
    WaitForSingleObject(turns.partner, INFINITE);
    // Read only after the second process has exited, so its figures are final.
    return turns.figures->worlds[1].finished;
}

}  // namespace bench
