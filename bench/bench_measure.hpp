#pragma once
// Cost of one operation per call, with what it asks of the system: region queries (VirtualQuery),
// the distinct pages its checks touch, and lookups of objects by path. Not a test; the benchmark
// prints these.
#include <cstdint>
#include <functional>

namespace bench {

struct Cost {
    uint64_t calls = 0;      // per timed round
    double ns = 1e300;       // per call, best of the rounds
    double queryNs = 1e300;  // one VirtualQuery, best of the reference rounds taken beside the operation's
    double bareNs = 1e300;   // the bare work per call, best of its rounds (none: stays untouched)
    double queries = 0;      // region queries per call
    double pages = 0;        // distinct pages per call that its range checks touch
    double lookups = 0;      // FindObject calls per call
    double ownQueryNs = 0;   // mean time of one of the operation's own queries, the stopwatch's own cost taken off
    double instantNs = 1e300;  // per call with every query answered at once from a recording, best of the rounds
    // The thread's processor time over all timed rounds, and the calls in them: for an operation
    // whose call outlasts the scheduler's turn on a busy machine, where no round's wall time is clean.
    double cpuNs = 0;
    double cpuCalls = 0;
    double bareCpuNs = 0;
    double bareCpuCalls = 0;

    double cpu_per_call() const { return cpuCalls > 0 ? cpuNs / cpuCalls : 0; }
    double bare_cpu_per_call() const { return bareCpuCalls > 0 ? bareCpuNs / bareCpuCalls : 0; }
};

// Runs the operation once (its first call), then counts its queries, pages and lookups over a few
// calls, and sets the calls per timed round: `calls` when not 0, else as many as take about 2 ms,
// so that a round mostly runs between two of the scheduler's switches even on a busy machine.
void count_per_call(Cost& cost, uint64_t calls, const std::function<void()>& operation);

// One timed round, after a few untimed calls (the process may have just been woken on a core whose
// caches another program filled): the operation as it is; again with a stopwatch around each of its queries; again
// with each query answered at once from the answers recorded while counting (what the call costs
// without its queries, and without what they leave behind: a region query enters the kernel, and
// the code after it finds its caches and address translations cold); a round of the reference
// query; and, when given, a round of the bare work. Each keeps its best.
void time_round(Cost& cost, const std::function<void()>& operation, const std::function<void()>& bare);

// Where the reference VirtualQuery looks: game memory of the kind the module checks.
void set_query_probe(const void* address);

}  // namespace bench
