/*
 * Tests the guarded memory functions from game/guarded_memory.hpp against real pages of this
 * process. Bound rules and raw protection values are checked from tables. Then private pages,
 * copy-on-write views, reserved, decommitted and released pages, and two-page spans are built with
 * VirtualAlloc, VirtualProtect and file mappings. For each one, is_readable_range,
 * is_accessible_range, read_guarded, read_guarded_large and write_guarded must agree on whether
 * access is allowed. Pages are filled from pattern_byte so every copy can be compared byte for
 * byte, and a refused write must leave the pattern in place. The last tests fault part way through
 * copies and race a flipping thread to show that aligned values move whole.
 */
#include "game/guarded_memory.hpp"

#include <windows.h>

#include <cstdint>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game/exception_guard.hpp"

namespace {

constexpr size_t kPage = 4096;

unsigned char pattern_byte(size_t offset) {
    // The value depends only on the offset modulo 256, because the cast keeps the low byte. For
    // example, offset 0 gives 3 and offset 37 gives 262, which is stored as 6.
    return static_cast<unsigned char>(offset * 7 + 3);
}

uintptr_t address_of(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// If VirtualQuery fails, the zeroed struct makes this return 0, which no committed page reports.
DWORD reported_protection(const void* address) {
    MEMORY_BASIC_INFORMATION region;
    ZeroMemory(&region, sizeof(region));
    // The protection is read from the region record, so the guard bit shows up here when it is
    // still set.
    VirtualQuery(address, &region, sizeof(region));
    return region.Protect;
}

// Two adjacent pages of one reservation: the first read-write, the second as the case needs.
// Bytes hold pattern_byte(offset from the start) wherever the page could be filled.
class TwoPages {
public:
    // Both pages come from one reservation, so they are adjacent. They are filled by offset from
    // base_, so byte i of the second page holds pattern_byte(kPage + i).
    TwoPages() {
        base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        for (size_t i = 0; i < 2 * kPage; ++i) {
            base_[i] = pattern_byte(i);
        }
    }
    // MEM_RELEASE needs size 0 and the reservation base, and it frees both pages together whatever
    // their state.
    ~TwoPages() { VirtualFree(base_, 0, MEM_RELEASE); }
    TwoPages(const TwoPages&) = delete;
    TwoPages& operator=(const TwoPages&) = delete;

    unsigned char* base() const { return base_; }
    unsigned char* second() const { return base_ + kPage; }
    // Changing only the second page splits the reservation into two regions at the boundary. It
    // returns false when the protection cannot be set.
    bool protect_second(DWORD protect) const {
        DWORD old = 0;
        return VirtualProtect(second(), kPage, protect, &old) != FALSE;
    }
    // The page stays reserved, so its addresses belong to the reservation but cannot be touched.
    bool decommit_second() const { return VirtualFree(second(), kPage, MEM_DECOMMIT) != FALSE; }

private:
    unsigned char* base_ = nullptr;
};

// --- bounds ------------------------------------------------------------------------------------

struct BoundsCase {
    const char* name;
    uintptr_t address;
    size_t size;
    size_t limit;
    bool accepted;
};

// From the cases: addresses below 0x10000 are refused, size 0 is refused, and a size above the
// limit is refused. A range may end exactly at 0x7FFFFFFFFFFF; for example, 0x7FFFFFFFFFFF - 16
// plus 16 is accepted, but one byte later is not. In the last case, UINTPTR_MAX - 4 plus 16 wraps
// to 11 and must still be refused.
const BoundsCase kBoundsCases[] = {
    {"address 0", 0, 1, kSmallRangeLimit, false},
    {"address 1", 1, 1, kSmallRangeLimit, false},
    {"address 0xFFFF", 0xFFFF, 1, kSmallRangeLimit, false},
    {"address 0x10000", 0x10000, 1, kSmallRangeLimit, true},
    {"size 0", 0x20000, 0, kSmallRangeLimit, false},
    {"size 1", 0x20000, 1, kSmallRangeLimit, true},
    {"size 1024 of 1024", 0x20000, 1024, kSmallRangeLimit, true},
    {"size 1025 of 1024", 0x20000, 1025, kSmallRangeLimit, false},
    {"size 2048 of 2048", 0x20000, 2048, kLargeRangeLimit, true},
    {"size 2049 of 2048", 0x20000, 2049, kLargeRangeLimit, false},
    {"size 0 of 2048", 0x20000, 0, kLargeRangeLimit, false},
    {"largest size value", 0x20000, SIZE_MAX, kLargeRangeLimit, false},
    {"ends at the top of user space", 0x7FFFFFFFFFFF - 16, 16, kSmallRangeLimit, true},
    {"one byte past the top", 0x7FFFFFFFFFFF - 15, 16, kSmallRangeLimit, false},
    {"2048 bytes ending at the top", 0x7FFFFFFFFFFF - 2048, 2048, kLargeRangeLimit, true},
    {"2048 bytes one past the top", 0x7FFFFFFFFFFF - 2047, 2048, kLargeRangeLimit, false},
    {"kernel address", 0xFFFF800000000000, 8, kSmallRangeLimit, false},
    {"end would wrap around", UINTPTR_MAX - 4, 16, kSmallRangeLimit, false},
};

TEST(GuardedMemoryBounds, AddressAndSizeLimits) {
    for (const BoundsCase& c : kBoundsCases) {
        // The case name goes into the failure message, because one loop covers every row.
        EXPECT_EQ(range_within_bounds(c.address, c.size, c.limit), c.accepted) << c.name;
    }
}

// Even functions with a larger size limit refuse these addresses, whatever the size.
TEST(GuardedMemoryBounds, LowAddressesAreRefusedByEveryFunction) {
    unsigned char buffer[8] = {};
    for (uintptr_t address : {uintptr_t{0}, uintptr_t{1}, uintptr_t{0xFFFF}}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(is_readable_range(address, 1));
        EXPECT_FALSE(is_accessible_range(address, 1, false));
        EXPECT_FALSE(read_guarded(address, buffer, 1));
        EXPECT_FALSE(read_guarded_large(address, buffer, 1));
        EXPECT_FALSE(write_guarded(address, buffer, 1));
    }
}

// The page at kLowestGameAddress is used if it is already committed; otherwise the test tries to
// allocate it there. The test skips when neither gives readable memory, judged by the header's own
// protection_allows.
TEST(GuardedMemoryBounds, LowestAcceptedAddressWhenItHoldsReadableMemory) {
    MEMORY_BASIC_INFORMATION region;
    ZeroMemory(&region, sizeof(region));
    VirtualQuery(reinterpret_cast<void*>(kLowestGameAddress), &region, sizeof(region));
    if (region.State != MEM_COMMIT) {
        VirtualAlloc(reinterpret_cast<void*>(kLowestGameAddress), kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        ZeroMemory(&region, sizeof(region));
        VirtualQuery(reinterpret_cast<void*>(kLowestGameAddress), &region, sizeof(region));
    }
    if (region.State != MEM_COMMIT || !protection_allows(region.Protect, false)) {
        GTEST_SKIP() << "no readable memory can be had at 0x10000 in this process";
    }
    unsigned char byte = 0;
    EXPECT_TRUE(is_readable_range(kLowestGameAddress, 1));
    EXPECT_TRUE(read_guarded(kLowestGameAddress, &byte, 1));
}

// --- sizes on committed read-write memory ----------------------------------------------------------

struct SizeCase {
    size_t size;
    // Reading the cases below, the small functions accept 1 to 1024 bytes and the large ones
    // accept 1 to 2048.
    bool smallAccepted;  // is_readable_range, read_guarded
    bool largeAccepted;  // is_accessible_range, read_guarded_large, write_guarded
};

// Sizes sit on both sides of each limit, so 1025 and 2048 separate the small functions from the
// large ones.
const SizeCase kSizeCases[] = {
    {0, false, false}, {1, true, true}, {1024, true, true}, {1025, false, true}, {2048, false, true}, {2049, false, false},
};

TEST(GuardedMemorySizes, EachFunctionKeepsItsSizeLimit) {
    TwoPages pages;
    // Starting 16 bytes in keeps even 2048 bytes inside the two pages, since 16 + 2048 is well
    // under 8192.
    const uintptr_t start = address_of(pages.base() + 16);
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.size);
        // Filling with 0xEE lets the byte at index size show whether anything was copied past the
        // end.
        std::vector<unsigned char> buffer(4096, 0xEE);
        EXPECT_EQ(is_readable_range(start, c.size), c.smallAccepted);
        EXPECT_EQ(read_guarded(start, buffer.data(), c.size), c.smallAccepted);
        EXPECT_EQ(is_accessible_range(start, c.size, false), c.largeAccepted);
        EXPECT_EQ(is_accessible_range(start, c.size, true), c.largeAccepted);
        EXPECT_EQ(read_guarded_large(start, buffer.data(), c.size), c.largeAccepted);
        if (c.largeAccepted) {
            EXPECT_EQ(std::memcmp(buffer.data(), pages.base() + 16, c.size), 0);
            EXPECT_EQ(buffer[c.size], 0xEE);  // nothing copied past the size
        }
        std::vector<unsigned char> replacement(4096);
        for (size_t i = 0; i < replacement.size(); ++i) {
            // Each replacement byte is the complement of the pattern byte it would overwrite. That
            // way every written byte differs from what was there, and an unwritten byte cannot
            // pass as written.
            replacement[i] = static_cast<unsigned char>(~pattern_byte(16 + i));
        }
        EXPECT_EQ(write_guarded(start, replacement.data(), c.size), c.largeAccepted);
        // Every byte after the start is compared, so a write that reached past size or into the
        // second page would be caught.
        for (size_t i = 0; i < 2 * kPage - 16; ++i) {
            const bool written = c.largeAccepted && i < c.size;
            ASSERT_EQ(pages.base()[16 + i], written ? replacement[i] : pattern_byte(16 + i)) << "offset " << i;
        }
        // The pattern is restored after each size, so the next case starts from untouched memory.
        for (size_t i = 0; i < 2 * kPage; ++i) {
            pages.base()[i] = pattern_byte(i);
        }
    }
}

// --- protections on real pages -----------------------------------------------------------------

enum class Memory {
    Private,        // VirtualAlloc with the protection
    FilledPrivate,  // VirtualAlloc read-write, filled, then VirtualProtect to the protection
    CopyView,       // view of a section mapped copy-on-write
    CopyExecView,   // the same, executable
    Reserved,       // reserved, never committed
    Decommitted,    // committed, filled, then decommitted
    Released,       // allocated, then released
};

// A case describes how its page is made and what the guarded functions should report on it.
// readable and writable are the expected answers. holdsPattern is false for pages committed
// straight with their protection, which stay zero-filled.
struct ProtectionCase {
    const char* name;
    Memory memory;
    DWORD protect;
    bool readable;    // is_readable_range, is_accessible_range without write
    bool writable;    // is_accessible_range with write
    bool holdsPattern;  // filled before the protection was set
};

// From these rows: guard pages count as neither readable nor writable, write-copy counts as
// writable, and cache modifiers do not change access. Reserved, decommitted and released pages
// refuse everything.
const ProtectionCase kProtectionCases[] = {
    {"PAGE_NOACCESS", Memory::FilledPrivate, PAGE_NOACCESS, false, false, true},
    {"PAGE_READONLY", Memory::FilledPrivate, PAGE_READONLY, true, false, true},
    {"PAGE_READWRITE", Memory::FilledPrivate, PAGE_READWRITE, true, true, true},
    {"PAGE_WRITECOPY", Memory::CopyView, PAGE_WRITECOPY, true, true, true},
    {"PAGE_EXECUTE", Memory::FilledPrivate, PAGE_EXECUTE, false, false, true},
    {"PAGE_EXECUTE_READ", Memory::FilledPrivate, PAGE_EXECUTE_READ, true, false, true},
    {"PAGE_EXECUTE_READWRITE", Memory::FilledPrivate, PAGE_EXECUTE_READWRITE, true, true, true},
    {"PAGE_EXECUTE_WRITECOPY", Memory::CopyExecView, PAGE_EXECUTE_WRITECOPY, true, true, true},
    {"PAGE_READWRITE | PAGE_GUARD", Memory::FilledPrivate, PAGE_READWRITE | PAGE_GUARD, false, false, true},
    {"PAGE_READONLY | PAGE_GUARD", Memory::FilledPrivate, PAGE_READONLY | PAGE_GUARD, false, false, true},
    {"PAGE_READWRITE | PAGE_NOCACHE", Memory::Private, PAGE_READWRITE | PAGE_NOCACHE, true, true, false},
    {"PAGE_READONLY | PAGE_NOCACHE", Memory::Private, PAGE_READONLY | PAGE_NOCACHE, true, false, false},
    {"PAGE_READWRITE | PAGE_WRITECOMBINE", Memory::Private, PAGE_READWRITE | PAGE_WRITECOMBINE, true, true, false},
    {"reserved, not committed", Memory::Reserved, PAGE_READWRITE, false, false, false},
    {"decommitted", Memory::Decommitted, PAGE_READWRITE, false, false, false},
    {"released", Memory::Released, PAGE_READWRITE, false, false, false},
};

// One page made as a ProtectionCase asks; released on destruction.
class CasePage {
public:
    // Each Memory kind gets its own path to a page at base_. Pages that end up decommitted or
    // released are filled first, so their address has held data.
    explicit CasePage(const ProtectionCase& c) {
        switch (c.memory) {
        case Memory::Private:
            base_ = allocate(MEM_RESERVE | MEM_COMMIT, c.protect);
            break;
        case Memory::FilledPrivate:
        case Memory::Decommitted:
        case Memory::Released:
            base_ = allocate(MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
            fill();
            if (c.memory == Memory::FilledPrivate) {
                DWORD old = 0;
                VirtualProtect(base_, kPage, c.protect, &old);
            } else if (c.memory == Memory::Decommitted) {
                VirtualFree(base_, kPage, MEM_DECOMMIT);
            } else {
                VirtualFree(base_, 0, MEM_RELEASE);
                // base_ keeps the freed address so the tests can probe released memory. released_
                // stops the destructor from releasing it a second time.
                released_ = true;
            }
            break;
        case Memory::CopyView:
        case Memory::CopyExecView: {
            // The section is backed by the paging file and created executable-read-write, so both
            // the plain and the executable copy-on-write views can be mapped from it.
            section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_EXECUTE_READWRITE, 0, kPage, nullptr);
            unsigned char* writer = static_cast<unsigned char*>(MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, kPage));
            for (size_t i = 0; i < kPage; ++i) {
                writer[i] = pattern_byte(i);
            }
            // The pattern goes into the section through a write view. The copy view mapped next
            // starts with these bytes, and its own writes stay private to that view.
            UnmapViewOfFile(writer);
            const DWORD access = c.memory == Memory::CopyView ? FILE_MAP_COPY : FILE_MAP_COPY | FILE_MAP_EXECUTE;
            base_ = static_cast<unsigned char*>(MapViewOfFile(section_, access, 0, 0, kPage));
            view_ = true;
            break;
        }
        case Memory::Reserved:
            base_ = allocate(MEM_RESERVE, PAGE_READWRITE);
            break;
        }
    }
    // Views are unmapped and their section closed. Private pages are released unless the
    // constructor already released them; a reserved-only page is released the same way.
    ~CasePage() {
        if (view_) {
            UnmapViewOfFile(base_);
            CloseHandle(section_);
        } else if (!released_) {
            VirtualFree(base_, 0, MEM_RELEASE);
        }
    }
    CasePage(const CasePage&) = delete;
    CasePage& operator=(const CasePage&) = delete;

