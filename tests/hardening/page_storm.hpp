#pragma once
// A second thread that plays a game freeing and re-protecting memory: it decommits pages and
// commits them again with their old contents, changes their protection (no access, read-only,
// guard, execute-only) and, on pages it knows writable, rewrites fields the module reads. It keeps
// pace with the thread it storms, so both run interleaved whatever the scheduler does, and stops
// after a bounded number of changes.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "tests/hardening/random_source.hpp"

namespace testsupport {

// A page the storm owns: whole pages of one allocation, so decommitting touches nothing else.
struct StormPage {
    uint8_t* base;
    size_t size;
    // Writes a plausible or hostile value into a field of the page, which is committed and
    // writable when called. May be empty.
    std::function<void(uint8_t* base, RandomSource& random)> rewrite;
};

class PageStorm {
public:
    PageStorm(std::vector<StormPage> pages, uint64_t seed);
    ~PageStorm();

    // Starts the storming thread; it makes at most `changes` changes, one per `pace` steps the
    // stormed thread reports.
    void start(uint64_t changes, uint64_t pace);
    // Called by the stormed thread after each of its steps.
    void step() { m_steps.fetch_add(1, std::memory_order_relaxed); }
    // Stops the storm and gives every page its memory, contents and protection back.
    void stop();

    uint64_t decommits = 0;
    uint64_t protections = 0;
    uint64_t rewrites = 0;

private:
    struct PageState {
        bool committed = true;
        DWORD protection = PAGE_READWRITE;
    };
    void run(uint64_t changes, uint64_t pace);
    void change(size_t page, RandomSource& random);
    void restore(size_t page);

    std::vector<StormPage> m_pages;
    std::vector<std::vector<uint8_t>> m_contents;
    std::vector<PageState> m_states;
    uint64_t m_seed;
    std::atomic<uint64_t> m_steps{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace testsupport
