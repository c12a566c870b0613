// The digest tool on executables whose file bytes cannot be the game's code in memory, built here
// byte by byte: it refuses them with one clear line instead of printing digests that could never
// match.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/game_build.hpp"
#include "tests/identification/crafted_pe.hpp"
#include "tests/identification/tool_process.hpp"
#include "tests/support/test_paths.hpp"

namespace {

using namespace identificationtest;

class DigestTool : public testing::Test {
protected:
    void SetUp() override { scratch_ = testsupport::make_scratch_directory(L"digest-tool"); }
    void TearDown() override { testsupport::remove_tree(scratch_); }

    // Each image gets a file of its own: the tool that read the previous one may not have let go
    // of it yet.
    ToolRun run(const CraftedImage& image, const std::wstring& arguments) {
        const std::wstring path = scratch_ + L"\\crafted-" + std::to_wstring(++files_) + L".exe";
        const std::string bytes = build_pe_file(image);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        DWORD written = 0;
        const bool saved = file != INVALID_HANDLE_VALUE &&
                           WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                           written == bytes.size();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (!saved) {
            ADD_FAILURE() << "the crafted executable could not be written";
            return ToolRun{false, 0, {}, {}};
        }
        return run_beside_test(L"game_digests.exe", quoted(path) + L" " + arguments);
    }

    static testing::AssertionResult refused(const ToolRun& run, const std::string& text) {
        if (!run.started) return testing::AssertionFailure() << "the tool did not start";
        if (run.exitCode != 1) return testing::AssertionFailure() << "exit code " << run.exitCode << ": " << run.err;
        if (!run.out.empty()) return testing::AssertionFailure() << "printed " << run.out;
        if (run.err.rfind("game_digests: ", 0) != 0 || run.err.find('\n') != run.err.size() - 1) {
            return testing::AssertionFailure() << "not one line: " << run.err;
        }
        if (run.err.find(text) == std::string::npos) return testing::AssertionFailure() << run.err;
        return testing::AssertionSuccess();
    }