    unsigned char* base() const { return base_; }

    // The page's bytes, read after making it readable where it is committed private memory.
    std::vector<unsigned char> contents(size_t offset, size_t size) const {
        // Private pages are switched to read-write so that no-access, guard and execute-only pages
        // can be read back. The page is freed afterwards, so this change does not leak into other
        // cases. Views are already readable.
        if (!view_) {
            DWORD old = 0;
            VirtualProtect(base_, kPage, PAGE_READWRITE, &old);
        }
        return std::vector<unsigned char>(base_ + offset, base_ + offset + size);
    }

private:
    // VirtualAlloc gets a null address here, so the system chooses where the page goes.
    static unsigned char* allocate(DWORD type, DWORD protect) {
        return static_cast<unsigned char*>(VirtualAlloc(nullptr, kPage, type, protect));
    }
    void fill() const {
        for (size_t i = 0; i < kPage; ++i) {
            base_[i] = pattern_byte(i);
        }
    }

    unsigned char* base_ = nullptr;
    HANDLE section_ = nullptr;
    bool view_ = false;
    bool released_ = false;
};

TEST(GuardedMemoryProtections, EachProtectionGivesItsAccess) {
    // Bytes 100 to 163 lie inside one page, so each case tests a single protection.
    constexpr size_t kOffset = 100;
    constexpr size_t kSize = 64;
    for (const ProtectionCase& c : kProtectionCases) {
        SCOPED_TRACE(c.name);
        CasePage page(c);
        ASSERT_NE(page.base(), nullptr);
        const uintptr_t start = address_of(page.base() + kOffset);
        // The protection is taken before any guarded call, so a call that strips a guard bit would
        // be noticed below.
        const DWORD protectionBefore = reported_protection(page.base());

        EXPECT_EQ(is_readable_range(start, kSize), c.readable);
        EXPECT_EQ(is_accessible_range(start, kSize, false), c.readable);
        EXPECT_EQ(is_accessible_range(start, kSize, true), c.writable);

        unsigned char small[kSize];
        unsigned char large[kSize];
        std::memset(small, 0xEE, kSize);
        std::memset(large, 0xEE, kSize);
        EXPECT_EQ(read_guarded(start, small, kSize), c.readable);
        EXPECT_EQ(read_guarded_large(start, large, kSize), c.readable);

        unsigned char replacement[kSize];
        for (size_t i = 0; i < kSize; ++i) {
            replacement[i] = static_cast<unsigned char>(~pattern_byte(kOffset + i));
        }
        EXPECT_EQ(write_guarded(start, replacement, kSize), c.writable);

        // A refused range is never touched: a guard page keeps its guard.
        EXPECT_EQ(reported_protection(page.base()), protectionBefore);

        // These kinds have no committed bytes, so only the access answers above are compared.
        if (c.memory == Memory::Reserved || c.memory == Memory::Decommitted || c.memory == Memory::Released) {
            continue;
        }
        std::vector<unsigned char> expectedBefore(kSize);
        for (size_t i = 0; i < kSize; ++i) {
            // Private pages were never filled, so fresh committed memory is expected to read as
            // zero.
            expectedBefore[i] = c.holdsPattern ? pattern_byte(kOffset + i) : 0;
        }
        // The read buffers are compared only where reading was allowed; refused reads may leave
        // them as 0xEE.
        if (c.readable) {
            EXPECT_EQ(std::vector<unsigned char>(small, small + kSize), expectedBefore);
            EXPECT_EQ(std::vector<unsigned char>(large, large + kSize), expectedBefore);
        }
        const std::vector<unsigned char> after = page.contents(kOffset, kSize);
        // A writable page must now hold the replacement; on a copy view that means the view's
        // private copy. Any other page must still hold its earlier bytes, which proves a refused
        // write touched nothing.
        EXPECT_EQ(after, c.writable ? std::vector<unsigned char>(replacement, replacement + kSize) : expectedBefore);
    }
}

