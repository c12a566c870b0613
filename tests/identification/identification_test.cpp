// identify_game_build_in over tables and an image the test builds from its own memory.
#include "game/build_identification.hpp"

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "module/bridge_state.hpp"
#include "tests/identification/test_image.hpp"

namespace {

using identificationtest::BuildTable;
using identificationtest::TestImage;
using identificationtest::native_log_lines;
using identificationtest::sha256_hex;
using identificationtest::unique_label;

// Written to lastMessage before each test so a test can tell whether identification set a message:
// a success leaves it, and a refusal replaces it with kNoMatchingBuildMessage.
constexpr char kUntouched[] = "untouched by identification";
constexpr size_t kCommitted = 0x8000;
// Every range in kRanges ends below the committed 0x8000 bytes; the highest ends at 0x4840 + 658 =
// 0x4AD2.
constexpr size_t kReserved = 0x10000;

// Ten ranges spread over the committed part of the test image, of assorted sizes.
constexpr HashedRange kRanges[kHashedRangeCount] = {
    {0x0040, 100, nullptr}, {0x0840, 300, nullptr},  {0x1040, 700, nullptr}, {0x1840, 47, nullptr},
    {0x2040, 200, nullptr}, {0x2840, 1300, nullptr}, {0x3040, 64, nullptr},  {0x3840, 90, nullptr},
    {0x4040, 513, nullptr}, {0x4840, 658, nullptr},
};

// The exact line logged for an identified build. log_lines_with counts whole-line matches only, so
// one success must leave exactly one such line.
std::string log_line_for(const char* label) { return std::string("[TVQ Vaviviz native] ") + label; }

size_t log_lines_with(const char* label) {
    size_t count = 0;
    for (const std::string& line : native_log_lines()) count += line == log_line_for(label) ? 1 : 0;
    return count;
}

// Used with set_digest to make one range of an entry disagree with the image.
std::string digest_of_other_code(size_t range) { return sha256_hex("other build", range + 1); }

class Identification : public testing::Test {
protected:
    // The remembered build must be cleared because identify_game_build_in returns it without
    // looking at the table, as the second-call test shows. Without this, a build found by an
    // earlier test would answer every later one.
    void SetUp() override {
        ASSERT_TRUE(image_.ok());
        bridgeState.identifiedBuild = nullptr;
        lastMessage = kUntouched;
    }
    // Cleared again so that no later test, in this suite or another, inherits this test's answer.
    void TearDown() override { bridgeState.identifiedBuild = nullptr; }

    // Each call adds an entry under a fresh label whose ten digests match image_, which the
    // success cases rely on.
    void add_entry() { table_.add(unique_label("IdentTest"), image_, kRanges); }

