/*
 * Drives one thread that keeps changing registered pages while another thread runs against them.
 * Each change picks a random page and decommits it, re-protects it, rewrites a field or restores
 * it. The stormed thread's step() count sets the pace. The contents captured at construction are
 * what restore() copies back, both when a page is recommitted and on stop().
 */
#include "tests/hardening/page_storm.hpp"

#include <cstring>

namespace testsupport {

namespace {

// Two of the seven entries are PAGE_READWRITE, so two of seven re-protections leave the page
// writable.
constexpr DWORD kProtections[] = {PAGE_READWRITE, PAGE_READONLY, PAGE_NOACCESS, PAGE_READWRITE | PAGE_GUARD,
                                  PAGE_EXECUTE_READ, PAGE_EXECUTE, PAGE_READWRITE};
constexpr uint64_t kWaitLimit = 1000000;  // yields before the storm stops waiting for its pace

}  // namespace

PageStorm::PageStorm(std::vector<StormPage> pages, uint64_t seed)
    : m_pages(std::move(pages)), m_states(m_pages.size()), m_seed(seed) {
    // The snapshot is taken here, so every page must be committed and readable when the storm is
    // built.
    for (const StormPage& page : m_pages) m_contents.emplace_back(page.base, page.base + page.size);
}

PageStorm::~PageStorm() { stop(); }

void PageStorm::start(uint64_t changes, uint64_t pace) {
    m_thread = std::thread([this, changes, pace] { run(changes, pace); });
}

void PageStorm::stop() {
    if (!m_thread.joinable()) return;
    m_stop = true;
    m_thread.join();
    // Restoring only after the join means no change can race the restore.
    for (size_t page = 0; page < m_pages.size(); ++page) restore(page);
}

void PageStorm::run(uint64_t changes, uint64_t pace) {
    RandomSource random(m_seed);
    for (uint64_t done = 0; done < changes && !m_stop.load(); ++done) {
        // Change number done waits until done*pace steps are reported; with pace 3, change 2 waits
        // for 6. After kWaitLimit yields it goes ahead anyway.
        for (uint64_t wait = 0; wait < kWaitLimit && m_steps.load(std::memory_order_relaxed) < done * pace && !m_stop.load();
             ++wait) {
            SwitchToThread();
        }
        change(random.below(m_pages.size()), random);
    }
}

void PageStorm::restore(size_t page) {
    StormPage& p = m_pages[page];
    PageState& state = m_states[page];
    DWORD old = 0;
    if (!state.committed) VirtualAlloc(p.base, p.size, MEM_COMMIT, PAGE_READWRITE);
    VirtualProtect(p.base, p.size, PAGE_READWRITE, &old);
    std::memcpy(p.base, m_contents[page].data(), p.size);
    state = PageState{};
}

void PageStorm::change(size_t page, RandomSource& random) {
    StormPage& p = m_pages[page];
    PageState& state = m_states[page];
    // Action 0 decommits and 1–4 re-protect. Action 5–7 rewrites only on a read-write page with a
    // rewrite set; otherwise it restores, as 8–9 always do.
    const uint64_t action = random.below(10);
    if (!state.committed) {
        // A decommitted page is always recommitted on its next pick, whatever the action drawn.
        restore(page);
    } else if (action == 0) {
        VirtualFree(p.base, p.size, MEM_DECOMMIT);
        state.committed = false;
        ++decommits;
    } else if (action < 5) {
        const DWORD protection = kProtections[random.below(std::size(kProtections))];
        DWORD old = 0;
        VirtualProtect(p.base, p.size, protection, &old);
        state.protection = protection;
        ++protections;
    } else if (action < 8 && state.protection == PAGE_READWRITE && p.rewrite) {
        p.rewrite(p.base, random);
        ++rewrites;
    } else {
        restore(page);
    }
}

}  // namespace testsupport