struct ProtectCodeCase {
    uint32_t protect;
    bool read;
    bool write;
};

// Values that no page of this process can be given, next to the plain ones.
const ProtectCodeCase kProtectCodes[] = {
    {PAGE_READONLY, true, false},
    {PAGE_READWRITE, true, true},
    {PAGE_WRITECOPY, true, true},
    {PAGE_EXECUTE, false, false},
    {PAGE_EXECUTE_READ, true, false},
    {PAGE_EXECUTE_READWRITE, true, true},
    {PAGE_EXECUTE_WRITECOPY, true, true},
    {0, false, false},
    {PAGE_NOACCESS, false, false},
    {PAGE_NOACCESS | PAGE_READWRITE, false, false},
    {PAGE_GUARD | PAGE_EXECUTE_READ, false, false},
    {PAGE_READONLY | PAGE_READWRITE, false, false},
    {PAGE_READWRITE | PAGE_NOCACHE, true, true},
    {PAGE_EXECUTE_READ | PAGE_WRITECOMBINE, true, false},
    {PAGE_READWRITE | PAGE_NOCACHE | PAGE_WRITECOMBINE, true, true},
    {PAGE_READWRITE | 0x40000000u, true, true},  // PAGE_TARGETS_INVALID: not in the low byte
};

// From the table, protection_allows accepts a value only when its low byte names one readable base
// protection without PAGE_GUARD. Two base bits together, 0, PAGE_NOACCESS and PAGE_EXECUTE are
// refused. Cache modifiers and bits above the low byte do not change the answer.
TEST(GuardedMemoryProtections, ProtectionValuesBeyondWhatPagesCanShow) {
    for (const ProtectCodeCase& c : kProtectCodes) {
        SCOPED_TRACE(c.protect);
        EXPECT_EQ(protection_allows(c.protect, false), c.read);
        EXPECT_EQ(protection_allows(c.protect, true), c.write);
    }
}

