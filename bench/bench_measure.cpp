#include "bench/bench_measure.hpp"

#include <windows.h>

#include <algorithm>

#include "game/guarded_memory.hpp"
#include "standin/ue4ss/standin.hpp"

namespace bench {

namespace {

constexpr int kRounds = 9;
constexpr uint64_t kCountedCalls = 8;

uint64_t g_queries = 0;
size_t counting_query(const void* address, _MEMORY_BASIC_INFORMATION* region, size_t size) {
    ++g_queries;
    return VirtualQuery(address, region, size);
}

double now_ns();

// The region query with a stopwatch around it: what the operation's own queries cost, on the
// memory it checks (a thread's stack, an object, a row), which one reference query cannot show.
double g_queryNs = 0;
size_t timed_query(const void* address, _MEMORY_BASIC_INFORMATION* region, size_t size) {
    ++g_queries;
    const double start = now_ns();
    const size_t answer = VirtualQuery(address, region, size);
    g_queryNs += now_ns() - start;
    return answer;
}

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

double timed_round(uint64_t calls, const std::function<void()>& operation) {
    const double start = now_ns();
    for (uint64_t i = 0; i < calls; ++i) operation();
    return (now_ns() - start) / static_cast<double>(calls);
}

const void* g_probe = &g_queries;

// One region query as the module makes it.
void one_query() {
    MEMORY_BASIC_INFORMATION region;
    ZeroMemory(&region, sizeof region);
    VirtualQuery(g_probe, &region, sizeof region);
}

}  // namespace

void set_query_probe(const void* address) { g_probe = address; }

double ns_per_call(uint64_t calls, const std::function<void()>& operation) {
    double best = 1e300;
    for (int round = 0; round < kRounds; ++round) best = std::min(best, timed_round(calls, operation));
    return best;
}

Cost measure(uint64_t calls, const std::function<void()>& operation) {
    Cost cost;
    operation();
    set_region_query(&counting_query);
    g_queries = 0;
    const uint64_t lookupsBefore = standin::path_lookup_count();
    for (uint64_t i = 0; i < kCountedCalls; ++i) operation();
    cost.lookups = static_cast<double>(standin::path_lookup_count() - lookupsBefore) / kCountedCalls;
    cost.queries = static_cast<double>(g_queries) / kCountedCalls;
    set_region_query(nullptr);

    // Each round is timed with the stopwatch around the operation's queries, so the best round
    // tells both its whole time and the part its queries took.
    cost.ns = 1e300;
    cost.queryNs = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        if (cost.queries > 0) set_region_query(&timed_query);
        g_queries = 0;
        g_queryNs = 0;
        const double ns = timed_round(calls, operation);
        set_region_query(nullptr);
        if (ns < cost.ns) {
            cost.ns = ns;
            cost.ownQueryNs = g_queries > 0 ? g_queryNs / static_cast<double>(g_queries) : 0;
        }
        cost.queryNs = std::min(cost.queryNs, timed_round(std::max<uint64_t>(calls, 1000), &one_query));
    }
    return cost;
}

}  // namespace bench