    std::wstring scratch_;
    unsigned files_ = 0;
};

// --- ranges whose bytes in the file are not the code the game runs ---------------------------

// One code section at 0x1000 of 0x4000 bytes; the range checked is 0x1300+64, past the first 0x200 bytes.
CraftedImage plain_image() {
    return CraftedImage{{CraftedSection{".text", 0x1000, 0x4000, 0x4000, kCodeSection}}, {0x1300}, {}};
}

struct SourceCase {
    const char* name;
    void (*change)(CraftedImage&);
    const char* refusal;  // null: digested
};

const SourceCase kSourceCases[] = {
    {"a plain code section", [](CraftedImage&) {}, nullptr},
    {"writable code", [](CraftedImage& i) { i.sections[0].characteristics |= kWritable; },
     "range 0x00001300+64 lies in section .text, which is writable code: the executable looks packed or encrypted"},
    {"a data section", [](CraftedImage& i) { i.sections[0].characteristics = kReadOnlyData; },
     "range 0x00001300+64 lies in section .text, which is not executable code"},
    {"code the file does not hold",
     [](CraftedImage& i) {
         i.sections[0].name = "UPX0";
         i.sections[0].rawSize = 0;
     },
     "range 0x00001300+64 lies in section UPX0, whose code the file does not hold (raw size 0)"},
    {"code the file holds only in part", [](CraftedImage& i) { i.sections[0].rawSize = 0x200; },
     "range 0x00001300+64 lies in section .text past the part the file holds"},
    {"code with the entropy of compressed data", [](CraftedImage& i) { i.sections[0].fill = SectionFill::Random; },
     "the executable looks packed or encrypted"},
    {"a base relocation inside the range", [](CraftedImage& i) { i.relocatedRvas = {0x1320}; },
     "range 0x00001300+64 holds base relocations"},
    {"a base relocation reaching into the range", [](CraftedImage& i) { i.relocatedRvas = {0x12FC}; },
     "holds base relocations"},
    {"base relocations just outside the range", [](CraftedImage& i) { i.relocatedRvas = {0x12F8, 0x1340}; }, nullptr},
    {"a short random section is not judged by its entropy",
     [](CraftedImage& i) {
         i.sections[0].virtualSize = 0x800;
         i.sections[0].rawSize = 0x800;
         i.sections[0].fill = SectionFill::Random;
     },
     nullptr},
};

TEST_F(DigestTool, RefusesRangesWhoseFileBytesAreNotTheGamesCode) {
    for (const SourceCase& c : kSourceCases) {
        SCOPED_TRACE(c.name);
        CraftedImage image = plain_image();
        c.change(image);
        const ToolRun result = run(image, L"--range 0x1300 64");
        if (c.refusal == nullptr) {
            EXPECT_EQ(result.exitCode, 0u) << result.err;
            EXPECT_EQ(result.err, "");
            EXPECT_NE(result.out.find("{0x00001300, 64, \""), std::string::npos) << result.out;
        } else {
            EXPECT_TRUE(refused(result, c.refusal));
        }
    }
}

// --- hook ranges of a known build at function entries --------------------------------------

const GameBuild& build_2_0_15() {
    for (const GameBuild& build : known_game_builds()) {
        if (std::string(build.label) == "WinGDK2.0.15.0") return build;
    }
    ADD_FAILURE() << "WinGDK2.0.15.0 is not in the table";
    return known_game_builds().front();
}

// An executable holding the build's ten ranges in code, with a function entry at the start of
// every range but the one left out (kHashedRangeCount: none left out).
CraftedImage build_image(size_t withoutEntry, uint32_t entryShift = 0) {
    const GameBuild& build = build_2_0_15();
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    CraftedImage image;
    for (size_t i = 0; i < kHashedRangeCount; ++i) {
        ranges.emplace_back(build.ranges[i].rva, build.ranges[i].size);
        if (i != withoutEntry) image.functionEntries.push_back(build.ranges[i].rva);
    }
    if (withoutEntry < kHashedRangeCount && entryShift != 0) {
        image.functionEntries.push_back(build.ranges[withoutEntry].rva + entryShift);
    }
    image.sections = code_sections_around(ranges);
    return image;
}

struct EntryCase {
    const char* name;
    size_t withoutEntry;
    uint32_t entryShift;  // a function entry this far into the range instead of at its start
    const char* refusal;  // null: the entry is printed
};

const EntryCase kEntryCases[] = {
    {"every range begins a function", kHashedRangeCount, 0, nullptr},
    {"the sell quote", kSellQuoteRange, 0, "range 0x04736BE0+1136 (the sell quote) does not start at a function entry"},
    {"the unit quote", kUnitQuoteRange, 0, "range 0x04735CE0+2280 (the unit quote) does not start at a function entry"},
    {"the item grant, an entry one byte in", kItemGrantRange, 1,
     "range 0x045AB2F0+47 (the item grant) does not start at a function entry"},
    {"the purchase entry", kPurchaseEntryRange, 0,
     "range 0x03621C00+1641 (the purchase entry) does not start at a function entry"},
    {"the row lookup", kRowLookupRange, 0,
     "range 0x035DF770+658 (the row lookup) does not start at a function entry of the image's exception table"},
    {"a range only hashed needs no function entry", 6, 0, nullptr},
};

TEST_F(DigestTool, AKnownBuildsHookRangesMustBeginFunctions) {
    for (const EntryCase& c : kEntryCases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run(build_image(c.withoutEntry, c.entryShift), L"--build WinGDK2.0.15.0");
        if (c.refusal == nullptr) {
            EXPECT_EQ(result.exitCode, 0u) << result.err;
            EXPECT_EQ(result.out.rfind("    {\"WinGDK2.0.15.0\",\n", 0), 0u) << result.out;
        } else {
            EXPECT_TRUE(refused(result, c.refusal));
        }
    }
}

TEST_F(DigestTool, ARangeListIsNotJudgedByFunctionEntries) {
    // Ranges named by hand have no roles; only where their bytes come from is checked.
    const ToolRun result = run(build_image(kSellQuoteRange), L"--range 0x04736BE0 1136");
    EXPECT_EQ(result.exitCode, 0u) << result.err;
}

}  // namespace
