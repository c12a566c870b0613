// Region queries inside a module call: each region asked about once per call, nothing carried to
// the next call, and a page that changes after its query refused by the guarded copy.
#include "game/seen_regions.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "game/guarded_memory.hpp"

namespace {

constexpr size_t kPage = 4096;

uint64_t g_queries = 0;

size_t counting_query(const void* address, _MEMORY_BASIC_INFORMATION* region, size_t size) {
    ++g_queries;
    return VirtualQuery(address, region, size);
}

uintptr_t address_of(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// A reservation of `pages` pages, each committed read-write and filled with its own index, so that
// a protection change on one page splits the region.
class Pages {
public:
    explicit Pages(size_t pages) : count_(pages) {
        base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, pages * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        for (size_t i = 0; i < pages; ++i) std::memset(page(i), static_cast<int>(i + 1), kPage);
    }
    ~Pages() { VirtualFree(base_, 0, MEM_RELEASE); }
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;

    unsigned char* page(size_t index) const { return base_ + index * kPage; }
    uintptr_t at(size_t index, size_t offset = 0) const { return address_of(page(index)) + offset; }
    bool protect(size_t index, DWORD protection) const {
        DWORD old = 0;
        return VirtualProtect(page(index), kPage, protection, &old) != FALSE;
    }
    bool decommit(size_t index) const { return VirtualFree(page(index), kPage, MEM_DECOMMIT) != FALSE; }

private:
    unsigned char* base_ = nullptr;
    size_t count_ = 0;
};

class SeenRegionsTest : public testing::Test {
protected:
    void SetUp() override {
        set_region_query(&counting_query);
        g_queries = 0;
    }
    void TearDown() override { set_region_query(nullptr); }
};

bool read_byte(uintptr_t address, unsigned char& value) { return read_guarded(address, &value, 1); }

// ---- the record on its own ----------------------------------------------------------------------

TEST(SeenRegionRecord, AnswersForEveryAddressOfARegionAndForNothingOutside) {
    SeenRegions seen;
    remember_region(seen, {0x20000, 0x23000, MEM_COMMIT, PAGE_READWRITE});
    struct Case {
        uintptr_t address;
        bool found;
    };
    for (const Case& c : {Case{0x1FFFF, false}, Case{0x20000, true}, Case{0x22FFF, true}, Case{0x23000, false}}) {
        EXPECT_EQ(find_seen_region(seen, c.address) != nullptr, c.found) << std::hex << c.address;
    }
    remember_region(seen, {0x30000, 0x30000, MEM_COMMIT, PAGE_READWRITE});  // empty: not kept
    remember_region(seen, {~uintptr_t{0} - 0xFFF, 0x1000, MEM_COMMIT, PAGE_READWRITE});  // wraps: not kept
    EXPECT_EQ(seen.count, 1u);
}

TEST(SeenRegionRecord, WhenFullTheOldestGivesWay) {
    SeenRegions seen;
    for (uintptr_t i = 0; i <= kSeenRegionCapacity; ++i) {
        remember_region(seen, {0x100000 + i * kPage, 0x100000 + (i + 1) * kPage, MEM_COMMIT, PAGE_READONLY});
    }
    EXPECT_EQ(find_seen_region(seen, 0x100000), nullptr);
    for (uintptr_t i = 1; i <= kSeenRegionCapacity; ++i) {
        EXPECT_NE(find_seen_region(seen, 0x100000 + i * kPage), nullptr) << i;
    }
}

// ---- queries within one call and across calls -------------------------------------------------

struct QueryCase {
    const char* name;
    bool inCall;
    std::vector<std::pair<size_t, size_t>> reads;  // (page, offset) of each one-byte read
    size_t protectedPage;  // made read-only first, so the reservation is three regions; SIZE_MAX: none
    uint64_t queries;
};

TEST_F(SeenRegionsTest, EachRegionIsAskedAboutOncePerCall) {
    const QueryCase cases[] = {
        {"one page read three times, outside a call", false, {{0, 0}, {0, 8}, {0, 16}}, SIZE_MAX, 3},
        {"one page read three times in a call", true, {{0, 0}, {0, 8}, {0, 16}}, SIZE_MAX, 1},
        {"four pages of one region in a call", true, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, SIZE_MAX, 1},
        {"pages of three regions, each twice", true, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}, 1, 3},
        // The query answers from the page asked about to the region's end; a lower page of the same
        // region is a page of its own.
        {"a higher page first, then a lower one", true, {{2, 0}, {0, 0}, {1, 0}, {3, 0}}, SIZE_MAX, 2},
    };
    for (const QueryCase& c : cases) {
        const Pages pages(4);
        if (c.protectedPage != SIZE_MAX) {
            ASSERT_TRUE(pages.protect(c.protectedPage, PAGE_READONLY));
        }
        g_queries = 0;
        {
            std::optional<RegionQueryScope> call;
            if (c.inCall) call.emplace();
            for (const auto& [page, offset] : c.reads) {
                unsigned char value = 0;
                EXPECT_TRUE(read_byte(pages.at(page, offset), value)) << c.name;
                EXPECT_EQ(value, page + 1) << c.name;
            }
        }
        EXPECT_EQ(g_queries, c.queries) << c.name;
    }
}

TEST_F(SeenRegionsTest, ARangeOverTwoRegionsAsksAboutBothAndThenNeitherAgain) {
    const Pages pages(2);
    ASSERT_TRUE(pages.protect(1, PAGE_READONLY));
    const RegionQueryScope call;
    unsigned char bytes[16] = {};
    EXPECT_TRUE(read_guarded(pages.at(0, kPage - 8), bytes, sizeof bytes));
    EXPECT_EQ(g_queries, 2u);
    EXPECT_TRUE(read_guarded(pages.at(0, kPage - 8), bytes, sizeof bytes));
    EXPECT_EQ(g_queries, 2u);
    // The read-only half refuses a write over both, from the record.
    EXPECT_FALSE(write_guarded(pages.at(0, kPage - 8), bytes, sizeof bytes));
    EXPECT_EQ(g_queries, 2u);
}

TEST_F(SeenRegionsTest, ARefusedRegionIsRememberedAsRefused) {
    const Pages pages(2);
    ASSERT_TRUE(pages.decommit(1));
    const RegionQueryScope call;
    unsigned char value = 0;
    EXPECT_FALSE(read_byte(pages.at(1), value));
    EXPECT_FALSE(read_byte(pages.at(1, 100), value));
    EXPECT_EQ(g_queries, 1u);
}

// What a call learned is gone when it returns: the next call asks again and sees the change.
TEST_F(SeenRegionsTest, TheNextCallAsksAgainAndSeesAChangedProtection) {
    struct Change {
        const char* name;
        DWORD protection;  // 0: decommitted
        bool readable;
        bool writable;
    };
    const Change changes[] = {
        {"no access", PAGE_NOACCESS, false, false},
        {"read-only", PAGE_READONLY, true, false},
        {"guard page", PAGE_READWRITE | PAGE_GUARD, false, false},
        {"decommitted", 0, false, false},
    };
    for (const Change& change : changes) {
        const Pages pages(1);
        unsigned char value = 0;
        {
            const RegionQueryScope first;
            EXPECT_TRUE(read_byte(pages.at(0), value)) << change.name;
            EXPECT_TRUE(write_guarded(pages.at(0), &value, 1)) << change.name;
        }
        ASSERT_TRUE(change.protection ? pages.protect(0, change.protection) : pages.decommit(0)) << change.name;
        g_queries = 0;
        {
            const RegionQueryScope second;
            EXPECT_EQ(read_byte(pages.at(0), value), change.readable) << change.name;
            EXPECT_EQ(write_guarded(pages.at(0), &value, 1), change.writable) << change.name;
        }
        EXPECT_EQ(g_queries, 1u) << change.name;
    }
}

// Within one call the record still says "usable" after the page changed; the guarded copy faults
// and refuses, and a write leaves the page as it was.
TEST_F(SeenRegionsTest, APageThatChangesAfterItsQueryIsRefusedNotFaulted) {
    struct Change {
        const char* name;
        DWORD protection;  // 0: decommitted
        bool readable;
    };
    const Change changes[] = {
        {"no access", PAGE_NOACCESS, false},
        {"read-only", PAGE_READONLY, true},
        {"decommitted", 0, false},
    };
    for (const Change& change : changes) {
        const Pages pages(1);
        g_queries = 0;
        const RegionQueryScope call;
        unsigned char value = 0;
        ASSERT_TRUE(read_byte(pages.at(0, 5), value)) << change.name;
        ASSERT_TRUE(change.protection ? pages.protect(0, change.protection) : pages.decommit(0)) << change.name;
        const unsigned char written = 0xEE;
        EXPECT_FALSE(write_guarded(pages.at(0, 5), &written, 1)) << change.name;
        EXPECT_EQ(read_byte(pages.at(0, 5), value), change.readable) << change.name;
        if (change.readable) {
            EXPECT_EQ(value, 1) << change.name;
        }
        EXPECT_EQ(g_queries, 1u) << change.name;
    }
}

// A detour reached from inside another call has a record of its own; the outer one comes back.
TEST_F(SeenRegionsTest, ANestedCallHasItsOwnRecordAndTheOuterOneComesBack) {
    const Pages pages(1);
    unsigned char value = 0;
    const RegionQueryScope outer;
    SeenRegions* outerRecord = current_seen_regions();
    EXPECT_TRUE(read_byte(pages.at(0), value));
    {
        const RegionQueryScope inner;
        EXPECT_NE(current_seen_regions(), outerRecord);
        EXPECT_TRUE(read_byte(pages.at(0), value));
        EXPECT_EQ(g_queries, 2u);
    }
    EXPECT_EQ(current_seen_regions(), outerRecord);
    EXPECT_TRUE(read_byte(pages.at(0), value));
    EXPECT_EQ(g_queries, 2u);
}

TEST_F(SeenRegionsTest, ACallOnOneThreadAnswersNothingOnAnother) {
    const Pages pages(1);
    const RegionQueryScope call;
    unsigned char value = 0;
    EXPECT_TRUE(read_byte(pages.at(0), value));
    SeenRegions* otherThreadRecord = reinterpret_cast<SeenRegions*>(1);
    bool otherRead = false;
    std::thread other([&] {
        otherThreadRecord = current_seen_regions();
        unsigned char otherValue = 0;
        otherRead = read_byte(pages.at(0), otherValue);
    });
    other.join();
    EXPECT_EQ(otherThreadRecord, nullptr);
    EXPECT_TRUE(otherRead);
    EXPECT_EQ(g_queries, 2u);
    EXPECT_EQ(current_seen_regions() != nullptr, true);
}

TEST(SeenRegionScope, OutsideEveryCallThereIsNoRecord) {
    EXPECT_EQ(current_seen_regions(), nullptr);
    {
        const RegionQueryScope call;
        EXPECT_NE(current_seen_regions(), nullptr);
    }
    EXPECT_EQ(current_seen_regions(), nullptr);
}

}  // namespace
