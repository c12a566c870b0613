#pragma once
// The benchmark's two worlds in two processes that take turns: the first process holds the world
// of 10^4 objects and starts the second, which grows its world to 5*10^5; each round of one is
// followed by the same round of the other, so whatever else the machine does falls on both worlds
// alike. Both run on one processor: taking turns, they never need two at once, and processors differ
// from moment to moment (another program, or another machine sharing the host's cores), while a
// process tends to stay on the one it last ran on. Their figures meet in shared memory, and the
// first prints them.
#include <windows.h>

#include <cstddef>

#include "bench/bench_measure.hpp"

namespace bench {

constexpr size_t kMaxOperations = 32;

struct WorldFigures {
    size_t objects = 0;
    size_t names = 0;
    size_t namesAdded = 0;  // by the measured calls
    size_t operations = 0;
    Cost costs[kMaxOperations];
    bool finished = false;
};

struct SharedFigures {
    WorldFigures worlds[2];
};

struct Turns {
    size_t world = 0;  // 0: the first process, 1: the second
    HANDLE mine = nullptr;
    HANDLE theirs = nullptr;
    HANDLE partner = nullptr;  // the other process, to notice when it ends
    HANDLE mapping = nullptr;
    SharedFigures* figures = nullptr;
};

// The first process's id when this process is the second; 0 in the first.
unsigned long first_world_process();

// The first process: makes the turns and the shared figures, then starts this program again as the
// second, with the same command line (the session gate reads it on every call, so both worlds must
// give it the same text); the second learns the first's id from its environment. False (with a line
// on stderr) when any of it fails.
bool start_second_world(Turns& turns);

// The second process: joins the first, named by its process id. False when it cannot.
bool join_first_world(Turns& turns, unsigned long firstProcessId);

// Waits for this process's turn; false when the other process ended first.
bool wait_turn(const Turns& turns);
void pass_turn(const Turns& turns);

// The first process: waits for the second to end; true when it finished its figures.
bool wait_second_world(const Turns& turns);

}  // namespace bench
