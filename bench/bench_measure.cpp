/*
 * Measures an operation's cost per call by swapping the module's region query and range observer
 * for counting, recording, timed and replaying versions of them. count_per_call must run on a Cost
 * before time_round: it fills the recorded answers that time_round replays and sets cost.calls,
 * the number of calls each timed round repeats. The counters, recordings and page list are
 * file-scope and unsynchronized, and each function resets the ones it uses. Wall times keep the
 * best round, while processor times and their call counts add up over all rounds.
 */
#include "bench/bench_measure.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "game/guarded_memory.hpp"
#include "standin/ue4ss/standin.hpp"

namespace bench {

namespace {

// The number of calls whose queries, pages and lookups are averaged into the per-call figures.
constexpr uint64_t kCountedCalls = 8;
// The target length of a timed round: an estimate of 5000 ns per call gives 400 calls, and one of
// 100 ns gives 20000, which is clamped to 2000.
constexpr double kRoundNs = 2e6;
constexpr uint64_t kMaxCallsPerRound = 2000;
constexpr uint64_t kReferenceQueries = 1000;
constexpr uintptr_t kPageBytes = 4096;

// The counter frequency is read once; every later call only converts ticks to nanoseconds.
double now_ns() {
    static const double nsPerTick = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return 1e9 / static_cast<double>(frequency.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * nsPerTick;
}

// Under Wine on Linux the kernel's own clock of this thread's processor time, read with the Linux
// system call itself (Wine runs Windows code in a Linux thread, and passes a system call that is
// not one of Windows' through); exact to the nanosecond, where the system's thread times count in
// steps of 10 ms. Anywhere else, those thread times.
bool runs_under_wine_on_linux() {
    using HostVersion = void (*)(const char** system, const char** release);
    // The function is found only when ntdll exports wine_get_host_version, so on Windows itself
    // this returns false.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto hostVersion =
        ntdll ? reinterpret_cast<HostVersion>(GetProcAddress(ntdll, "wine_get_host_version")) : nullptr;
    if (!hostVersion) return false;
    const char* system = nullptr;
    const char* release = nullptr;
    hostVersion(&system, &release);
    return system && std::strcmp(system, "Linux") == 0;
}

double linux_thread_cpu_ns() {
    constexpr long long kClockGettime = 228;       // x86-64 Linux
    constexpr long long kThreadCpuTimeClock = 3;   // CLOCK_THREAD_CPUTIME_ID
    struct {
        long long seconds;
        long long nanoseconds;
    } time{};
    long long result;
    // The syscall instruction overwrites rcx and r11, so both are declared clobbered.
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(kClockGettime), "D"(kThreadCpuTimeClock), "S"(&time)
                     : "rcx", "r11", "memory");
    // The call returns 0 on success; any failure yields 0 ns rather than a time.
    return result == 0 ? static_cast<double>(time.seconds) * 1e9 + static_cast<double>(time.nanoseconds) : 0;
}

double thread_cpu_ns() {
    // The choice of clock is made once per process.
    static const bool linuxClock = runs_under_wine_on_linux();
    if (linuxClock) return linux_thread_cpu_ns();
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    const auto ns = [](FILETIME time) {
        // A FILETIME counts 100 ns units; kernel and user time together give the thread's
        // processor time.
        return static_cast<double>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) * 100.0;
    };
    return ns(kernel) + ns(user);
}

uint64_t g_queries = 0;
size_t counting_query(const void* address, _MEMORY_BASIC_INFORMATION* region, size_t size) {
    ++g_queries;
    return VirtualQuery(address, region, size);
}

// The region query with a stopwatch around it: what the operation's own queries cost, on the
// memory it checks (a thread's stack, an object, a row), which one reference query cannot show.
double g_queryNs = 0;
// This also counts the query, so that g_queryNs divided by g_queries is the mean time of one
// query.
size_t timed_query(const void* address, _MEMORY_BASIC_INFORMATION* region, size_t size) {
    ++g_queries;
    const double start = now_ns();
    const size_t answer = VirtualQuery(address, region, size);
    g_queryNs += now_ns() - start;
    return answer;
}

// The answers the operation's queries got while counting, to answer them again at once.
constexpr size_t kMaxRecorded = 64;
MEMORY_BASIC_INFORMATION g_recorded[kMaxRecorded];
size_t g_recordedCount = 0;
size_t recording_query(const void* address, _MEMORY_BASIC_INFORMATION* region, size_t size) {
    const size_t answer = counting_query(address, region, size);
    // Only complete answers are recorded, up to 64 of them; later queries are still counted but
    // are not replayed.
    if (answer >= sizeof(MEMORY_BASIC_INFORMATION) && g_recordedCount < kMaxRecorded) {
        g_recorded[g_recordedCount++] = *region;
    }
    return answer;
}

size_t replayed_query(const void* address, _MEMORY_BASIC_INFORMATION* region, size_t size) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    // A linear search for a recorded region holding the address: with base 0x10000 and size
    // 0x2000, address 0x11800 gives 0x1800 < 0x2000, a hit. A miss asks the system.
    for (size_t i = 0; i < g_recordedCount; ++i) {
        const auto base = reinterpret_cast<uintptr_t>(g_recorded[i].BaseAddress);
        if (at >= base && at - base < g_recorded[i].RegionSize) {
            *region = g_recorded[i];
            return sizeof(MEMORY_BASIC_INFORMATION);
        }
    }
    return VirtualQuery(address, region, size);
}

