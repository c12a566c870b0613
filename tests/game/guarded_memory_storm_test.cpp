// One thread keeps changing a few pages (protection, guard bit, decommit and recommit) while
// another runs guarded reads and writes over them. Nothing may crash, and every read that
// reports success must carry the bytes the pages really hold.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game/guarded_memory.hpp"

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kPages = 4;
constexpr size_t kSpan = kPage * kPages;
constexpr uint64_t kOperations = 1'000'000;
constexpr uint64_t kOperationsPerChange = 2;  // the two threads keep this pace, give or take kSlack
constexpr uint64_t kSlack = 8;
constexpr uint64_t kWaitLimit = 10'000'000;  // yields before a thread stops waiting for the other

// Every byte of the span always holds either this or, right after a recommit, zero.
unsigned char pattern_byte(size_t offset) {
    return static_cast<unsigned char>((offset * 13 + 5) ^ (offset >> 9));
}

uint64_t next_random(uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
}

// Faults raised on the worker thread; every one of them must have been caught by a guard, or
// the process would not be here to count them.
thread_local bool t_countFaults = false;
std::atomic<uint64_t> g_faults{0};

LONG CALLBACK count_faults(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (t_countFaults && (code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_GUARD_PAGE)) {
        g_faults.fetch_add(1, std::memory_order_relaxed);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

struct Storm {
    unsigned char* base = nullptr;
    std::vector<unsigned char> pattern = std::vector<unsigned char>(kSpan);
    // Per page: odd while the flipper is changing it. A read that saw the same even values for its
    // pages before and after ran entirely between two changes of them.
    std::atomic<uint64_t> generation[kPages] = {};
    std::atomic<uint64_t> workerProgress{0};
    std::atomic<uint64_t> changes{0};
    std::atomic<bool> workerDone{false};
    std::atomic<bool> flipperDone{false};

    uint64_t protectChanges = 0;
    uint64_t guardsSet = 0;
    uint64_t decommits = 0;
    uint64_t recommits = 0;
};

constexpr DWORD kProtections[] = {
    PAGE_READWRITE, PAGE_READONLY, PAGE_NOACCESS, PAGE_READWRITE | PAGE_GUARD, PAGE_READONLY | PAGE_GUARD,
    PAGE_EXECUTE_READ, PAGE_EXECUTE, PAGE_EXECUTE_READWRITE,
};

void flip_pages(Storm& storm) {
    bool committed[kPages];
    for (bool& c : committed) {
        c = true;
    }
    uint64_t random = 0x9E3779B97F4A7C15ull;
    for (uint64_t change = 0; change < kOperations && !storm.workerDone.load(); ++change) {
        // Keep pace with the worker; neither thread may run far ahead, whatever the scheduler does.
        for (uint64_t wait = 0; wait < kWaitLimit && storm.workerProgress.load() < change * kOperationsPerChange &&
                                !storm.workerDone.load();
             ++wait) {
            SwitchToThread();
        }
        const size_t page = next_random(random) % kPages;
        unsigned char* at = storm.base + page * kPage;
        storm.generation[page].fetch_add(1);
        if (!committed[page]) {
            if (VirtualAlloc(at, kPage, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
                storm.generation[page].fetch_add(1);
                continue;
            }
            for (size_t b = 0; b < kPage; ++b) {
                at[b] = storm.pattern[page * kPage + b];
            }
            committed[page] = true;
            ++storm.recommits;
        } else if (next_random(random) % 6 == 0) {
            VirtualFree(at, kPage, MEM_DECOMMIT);
            committed[page] = false;
            ++storm.decommits;
        } else {
            const DWORD protect = kProtections[next_random(random) % (sizeof(kProtections) / sizeof(kProtections[0]))];
            DWORD old = 0;
            VirtualProtect(at, kPage, protect, &old);
            ++storm.protectChanges;
            if ((protect & PAGE_GUARD) != 0) {
                ++storm.guardsSet;
            }
        }
        storm.generation[page].fetch_add(1);
        storm.changes.store(change + 1);
    }
    storm.flipperDone = true;
}

struct WorkerFigures {
    uint64_t operations = 0;
    uint64_t reads = 0;
    uint64_t readsTrue = 0;
    uint64_t writes = 0;
    uint64_t writesTrue = 0;
    uint64_t checks = 0;
    uint64_t checksTrue = 0;
    uint64_t strictlyChecked = 0;    // read with no page change around it: exact pattern
    uint64_t looselyChecked = 0;     // a change overlapped: each byte pattern or fresh zero
    uint64_t zeroBytesAccepted = 0;
    uint64_t wrongReads = 0;
};

void run_operations(Storm& storm, WorkerFigures& figures) {
    t_countFaults = true;
    uint64_t random = 0xD1B54A32D192ED03ull;
    std::vector<unsigned char> buffer(kLargeRangeLimit);
    for (uint64_t i = 0; i < kOperations; ++i) {
        for (uint64_t wait = 0;
             wait < kWaitLimit && i > storm.changes.load() * kOperationsPerChange + kSlack && !storm.flipperDone.load();
             ++wait) {
            SwitchToThread();
        }
        const uint64_t kind = next_random(random) % 5;
        const size_t limit = kind == 0 ? kSmallRangeLimit : kLargeRangeLimit;
        size_t size = 1 + next_random(random) % limit;
        size_t offset;
        if (next_random(random) % 2 == 0) {
            // Straddle a page boundary.
            const size_t boundary = kPage * (1 + next_random(random) % (kPages - 1));
            offset = boundary - 1 - next_random(random) % size;
        } else {
            offset = next_random(random) % kSpan;
        }
        if (offset + size > kSpan) {
            size = kSpan - offset;
        }
        const uintptr_t address = reinterpret_cast<uintptr_t>(storm.base + offset);
        const size_t firstPage = offset / kPage;
        const size_t lastPage = (offset + size - 1) / kPage;
        ++figures.operations;
        storm.workerProgress.store(figures.operations);

        if (kind == 0 || kind == 1) {
            for (size_t b = 0; b < size; ++b) {
                buffer[b] = static_cast<unsigned char>(~storm.pattern[offset + b]);  // never the right byte
            }
            const uint64_t firstBefore = storm.generation[firstPage].load();
            const uint64_t lastBefore = storm.generation[lastPage].load();
            const bool read = kind == 0 ? read_guarded(address, buffer.data(), size)
                                        : read_guarded_large(address, buffer.data(), size);
            std::atomic_thread_fence(std::memory_order_acquire);
            const uint64_t firstAfter = storm.generation[firstPage].load();
            const uint64_t lastAfter = storm.generation[lastPage].load();
            ++figures.reads;
            if (!read) {
                continue;
            }
            ++figures.readsTrue;
            const bool strict = firstBefore == firstAfter && lastBefore == lastAfter && firstBefore % 2 == 0 &&
                                lastBefore % 2 == 0;
            bool right = true;
            for (size_t b = 0; b < size; ++b) {
                if (buffer[b] == storm.pattern[offset + b]) {
                    continue;
                }
                if (!strict && buffer[b] == 0) {
                    ++figures.zeroBytesAccepted;
                    continue;
                }
                right = false;
            }
            ++(strict ? figures.strictlyChecked : figures.looselyChecked);
            if (!right) {
                ++figures.wrongReads;
            }
        } else if (kind == 2) {
            // Writes put back the pattern itself, so the content rule above keeps holding.
            ++figures.writes;
            if (write_guarded(address, storm.pattern.data() + offset, size)) {
                ++figures.writesTrue;
            }
        } else {
            ++figures.checks;
            const bool usable = kind == 3 ? is_readable_range(address, size < kSmallRangeLimit ? size : kSmallRangeLimit)
                                          : is_accessible_range(address, size, next_random(random) % 2 == 0);
            if (usable) {
                ++figures.checksTrue;
            }
        }
    }
    t_countFaults = false;
}

TEST(GuardedMemoryStorm, PagesChangingUnderAMillionGuardedOperations) {
    Storm storm;
    for (size_t b = 0; b < kSpan; ++b) {
        storm.pattern[b] = pattern_byte(b);
    }
    storm.base = static_cast<unsigned char*>(VirtualAlloc(nullptr, kSpan, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(storm.base, nullptr);
    for (size_t b = 0; b < kSpan; ++b) {
        storm.base[b] = storm.pattern[b];
    }
    void* observer = AddVectoredExceptionHandler(1, count_faults);

    WorkerFigures figures;
    std::thread flipper([&storm] { flip_pages(storm); });
    std::thread worker([&storm, &figures] {
        run_operations(storm, figures);
        storm.workerDone = true;
    });
    worker.join();
    flipper.join();
    RemoveVectoredExceptionHandler(observer);

    std::printf("storm: %llu operations: %llu reads (%llu true; %llu checked exactly, %llu across a change, "
                "%llu fresh zero bytes), %llu writes (%llu true), %llu range checks (%llu true)\n",
                static_cast<unsigned long long>(figures.operations), static_cast<unsigned long long>(figures.reads),
                static_cast<unsigned long long>(figures.readsTrue),
                static_cast<unsigned long long>(figures.strictlyChecked),
                static_cast<unsigned long long>(figures.looselyChecked),
                static_cast<unsigned long long>(figures.zeroBytesAccepted),
                static_cast<unsigned long long>(figures.writes), static_cast<unsigned long long>(figures.writesTrue),
                static_cast<unsigned long long>(figures.checks), static_cast<unsigned long long>(figures.checksTrue));
    std::printf("storm: faults caught inside guarded copies: %llu\n",
                static_cast<unsigned long long>(g_faults.load()));
    std::printf("storm: page changes: %llu protections (%llu with guard), %llu decommits, %llu recommits\n",
                static_cast<unsigned long long>(storm.protectChanges), static_cast<unsigned long long>(storm.guardsSet),
                static_cast<unsigned long long>(storm.decommits), static_cast<unsigned long long>(storm.recommits));

    EXPECT_EQ(figures.operations, kOperations);
    EXPECT_EQ(figures.wrongReads, 0u);

    // Every page still committed at the end holds the pattern: no write landed at a wrong place.
    for (size_t page = 0; page < kPages; ++page) {
        unsigned char* at = storm.base + page * kPage;
        MEMORY_BASIC_INFORMATION region;
        ZeroMemory(&region, sizeof(region));
        VirtualQuery(at, &region, sizeof(region));
        if (region.State != MEM_COMMIT) {
            continue;
        }
        DWORD old = 0;
        ASSERT_TRUE(VirtualProtect(at, kPage, PAGE_READWRITE, &old));
        for (size_t b = 0; b < kPage; ++b) {
            ASSERT_EQ(at[b], storm.pattern[page * kPage + b]) << "page " << page << " byte " << b;
        }
    }
    VirtualFree(storm.base, 0, MEM_RELEASE);
}

}  // namespace
