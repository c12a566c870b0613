// The simulated game's own entry of the known-build table, identification over the simulator's
// real image, and the digest tool run on the simulator's file.
#include <windows.h>

#include <cstring>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/build_identification.hpp"
#include "module/bridge_state.hpp"
#include "sim/native_functions.hpp"
#include "tests/identification/test_image.hpp"
#include "tests/identification/tool_process.hpp"
#include "tests/support/test_paths.hpp"

namespace {

using identificationtest::quoted;
using identificationtest::run_beside_test;
using identificationtest::sha256_hex;
using identificationtest::ToolRun;

// The label of the simulator's entry; the tests require it to appear exactly once, on the last
// entry of known_game_builds.
constexpr char kSimulatedGameLabel[] = "SimulatedGame";

// sim.exe must sit beside the test executable. Both the in-memory digests and the digest tool read
// this one file, so their results are comparable.
std::wstring simulator_path() { return testsupport::executable_directory() + L"\\sim.exe"; }

// One range parsed back from the digest tool's output.
struct PrintedRange {
    uint32_t rva;
    uint32_t size;
    std::string digest;
};

// Collects each match of the form {0xRRRRRRRR, N, "digest"}, in printed order. The rva must be
// exactly eight uppercase hex digits and the digest 64 lowercase hex digits, so a line in another
// format is skipped and the caller's count check fails. For example, {0x00001A20, 64, followed by
// a quoted digest, gives rva 0x1A20 and size 64.
std::vector<PrintedRange> printed_ranges(const std::string& text) {
    static const std::regex kRangeLine(R"re(\{0x([0-9A-F]{8}), ([0-9]+), "([0-9a-f]{64})"\},)re");
    std::vector<PrintedRange> ranges;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kRangeLine); it != std::sregex_iterator(); ++it) {
        // Group 1 is parsed in base 16 and group 2 in decimal.
        ranges.push_back(PrintedRange{static_cast<uint32_t>(std::stoul((*it)[1].str(), nullptr, 16)),
                                      static_cast<uint32_t>(std::stoul((*it)[2].str())), (*it)[3].str()});
    }
    return ranges;
}

// sim.exe mapped into this process as an image, without running any of its code.
class SimulatedGame : public testing::Test {
protected:
    // Mapped once for the whole suite. DONT_RESOLVE_DLL_REFERENCES maps the image without loading
    // its imports or calling its entry point. On failure module_ stays null, and every SetUp
    // reports that.
    static void SetUpTestSuite() {
        module_ = LoadLibraryExW(simulator_path().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    }
    static void TearDownTestSuite() {
        // Reset to null so that a later run of the suite's setup starts clean.
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(module_, nullptr) << "sim.exe could not be mapped";
        // Clears any build a previous test identified, so each test starts with no identified
        // build.
        bridgeState.identifiedBuild = nullptr;
    }
    void TearDown() override { bridgeState.identifiedBuild = nullptr; }

    // The HMODULE is the image's load address, so base() + rva addresses that byte of the mapped
    // image.
    static uintptr_t base() { return reinterpret_cast<uintptr_t>(module_); }
    // Assumes the simulator's entry is last in the table, which the first test checks.
    static const GameBuild& entry() { return known_game_builds().back(); }
    // Hashes the bytes the range covers in the mapped image; a correct table entry has exactly
    // this digest.
    static std::string in_memory_digest(const HashedRange& range) {
        return sha256_hex(reinterpret_cast<const void*>(base() + range.rva), range.size);
    }

    // Shared by every test of this fixture and of DigestToolRefuses.
    static HMODULE module_;
};

HMODULE SimulatedGame::module_ = nullptr;

TEST_F(SimulatedGame, EntryIsLastInTheTableAndCoversTheExportedFunctions) {
    ASSERT_STREQ(entry().label, kSimulatedGameLabel);
    size_t sameLabel = 0;
    // Each comparison adds 1 on a match and 0 otherwise.
    for (const GameBuild& build : known_game_builds()) sameLabel += std::strcmp(build.label, kSimulatedGameLabel) == 0;
    EXPECT_EQ(sameLabel, 1u);
    for (size_t i = 0; i < kHashedRangeCount; ++i) {
        const FARPROC exported = GetProcAddress(module_, kSimulatedGameExports[i]);
        ASSERT_NE(exported, nullptr) << kSimulatedGameExports[i];
        // Range i must begin exactly at export i, i.e. the export's address minus the image base.
        EXPECT_EQ(entry().ranges[i].rva, reinterpret_cast<uintptr_t>(exported) - base()) << kSimulatedGameExports[i];
        EXPECT_GE(entry().ranges[i].size, 5u) << kSimulatedGameExports[i];
        EXPECT_LE(entry().ranges[i].size, kMaxHashedRangeSize) << kSimulatedGameExports[i];
        EXPECT_EQ(entry().ranges[i].digest, in_memory_digest(entry().ranges[i])) << kSimulatedGameExports[i];
    }
}

TEST_F(SimulatedGame, IdentifiedByTheKnownTableOverItsImage) {
    // A sentinel that shows whether identification wrote any message.
    lastMessage = "untouched";
    // Given the table and the mapped base, the result must be the address of the last entry
    // itself, and a successful match must leave lastMessage untouched.
    const GameBuild* build = identify_game_build_in(known_game_builds(), base());
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build, &entry());
    EXPECT_STREQ(build->label, kSimulatedGameLabel);
    EXPECT_STREQ(lastMessage, "untouched");
}