// --- ranges over two regions --------------------------------------------------------------------

enum class SecondPage { ReadWrite, ReadOnly, NoAccess, Guard, Execute, Decommitted };

struct SpanCase {
    const char* name;
    SecondPage second;
    bool readable;
    bool writable;
};

// The first page stays read-write, so the answer for a 64-byte span depends only on what the
// second page allows.
const SpanCase kSpanCases[] = {
    {"into read-write", SecondPage::ReadWrite, true, true},
    {"into read-only", SecondPage::ReadOnly, true, false},
    {"into no-access", SecondPage::NoAccess, false, false},
    {"into a guard page", SecondPage::Guard, false, false},
    {"into execute-only", SecondPage::Execute, false, false},
    {"into reserved (decommitted)", SecondPage::Decommitted, false, false},
};

TEST(GuardedMemorySpans, EveryRegionTouchedMustPass) {
    for (const SpanCase& c : kSpanCases) {
        SCOPED_TRACE(c.name);
        // Each case gets fresh pages, so protection changes and writes from one case never reach
        // the next.
        TwoPages pages;
        switch (c.second) {
        case SecondPage::ReadWrite:
            // Split into two regions of equal protection so the walk still takes two steps.
            ASSERT_TRUE(pages.protect_second(PAGE_EXECUTE_READWRITE));
            break;
        case SecondPage::ReadOnly:
            ASSERT_TRUE(pages.protect_second(PAGE_READONLY));
            break;
        case SecondPage::NoAccess:
            ASSERT_TRUE(pages.protect_second(PAGE_NOACCESS));
            break;
        case SecondPage::Guard:
            ASSERT_TRUE(pages.protect_second(PAGE_READWRITE | PAGE_GUARD));
            break;
        case SecondPage::Execute:
            ASSERT_TRUE(pages.protect_second(PAGE_EXECUTE));
            break;
        case SecondPage::Decommitted:
            ASSERT_TRUE(pages.decommit_second());
            break;
        }
        // The boundary is the second page's first byte; the spans below start 32 bytes before it.
        const uintptr_t boundary = address_of(pages.second());

        // 32 bytes on each side of the boundary.
        unsigned char buffer[64];
        EXPECT_EQ(is_readable_range(boundary - 32, 64), c.readable);
        EXPECT_EQ(read_guarded(boundary - 32, buffer, 64), c.readable);
        if (c.readable) {
            for (size_t i = 0; i < 64; ++i) {
                // Buffer byte i comes from offset kPage - 32 + i. So the last 32 bytes of the
                // first page and the first 32 of the second must arrive in order.
                EXPECT_EQ(buffer[i], pattern_byte(kPage - 32 + i));
            }
        }
        EXPECT_EQ(is_accessible_range(boundary - 32, 64, false), c.readable);
        EXPECT_EQ(is_accessible_range(boundary - 32, 64, true), c.writable);
        unsigned char zeros[64] = {};
        // The zeros differ from the pattern at kPage - 32, so the check below tells a written
        // first page from an untouched one.
        EXPECT_EQ(write_guarded(boundary - 32, zeros, 64), c.writable);
        // A refused write leaves even the writable first page alone.
        EXPECT_EQ(pages.base()[kPage - 32], c.writable ? 0 : pattern_byte(kPage - 32));

        // A range that ends exactly at the boundary never looks at the second page.
        EXPECT_TRUE(is_readable_range(boundary - 1024, 1024));
        // boundary - 2048 to boundary lies wholly in the read-write first page. Even the write
        // check passes there when the second page is decommitted.
        EXPECT_TRUE(is_accessible_range(boundary - 2048, 2048, true));
    }
}

