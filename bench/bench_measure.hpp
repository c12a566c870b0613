#pragma once
// Cost of one operation per call, with what it asks of the system: region queries (VirtualQuery)
// and lookups of objects by path. Not a test; the benchmark prints these.
#include <cstdint>
#include <functional>

namespace bench {

struct Cost {
    double ns = 0;         // per call, best of the rounds
    double queryNs = 0;    // one VirtualQuery, best of rounds taken between the operation's
    double queries = 0;    // region queries per call
    double lookups = 0;    // FindObject calls per call
    double ownQueryNs = 0;  // mean time of one of the operation's own queries, stopwatch around each
};

// Runs the operation once (its first call), then counts queries and lookups over a few calls and
// times `calls` calls per round; the rounds alternate with rounds of one VirtualQuery so that both
// see the same machine.
Cost measure(uint64_t calls, const std::function<void()>& operation);

// Where the reference VirtualQuery looks: game memory of the kind the module checks.
void set_query_probe(const void* address);

// Nanoseconds per call of the operation alone, best of the rounds.
double ns_per_call(uint64_t calls, const std::function<void()>& operation);

}  // namespace bench