TEST_F(SimulatedGame, ThisTestProgramIsNoKnownGame) {
    // identify_game_build looks at the process's main executable, which here is the test.
    EXPECT_EQ(identify_game_build(), nullptr);
    // On no match the function returns null and sets the no-match message.
    EXPECT_STREQ(lastMessage, kNoMatchingBuildMessage);
}

TEST_F(SimulatedGame, DigestToolAgreesWithTheDigestsTakenInMemory) {
    // The path is quoted because the directory may contain spaces.
    std::wstring arguments = quoted(simulator_path()) + L" --range";
    for (const HashedRange& range : entry().ranges) {
        // Each rva and size is passed in decimal.
        arguments += L" " + std::to_wstring(range.rva) + L" " + std::to_wstring(range.size);
    }
    const ToolRun byRange = run_beside_test(L"game_digests.exe", arguments);
    ASSERT_TRUE(byRange.started);
    EXPECT_EQ(byRange.exitCode, 0u) << byRange.err;
    // A successful run writes nothing to standard error.
    EXPECT_EQ(byRange.err, "");
    const std::vector<PrintedRange> printed = printed_ranges(byRange.out);
    // Exactly one printed line per hashed range, in table order.
    ASSERT_EQ(printed.size(), kHashedRangeCount) << byRange.out;
    for (size_t i = 0; i < kHashedRangeCount; ++i) {
        EXPECT_EQ(printed[i].rva, entry().ranges[i].rva);
        EXPECT_EQ(printed[i].size, entry().ranges[i].size);
        EXPECT_EQ(printed[i].digest, in_memory_digest(entry().ranges[i])) << kSimulatedGameExports[i];
    }

    // The second mode names the exports instead; the tool looks up each rva itself and prints a
    // whole table entry under the given label.
    std::wstring exportArguments = quoted(simulator_path()) + L" --exports";
    // The export names are ASCII, so widening each char gives the same name.
    for (const char* name : kSimulatedGameExports) exportArguments += L" " + std::wstring(name, name + std::strlen(name));
    exportArguments += L" --label SimulatedGame";
    const ToolRun byExports = run_beside_test(L"game_digests.exe", exportArguments);
    ASSERT_TRUE(byExports.started);
    EXPECT_EQ(byExports.exitCode, 0u) << byExports.err;
    // rfind at position 0 checks that the output begins with the entry's opening line: four
    // spaces, the quoted label and a comma.
    EXPECT_EQ(byExports.out.rfind("    {\"SimulatedGame\",\n", 0), 0u) << byExports.out;
    const std::vector<PrintedRange> entryRanges = printed_ranges(byExports.out);
    ASSERT_EQ(entryRanges.size(), kHashedRangeCount) << byExports.out;
    for (size_t i = 0; i < kHashedRangeCount; ++i) {
        EXPECT_EQ(entryRanges[i].rva, entry().ranges[i].rva);
        EXPECT_EQ(entryRanges[i].digest, in_memory_digest(entry().ranges[i])) << kSimulatedGameExports[i];
    }
}

// --- the tool's refusals ---------------------------------------------------------------------

enum class FileForm { Simulator, TextFile, MachineI386, OptionalMagicPe32, HeadersCut, Missing };

// One refusal case. arguments may also contain "%DATA%", which stands for an rva 16 bytes into
// .data.
struct ToolErrorCase {
    const char* name;
    FileForm file;
    const wchar_t* arguments;  // after the file; "%TEXT_END%" stands for the end of .text's file data
    unsigned long exitCode;
    const char* errorText;
};

// Lets gtest print a case by its name instead of as raw bytes.
void PrintTo(const ToolErrorCase& c, std::ostream* out) { *out << c.name; }