// --- the copy itself is guarded --------------------------------------------------------------------

TEST(GuardedMemoryCopy, AFaultDuringTheCopyGivesFalse) {
    TwoPages pages;
    ASSERT_TRUE(pages.protect_second(PAGE_NOACCESS));
    // Eight bytes at offset 8 of the read-write first page pass every check, so any failure below
    // comes from the other side of the copy.
    const uintptr_t readable = address_of(pages.base() + 8);

    // The source passes its check; the other side of the copy faults.
    EXPECT_FALSE(read_guarded(readable, nullptr, 8));
    // A null destination cannot take the bytes, so the copy faults on its writing side.
    EXPECT_FALSE(read_guarded_large(readable, nullptr, 8));
    EXPECT_FALSE(read_guarded(readable, pages.second(), 8));
    // Here the no-access page is the source. Nothing could be read from it, so offset 8 must keep
    // its pattern, as checked below.
    EXPECT_FALSE(write_guarded(readable, pages.second(), 8));
    EXPECT_FALSE(write_guarded(readable, nullptr, 8));
    EXPECT_EQ(pages.base()[8], pattern_byte(8));
    // After five faulting calls, the open frame count must be back at zero.
    EXPECT_EQ(open_guard_frames(), 0u);
}

TEST(GuardedMemoryCopy, ReadsAndWritesTheExactBytes) {
    TwoPages pages;
    uint64_t value = 0;
    // Offset 40 of a page-aligned base is 8-byte aligned, so this reads one aligned 64-bit value.
    ASSERT_TRUE(read_guarded(address_of(pages.base() + 40), &value, sizeof(value)));
    uint64_t expected = 0;
    std::memcpy(&expected, pages.base() + 40, sizeof(expected));
    EXPECT_EQ(value, expected);

    const uint32_t price = 0x01020304;
    // Offset 41 makes this 4-byte write unaligned. Bytes 40 and 45, just outside it, must keep
    // their pattern.
    ASSERT_TRUE(write_guarded(address_of(pages.base() + 41), &price, sizeof(price)));
    uint32_t stored = 0;
    // Comparing through memcpy checks the exact bytes stored, whatever the byte order of price.
    std::memcpy(&stored, pages.base() + 41, sizeof(stored));
    EXPECT_EQ(stored, price);
    EXPECT_EQ(pages.base()[40], pattern_byte(40));
    EXPECT_EQ(pages.base()[45], pattern_byte(45));
}