// What the stopwatch itself adds to an interval it measures.
double stopwatch_ns() {
    static const double ns = [] {
        double best = 1e300;
        // The best of 50 averages of 100 back-to-back reads, computed on first use only.
        for (int round = 0; round < 50; ++round) {
            double sum = 0;
            for (int i = 0; i < 100; ++i) {
                const double start = now_ns();
                sum += now_ns() - start;
            }
            best = std::min(best, sum / 100);
        }
        return best;
    }();
    return ns;
}

// Pages of one call's range checks; fixed storage, since checks run inside fault guards.
constexpr size_t kMaxPages = 4096;
uintptr_t g_pages[kMaxPages];
size_t g_pageCount = 0;
void note_pages(uintptr_t address, size_t size) {
    // Each page that the range covers is listed: address 4090 with size 10 gives pages 0 and 1.
    // Pages past kMaxPages are dropped.
    for (uintptr_t page = address / kPageBytes; page <= (address + size - 1) / kPageBytes; ++page) {
        if (g_pageCount < kMaxPages) g_pages[g_pageCount++] = page;
    }
}

size_t distinct_pages() {
    // The list is sorted in place so that unique can count each page once.
    std::sort(g_pages, g_pages + g_pageCount);
    return static_cast<size_t>(std::unique(g_pages, g_pages + g_pageCount) - g_pages);
}

double timed_round(uint64_t calls, const std::function<void()>& operation) {
    const double start = now_ns();
    for (uint64_t i = 0; i < calls; ++i) operation();
    return (now_ns() - start) / static_cast<double>(calls);
}

const void* g_probe = &g_queries;

// One region query as the module makes it.
void one_query() {
    MEMORY_BASIC_INFORMATION region;
    // The same zeroed buffer the module's query would fill.
    ZeroMemory(&region, sizeof region);
    VirtualQuery(g_probe, &region, sizeof region);
}

}  // namespace

void set_query_probe(const void* address) { g_probe = address; }

void count_per_call(Cost& cost, uint64_t calls, const std::function<void()>& operation) {
    // The first call stays outside the counts, so work done only on a first call, such as a lookup
    // by path, does not enter the per-call figures.
    operation();
    const uint64_t lookupsBefore = standin::path_lookup_count();
    uint64_t queries = 0;
    uint64_t pages = 0;
    double ns = 0;
    // Recording is reset once, not per call, so the replay table collects answers from all eight
    // counted calls.
    g_recordedCount = 0;
    for (uint64_t i = 0; i < kCountedCalls; ++i) {
        g_queries = 0;
        g_pageCount = 0;
        // The hooks are set only around the call and removed before the next figures are read.
        set_region_query(&recording_query);
        set_range_observer(&note_pages);
        const double start = now_ns();
        operation();
        ns += now_ns() - start;
        set_range_observer(nullptr);
        set_region_query(nullptr);
        queries += g_queries;
        pages += distinct_pages();
    }
    cost.lookups = static_cast<double>(standin::path_lookup_count() - lookupsBefore) / kCountedCalls;
    cost.queries = static_cast<double>(queries) / kCountedCalls;
    cost.pages = static_cast<double>(pages) / kCountedCalls;
    // The estimate is at least 1 ns, so the division below cannot be by zero.
    const double estimate = std::max(1.0, ns / kCountedCalls);
    cost.calls = calls ? calls : std::clamp<uint64_t>(static_cast<uint64_t>(kRoundNs / estimate), 1, kMaxCallsPerRound);
}

void time_round(Cost& cost, const std::function<void()>& operation, const std::function<void()>& bare) {
    // Untimed warm-up of a quarter of the round, rounded up: 2000 calls give 500.
    for (uint64_t i = 0; i < (cost.calls + 3) / 4; ++i) operation();
    const double cpuBefore = thread_cpu_ns();
    cost.ns = std::min(cost.ns, timed_round(cost.calls, operation));
    cost.cpuNs += thread_cpu_ns() - cpuBefore;
    cost.cpuCalls += static_cast<double>(cost.calls);
    // A reference round of 1000 queries in the same stretch of load, used for the drift
    // correction.
    cost.queryNs = std::min(cost.queryNs, timed_round(kReferenceQueries, &one_query));
    // The query rounds run only when counting saw queries; otherwise ownQueryNs stays 0 and
    // instantNs stays untouched.
    if (cost.queries > 0) {
        set_region_query(&timed_query);
        g_queries = 0;
        g_queryNs = 0;
        timed_round(cost.calls, operation);
        // The stopwatch's own cost is taken off each query's mean; the smallest mean of all rounds
        // is kept.
        const double own = g_queries > 0 ? g_queryNs / static_cast<double>(g_queries) - stopwatch_ns() : 0;
        if (cost.ownQueryNs == 0 || own < cost.ownQueryNs) cost.ownQueryNs = own;
        set_region_query(&replayed_query);
        // With replayed answers no query reaches the kernel, so the difference from ns is what the
        // queries cost the call.
        cost.instantNs = std::min(cost.instantNs, timed_round(cost.calls, operation));
        set_region_query(nullptr);
    }
    if (bare) {
        // Processor time for the bare work is kept apart from the operation's own.
        const double bareCpuBefore = thread_cpu_ns();
        cost.bareNs = std::min(cost.bareNs, timed_round(cost.calls, bare));
        cost.bareCpuNs += thread_cpu_ns() - bareCpuBefore;
        cost.bareCpuCalls += static_cast<double>(cost.calls);
    }
}

}  // namespace bench