// Reuses the mapped simulator to find section addresses for the markers, and gives each test its
// own scratch directory.
class DigestToolRefuses : public SimulatedGame, public testing::WithParamInterface<ToolErrorCase> {
protected:
    void SetUp() override {
        // The base SetUp runs first, so the mapping check and the bridgeState reset happen before
        // the scratch directory is made.
        SimulatedGame::SetUp();
        scratch_ = testsupport::make_scratch_directory(L"game-digests");
    }
    void TearDown() override {
        testsupport::remove_tree(scratch_);
        SimulatedGame::TearDown();
    }

    // A copy of sim.exe with one 16-bit header field changed.
    std::wstring patched_copy(size_t (*fieldOffset)(const std::string&), uint16_t value) {
        std::string bytes = testsupport::read_file_bytes(simulator_path());
        const size_t offset = fieldOffset(bytes);
        // The two bytes are written in host order, which on x86-64 matches the little-endian PE
        // fields.
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return write_scratch(L"patched.exe", bytes);
    }

    std::wstring write_scratch(const wchar_t* name, const std::string& bytes) {
        const std::wstring path = scratch_ + L"\\" + name;
        // CREATE_ALWAYS replaces any file of the same name written earlier in this scratch
        // directory.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        return path;
    }

    std::wstring file_for(FileForm form) {
        switch (form) {
            case FileForm::Simulator:
                return simulator_path();
            case FileForm::TextFile:
                return write_scratch(L"notes.exe", "This is not an executable.\n");
            case FileForm::MachineI386:
                // 0x014C is IMAGE_FILE_MACHINE_I386, a machine the tool refuses.
                return patched_copy(&machine_offset, 0x014C);
            case FileForm::OptionalMagicPe32:
                // 0x010B is the PE32 optional-header magic, in place of PE32+.
                return patched_copy(&optional_magic_offset, 0x010B);
            case FileForm::HeadersCut:
                // 0x90 bytes cannot hold a full set of 64-bit NT headers, which alone take 264
                // bytes.
                return write_scratch(L"cut.exe", testsupport::read_file_bytes(simulator_path()).substr(0, 0x90));
            case FileForm::Missing:
                // The file is never created, so the tool fails to read it.
                return scratch_ + L"\\absent.exe";
        }
        return {};
    }

    static size_t nt_offset(const std::string& bytes) {
        LONG lfanew = 0;
        // memcpy is used because the string's bytes carry no alignment guarantee for a LONG.
        std::memcpy(&lfanew, bytes.data() + offsetof(IMAGE_DOS_HEADER, e_lfanew), sizeof lfanew);
        return static_cast<size_t>(lfanew);
    }
    static size_t machine_offset(const std::string& bytes) {
        return nt_offset(bytes) + offsetof(IMAGE_NT_HEADERS64, FileHeader) + offsetof(IMAGE_FILE_HEADER, Machine);
    }
    static size_t optional_magic_offset(const std::string& bytes) {
        // Magic is the first field of the optional header, so the offset is that of OptionalHeader
        // itself.
        return nt_offset(bytes) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + offsetof(IMAGE_OPTIONAL_HEADER64, Magic);
    }

    // The rva where the file data of the section holding the code ends.
    static uint32_t end_of_code_section_data() {
        // Reads the headers from the mapped image; the section table there gives rvas directly.
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base() + reinterpret_cast<const IMAGE_DOS_HEADER*>(base())->e_lfanew);
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
        for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
            // Six bytes include the terminating zero, so only a section named exactly .text
            // matches, not a longer name that starts with it.
            if (std::memcmp(section->Name, ".text", 6) != 0) continue;
            // The data ends at the smaller of VirtualSize and SizeOfRawData, with a VirtualSize of
            // 0 meaning the raw size. For example, VirtualSize 0x1234 and SizeOfRawData 0x1400
            // give VirtualAddress + 0x1234.
            const uint32_t size = section->Misc.VirtualSize != 0 && section->Misc.VirtualSize < section->SizeOfRawData
                                      ? section->Misc.VirtualSize
                                      : section->SizeOfRawData;
            return section->VirtualAddress + size;
        }
        // 0 means no .text section was found; the caller asserts it is nonzero.
        return 0;
    }

    // The rva of the section of that name.
    static uint32_t section_start(const char* name) {
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base() + reinterpret_cast<const IMAGE_DOS_HEADER*>(base())->e_lfanew);
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
        for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
            // Compares at most the eight name bytes and stops at the first zero.
            if (std::strncmp(reinterpret_cast<const char*>(section->Name), name, IMAGE_SIZEOF_SHORT_NAME) == 0) {
                return section->VirtualAddress;
            }
        }
        return 0;
    }

    std::wstring scratch_;
};