// --- aligned values are single accesses --------------------------------------------------------

// A write whose source becomes unreadable part way (the caller's buffer runs into a no-access
// page) faults before the aligned value in game memory is touched: it holds the old value whole,
// never half of each.
TEST(GuardedMemoryCopy, AnAlignedWriteThatFaultsLeavesTheValueWhole) {
    TwoPages source;
    ASSERT_TRUE(source.protect_second(PAGE_NOACCESS));
    // The source starts size / 2 bytes before the no-access page. For size 8, the first 4 bytes
    // can be read and the last 4 fault, yet all 8 target bytes must stay as they were.
    for (const size_t size : {size_t{2}, size_t{4}, size_t{8}}) {
        SCOPED_TRACE(size);
        TwoPages game;
        // Offset 64 aligns the target for every size in the loop.
        unsigned char* const target = game.base() + 64;
        EXPECT_FALSE(write_guarded(address_of(target), source.second() - size / 2, size));
        for (size_t i = 0; i < size; ++i) EXPECT_EQ(target[i], pattern_byte(64 + i));
        EXPECT_EQ(open_guard_frames(), 0u);
    }
}

// A 16-byte record whose second half cannot be read from the source: the write is reported as
// failed, the first aligned 8 bytes are written whole and the second 8 are untouched.
TEST(GuardedMemoryCopy, AWriteThatFaultsPartWayLeavesEachAlignedUnitWholeOrUntouched) {
    TwoPages source;
    // The last 8 readable source bytes become 0xAB before the page after them is closed. The first
    // aligned unit therefore has a recognisable value to carry.
    std::memset(source.second() - 8, 0xAB, 8);
    ASSERT_TRUE(source.protect_second(PAGE_NOACCESS));
    TwoPages game;
    // Offset 128 makes the 16 bytes two aligned 8-byte units, with the fault falling exactly
    // between them.
    unsigned char* const target = game.base() + 128;
    EXPECT_FALSE(write_guarded(address_of(target), source.second() - 8, 16));
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(target[i], 0xAB);
    for (size_t i = 8; i < 16; ++i) EXPECT_EQ(target[i], pattern_byte(128 + i));
}