    // Each test gets a fresh image and table, since the patched-byte case writes into the image.
    TestImage image_{kCommitted, kReserved};
    BuildTable table_;
};

TEST_F(Identification, MatchingEntryIsReturnedLoggedAndRemembered) {
    add_entry();
    // Entry 0 now fails at its first range, so only entry 1 matches; the label checks below
    // confirm the refused entry was not logged.
    table_.set_digest(0, 0, digest_of_other_code(0));
    add_entry();

    const GameBuild* build = identify_game_build_in(table_.entries(), image_.base());

    ASSERT_EQ(build, table_.entry(1));
    EXPECT_EQ(bridgeState.identifiedBuild, build);
    EXPECT_STREQ(lastMessage, kUntouched);
    EXPECT_EQ(log_lines_with(build->label), 1u);
    EXPECT_EQ(log_lines_with(table_.entry(0)->label), 0u);
}

TEST_F(Identification, ASecondCallHashesNothingAndReturnsTheSameEntry) {
    add_entry();
    const GameBuild* first = identify_game_build_in(table_.entries(), image_.base());
    ASSERT_EQ(first, table_.entry(0));
    const uint64_t hashedAfterFirst = hashed_range_count();

    EXPECT_EQ(identify_game_build_in(table_.entries(), image_.base()), first);
    // The remembered build is the process's answer, whatever table or image a later call names.
    EXPECT_EQ(identify_game_build_in({}, 0), first);
    EXPECT_EQ(identify_game_build(), first);
    EXPECT_EQ(hashed_range_count(), hashedAfterFirst);
    EXPECT_EQ(log_lines_with(first->label), 1u);
}

TEST_F(Identification, AFailureIsNotRememberedSoTheNextCallHashesAgain) {
    add_entry();
    table_.set_digest(0, 5, digest_of_other_code(5));

    const uint64_t before = hashed_range_count();
    EXPECT_EQ(identify_game_build_in(table_.entries(), image_.base()), nullptr);
    const uint64_t afterFirst = hashed_range_count();
    // Ranges 0 to 5 are hashed and the scan stops at the mismatch at 5, which makes six.
    EXPECT_EQ(afterFirst - before, 6u);
    EXPECT_EQ(bridgeState.identifiedBuild, nullptr);

    // The range is fixed (as a game update could): the next attempt hashes again and succeeds.
    table_.set_digest(0, 5, image_.digest_of(kRanges[5].rva, kRanges[5].size));
    EXPECT_EQ(identify_game_build_in(table_.entries(), image_.base()), table_.entry(0));
    // All ten ranges are hashed again, which shows the earlier failure left nothing remembered.
    EXPECT_EQ(hashed_range_count() - afterFirst, 10u);
}

struct RefusalCase {
    const char* name;
    // Shapes the table (and, for a patched game, the image) after the test has added two true
    // entries; returns how many of them remain in the table.
    std::function<size_t(BuildTable&, TestImage&)> shape;
    // Index into the table of the entry expected back.
    int matchedEntry;  // -1: no build
    // Ranges hashed during the single call, read from hashed_range_count.
    uint64_t rangesHashed;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class IdentificationOutcome : public Identification, public testing::WithParamInterface<RefusalCase> {};

TEST_P(IdentificationOutcome, MatchesOnlyASingleEntryWhoseTenRangesAllMatch) {
    const RefusalCase& c = GetParam();
    add_entry();
    add_entry();
    // shape may change the entries and the image; the table is then cut to the count it returns.
    const size_t entries = c.shape(table_, image_);
    table_.entries().resize(entries);

    const uint64_t before = hashed_range_count();
    const GameBuild* build = identify_game_build_in(table_.entries(), image_.base());
    EXPECT_EQ(hashed_range_count() - before, c.rangesHashed);

    // A refusal sets lastMessage, remembers nothing and logs the label of none of the remaining
    // entries.
    if (c.matchedEntry < 0) {
        EXPECT_EQ(build, nullptr);
        EXPECT_STREQ(lastMessage, kNoMatchingBuildMessage);
        EXPECT_EQ(bridgeState.identifiedBuild, nullptr);
        for (const GameBuild& entry : table_.entries()) EXPECT_EQ(log_lines_with(entry.label), 0u) << entry.label;
    } else {
        EXPECT_EQ(build, table_.entry(static_cast<size_t>(c.matchedEntry)));
        EXPECT_STREQ(lastMessage, kUntouched);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, IdentificationOutcome,
    testing::Values(
        RefusalCase{"OnlyRange9Differs",
                    [](BuildTable& table, TestImage&) {
                        // All ten ranges are hashed because only the last one differs, and that
                        // one differing range is enough to refuse.
                        table.set_digest(0, 9, digest_of_other_code(9));
                        return size_t{1};
                    },
                    -1, 10},
        RefusalCase{"Range0DiffersSoNothingElseIsHashed",
                    [](BuildTable& table, TestImage&) {
                        table.set_digest(0, 0, digest_of_other_code(0));
                        return size_t{1};
                    },
                    -1, 1},
        RefusalCase{"TwoEntriesMatchInFull", [](BuildTable&, TestImage&) { return size_t{2}; }, -1, 20},
        RefusalCase{"LaterEntryMatchesAfterAnEarlierOneStops",
                    [](BuildTable& table, TestImage&) {
                        // Entry 0 is hashed up to range 3 (4 ranges) and entry 1 in full (10),
                        // giving 14. Together with the 20 ranges of the two-entry case, this shows
                        // every entry is checked even after a full match, and two full matches are
                        // refused.
                        table.set_digest(0, 3, digest_of_other_code(3));
                        return size_t{2};
                    },
                    1, 14},
        RefusalCase{"EmptyDigestsAsInTheReleaseTableAreNeverRead",
                    [](BuildTable& table, TestImage&) {
                        // Empty digests are refused before any read, so nothing is hashed.
                        for (size_t i = 0; i < kHashedRangeCount; ++i) table.set_digest(0, i, "");
                        return size_t{1};
                    },
                    -1, 0},
        RefusalCase{"ARangeThatCannotBeRead",
                    [](BuildTable& table, TestImage& image) {
                        GameBuild& entry = table.entries()[0];
                        // committed_size() + 0x100 puts range 4 past the committed part. Ranges 0
                        // to 3 are hashed, and the unreadable range is refused without being
                        // counted, giving 4.
                        entry.ranges[4].rva = static_cast<uint32_t>(image.committed_size() + 0x100);
                        table.set_digest(0, 4, image.digest_of(entry.ranges[4].rva, entry.ranges[4].size));
                        return size_t{1};
                    },
                    -1, 4},
        RefusalCase{"FirstByteOfAHookTargetPatched",
                    [](BuildTable&, TestImage& image) {
                        // Range 0 matches, then range 1 is hashed and differs: 2 ranges hashed.
                        image.bytes()[kRanges[1].rva] = 0xE9;  // as a jmp rel32 of another detour would
                        return size_t{1};
                    },
                    -1, 2}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Not a speed target: prints what one identification costs with ranges sized like a real build's.
TEST_F(Identification, CostOfOneIdentificationWithRealRangeSizes) {
    // Placed back to back from 0x10, these sizes sum to 24280 bytes and end at 0x5EE8, inside the
    // committed 0x8000.
    constexpr uint32_t kRealSizes[kHashedRangeCount] = {1005, 1136, 2280, 47, 1799, 6844, 3076, 5794, 1641, 658};
    HashedRange ranges[kHashedRangeCount] = {};
    uint32_t rva = 0x10;
    for (size_t i = 0; i < kHashedRangeCount; ++i) {
        ranges[i] = HashedRange{rva, kRealSizes[i], nullptr};
        rva += kRealSizes[i];
    }
    ASSERT_LE(rva, kCommitted);
    // Seven unknown entries that each differ at range 0, then the matching one, as a known game
    // found at the end of the table.
    for (int i = 0; i < 8; ++i) table_.add(unique_label("CostTest"), image_, ranges);
    // Each call then hashes 7 ranges for the refused entries plus 10 for entry 7.
    for (size_t i = 0; i < 7; ++i) table_.set_digest(i, 0, digest_of_other_code(0));

    constexpr int kRounds = 100;
    LARGE_INTEGER frequency{}, start{}, end{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    int identified = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Reset every round; otherwise every round after the first would return the remembered
        // build without hashing.
        bridgeState.identifiedBuild = nullptr;
        identified += identify_game_build_in(table_.entries(), image_.base()) == table_.entry(7) ? 1 : 0;
    }
    QueryPerformanceCounter(&end);
    // Elapsed ticks divided by ticks per second, times 1e6 for microseconds, averaged over the
    // rounds.
    const double microsecondsPerCall =
        1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) / kRounds;
    EXPECT_EQ(identified, kRounds);

    // Entry 7 now also fails at range 0, so each call hashes 8 ranges and then refuses.
    table_.set_digest(7, 0, digest_of_other_code(0));
    QueryPerformanceCounter(&start);
    int refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        bridgeState.identifiedBuild = nullptr;
        refused += identify_game_build_in(table_.entries(), image_.base()) == nullptr ? 1 : 0;
    }
    QueryPerformanceCounter(&end);
    const double microsecondsPerRefusal =
        1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) / kRounds;
    EXPECT_EQ(refused, kRounds);

    // The ten ranges alone, without table scan or logging.
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    ASSERT_GE(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0), 0);
    // Restores entry 7's first digest so that all ten ranges match again in the direct loop.
    table_.set_digest(7, 0, image_.digest_of(ranges[0].rva, ranges[0].size));
    QueryPerformanceCounter(&start);
    int rangesMatched = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (const HashedRange& range : table_.entry(7)->ranges) rangesMatched += hashed_range_matches(image_.base(), range, algorithm) ? 1 : 0;
    }
    QueryPerformanceCounter(&end);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    const double microsecondsPerTenRanges =
        1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) / kRounds;
    EXPECT_EQ(rangesMatched, kRounds * 10);

    // rva - 0x10 is the total size of the ten ranges, 24280 bytes.
    std::printf("[ cost     ] identification of a known build (%u bytes in 10 ranges, 7 entries refused at range 0, "
                "label logged): %.1f us\n",
                rva - 0x10, microsecondsPerCall);
    std::printf("[ cost     ] refusal of an unknown build (8 entries refused at range 0): %.1f us\n",
                microsecondsPerRefusal);
    std::printf("[ cost     ] the ten ranges alone (read in 512-byte guarded pieces, hashed): %.1f us\n",
                microsecondsPerTenRanges);
}

}  // namespace