TEST_P(DigestToolRefuses, WithOneLineAndAFailingExitCode) {
    const ToolErrorCase& c = GetParam();
    std::wstring arguments = c.arguments;
    const size_t marker = arguments.find(L"%TEXT_END%");
    if (marker != std::wstring::npos) {
        const uint32_t textEnd = end_of_code_section_data();
        ASSERT_NE(textEnd, 0u);
        // 10 is the length of %TEXT_END%. Starting 8 bytes before the end makes the 16-byte range
        // cross it.
        arguments.replace(marker, 10, std::to_wstring(textEnd - 8));
    }
    const size_t dataMarker = arguments.find(L"%DATA%");
    if (dataMarker != std::wstring::npos) {
        const uint32_t data = section_start(".data");
        ASSERT_NE(data, 0u);
        // 6 is the length of %DATA%; 16 bytes past the start keeps the range inside .data.
        arguments.replace(dataMarker, 6, std::to_wstring(data + 16));
    }
    const ToolRun run = run_beside_test(L"game_digests.exe", quoted(file_for(c.file)) + L" " + arguments);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, "");
    // rfind at position 0 checks that the message starts with the tool's name prefix.
    EXPECT_EQ(run.err.rfind("game_digests: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.errorText), std::string::npos) << run.err;
    // The first newline must be the last character, so the message is exactly one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
}

// File and range errors are expected to exit with 1 and command-line form errors with 2. Each
// case's name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, DigestToolRefuses,
    testing::Values(
        ToolErrorCase{"TextFile", FileForm::TextFile, L"--range 0x1000 16", 1, "is not a PE32+ x86-64 image"},
        ToolErrorCase{"MachineNotAmd64", FileForm::MachineI386, L"--range 0x1000 16", 1, "is not a PE32+ x86-64 image"},
        ToolErrorCase{"OptionalHeaderOfPe32", FileForm::OptionalMagicPe32, L"--range 0x1000 16", 1,
                      "is not a PE32+ x86-64 image"},
        ToolErrorCase{"HeadersCutShort", FileForm::HeadersCut, L"--range 0x1000 16", 1, "is not a PE32+ x86-64 image"},
        ToolErrorCase{"FileMissing", FileForm::Missing, L"--range 0x1000 16", 1, "cannot read"},
        ToolErrorCase{"RangeBeyondTheImage", FileForm::Simulator, L"--range 0x7FFF0000 16", 1,
                      "range 0x7FFF0000+16 lies outside the data of the image's sections"},
        ToolErrorCase{"RangeCrossingTheEndOfCodeData", FileForm::Simulator, L"--range %TEXT_END% 16", 1,
                      "lies outside the data of the image's sections"},
        ToolErrorCase{"RangeInTheHeaders", FileForm::Simulator, L"--range 0x10 16", 1,
                      "lies outside the data of the image's sections"},
        ToolErrorCase{"RangeInTheDataSection", FileForm::Simulator, L"--range %DATA% 16", 1,
                      "lies in section .data, which is not executable code"},
        ToolErrorCase{"SizeAboveLimit", FileForm::Simulator, L"--range 0x1000 16385", 1, "size must be 1 to 16384"},
        ToolErrorCase{"RvaZero", FileForm::Simulator, L"--range 0 16", 1, "rva must not be 0"},
        ToolErrorCase{"KnownBuildNotInThisFile", FileForm::Simulator, L"--build WinGDK2.0.15.0", 1,
                      "range 0x047367F0+1005 lies outside"},
        ToolErrorCase{"UnknownBuildLabel", FileForm::Simulator, L"--build NoSuchBuild", 1, "unknown build label NoSuchBuild"},
        ToolErrorCase{"MissingExport", FileForm::Simulator,
                      L"--exports game_signature_0 game_sell_quote game_unit_quote game_item_grant game_signature_4 "
                      L"game_signature_5 game_signature_6 game_signature_7 game_purchase_entry no_such_function",
                      1, "export not found: no_such_function"},
        ToolErrorCase{"NineExportNames", FileForm::Simulator,
                      L"--exports game_signature_0 game_sell_quote game_unit_quote game_item_grant game_signature_4 "
                      L"game_signature_5 game_signature_6 game_signature_7 game_purchase_entry",
                      2, "exactly ten export names"},
        ToolErrorCase{"RangeWithoutSize", FileForm::Simulator, L"--range 0x1000", 2, "each range is an rva and a size"},
        ToolErrorCase{"NoMode", FileForm::Simulator, L"", 2, "usage:"}),
    [](const testing::TestParamInfo<ToolErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