// One thread keeps flipping an aligned value between all-zero and all-one bits while another
// reads (or writes) it through the guarded functions. A copy made of several accesses would show
// a mix of both sooner or later; a single access never does. Ends after a fixed count of copies.
class TornValues : public testing::TestWithParam<size_t> {
protected:
    // Each test makes this many guarded copies while the other thread runs.
    static constexpr int kCopies = 100000;
    // A value is whole only when its first size bytes are all 0x00 or all 0xFF. A mix means the
    // copy saw parts of two different stores.
    static bool is_whole(const unsigned char* bytes, size_t size) {
        for (size_t i = 1; i < size; ++i) {
            if (bytes[i] != bytes[0]) return false;
        }
        return bytes[0] == 0x00 || bytes[0] == 0xFF;
    }
    // Eight-byte alignment makes the first 2, 4 or 8 bytes a naturally aligned value for each
    // width.
    alignas(8) unsigned char m_value[8] = {};
};

TEST_P(TornValues, AGuardedReadNeverSeesHalfOfAWrite) {
    const size_t size = GetParam();
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        // The flipper inverts all 8 bytes in each store of the volatile word, starting from zero.
        // A single access of any width therefore sees all zeros or all ones.
        auto* word = reinterpret_cast<volatile uint64_t*>(m_value);
        while (!stop.load(std::memory_order_relaxed)) {
            *word = ~*word;
        }
    });
    int torn = 0;
    int failed = 0;
    for (int i = 0; i < kCopies; ++i) {
        unsigned char copy[8] = {};
        // Only the first size bytes are copied, and only those are judged by is_whole.
        if (!read_guarded(address_of(m_value), copy, size)) ++failed;
        else if (!is_whole(copy, size)) ++torn;
    }
    stop = true;
    flipper.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn, 0);
}

TEST_P(TornValues, AGuardedWriteIsNeverSeenHalfDone) {
    const size_t size = GetParam();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread watcher([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            unsigned char seen[8];
            // The watcher loads the whole word through a volatile read. Only the first size bytes
            // are judged, since the write covers only those and the rest stay zero.
            const uint64_t word = *reinterpret_cast<volatile uint64_t*>(m_value);
            std::memcpy(seen, &word, sizeof word);
            if (!is_whole(seen, size)) torn.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const unsigned char zeros[8] = {};
    const unsigned char ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int failed = 0;
    for (int i = 0; i < kCopies; ++i) {
        // The written value alternates between all ones (even i, starting with i = 0) and all
        // zeros. Every store therefore changes each byte of the value.
        if (!write_guarded(address_of(m_value), i % 2 ? zeros : ones, size)) ++failed;
    }
    stop = true;
    watcher.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn.load(), 0);
}

// Each TornValues test runs once for each width: 2, 4 and 8 bytes.
INSTANTIATE_TEST_SUITE_P(Widths, TornValues, testing::Values(size_t{2}, size_t{4}, size_t{8}));

}  // namespace
