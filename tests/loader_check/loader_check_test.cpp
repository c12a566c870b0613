// loader_check.exe on whole files: the loader stand-ins of every generation and the faulty ones,
// DLLs written here with a chosen export set, and copies of a stand-in with a damaged export table.
//
//   loader_check_test --checker <loader_check.exe> --damage-base <UE4SS.dll>
//                     [--standin <generation>=<UE4SS.dll>]... [--faulty <kind>=<UE4SS.dll>]...
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/msvc_abi/loader_interface.hpp"
#include "tests/loader_check/checker_run.hpp"
#include "tests/loader_check/pe_writer.hpp"
#include "tools/game_digests/pe_image.hpp"
#include "tools/loader_check/export_table.hpp"

namespace {

std::wstring g_checker;
std::wstring g_damageBase;
std::map<std::string, std::wstring> g_standins;
std::map<std::string, std::wstring> g_faulty;

// This is the decorated export name of Lua::set_bool. Several expectations quote it, and the
// damage cases look it up in the base DLL's export table.
constexpr const char* kSetBool = "?set_bool@Lua@LuaMadeSimple@RC@@QEBAX_N@Z";

// CTest passes this system's paths; Wine maps the root to drive Z:.
std::wstring windows_path(const std::string& path) {
    // Each char is widened on its own. A path starting with / gets Z: in front, e.g.
    // /tmp/a/UE4SS.dll becomes Z:\tmp\a\UE4SS.dll after the slash swap below.
    std::wstring wide(path.begin(), path.end());
    if (!wide.empty() && wide[0] == L'/') wide = L"Z:" + wide;
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    return wide;
}

// Reads the whole file in 64 KiB blocks. A file that cannot be opened gives an empty vector, which
// the damage test then rejects.
std::vector<uint8_t> read_bytes(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return bytes;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return bytes;
}

// Writes the bytes to <temp>\loader_check_<pid>_<label>.dll. The process id keeps concurrent test
// processes apart, and each label is used once per run. The path is returned even if the file
// could not be written.
std::wstring scratch_file(const std::string& label, const std::vector<uint8_t>& bytes) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"loader_check_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                        std::wstring(label.begin(), label.end()) + L".dll";
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

// Holds the checker's exit code and output fragments. Fragments are matched as substrings anywhere
// in the output, not as whole lines and not in order.
struct Expectation {
    unsigned long exitCode;
    std::vector<std::string> lines;  // each must appear in the output
};

// Runs the checker on one file. Each mismatch is reported with the case label and the full output,
// so a failing case shows what the checker printed.
void expect_run(const std::wstring& file, const Expectation& expected, const std::string& what) {
    const CheckerRun run = run_checker(g_checker, file);
    EXPECT_EQ(run.exitCode, expected.exitCode) << what << "\n" << run.output;
    for (const std::string& line : expected.lines) {
        EXPECT_NE(run.output.find(line), std::string::npos) << what << ": no \"" << line << "\" in\n" << run.output;
    }
}

// ---- Stand-ins of the loader -------------------------------------------------------------------

TEST(LoaderCheckStandins, EachGenerationIsFoundAndServesTheModule) {
    if (g_standins.empty()) GTEST_SKIP() << "no generation stand-ins were built";
    // Each label is the generation name the checker must print, e.g. --standin g3=... must produce
    // "generation: g3 (".
    for (const auto& [label, path] : g_standins) {
        expect_run(path, {0, {"generation: " + label + " (", "verdict: main.dll starts and can activate"}},
                   "stand-in " + label);
    }
}

TEST(LoaderCheckStandins, FaultyOnesNameWhatIsMissing) {
    // Gives the expected result for each fault kind. A --faulty kind not in this map fails the
    // test rather than going unchecked.
    const std::map<std::string, Expectation> expected{
        {"missing_start_op", {1, {"missing: Lua::set_bool (" + std::string(kSetBool) + "): main.dll cannot start",
                                  "verdict: main.dll does not start"}}},
        {"missing_flags", {1, {"missing: UFunction::GetFunctionFlags (", "): main.dll starts but cannot activate",
                               "verdict: main.dll starts but cannot activate"}}},
    };
    if (g_faulty.empty()) GTEST_SKIP() << "no faulty stand-ins were built";
    for (const auto& [kind, path] : g_faulty) {
        // ASSERT ends the whole test at the first unknown kind, so later kinds are not run.
        ASSERT_TRUE(expected.count(kind)) << kind;
        expect_run(path, expected.at(kind), "faulty stand-in " + kind);
    }
}

// ---- DLLs written with a chosen export set -----------------------------------------------------

using msvc_abi::LoaderOperation;
using msvc_abi::ModCallback;
using enum msvc_abi::ModCallback;

// The base-class virtuals each generation declares (loader-generations.md), destructor aside.
const std::vector<ModCallback> kG1Callbacks{OnUpdate,      OnUnrealInit,       OnProgramStart, LuaStartVector,
                                            LuaStartNamedVector, LuaStopVector, LuaStopNamedVector, OnDllLoad,
                                            RenderTab};
// Both vectors are taken by value and the first is returned with the second appended. kG2 to kG4
// therefore build on each other without changing the earlier lists.
std::vector<ModCallback> with(std::vector<ModCallback> callbacks, std::vector<ModCallback> more) {
    callbacks.insert(callbacks.end(), more.begin(), more.end());
    return callbacks;
}
const std::vector<ModCallback> kG2Callbacks = with(kG1Callbacks, {OnUiInit});
const std::vector<ModCallback> kG3Callbacks =
    with(kG2Callbacks, {LuaStartPointer, LuaStartNamedPointer, LuaStopPointer, LuaStopNamedPointer});
const std::vector<ModCallback> kG4Callbacks = with(kG3Callbacks, {OnCppModsLoaded});

enum class UnrealNames { Before2026, From2026 };  // GetFunctionFlags' return, UObjectArray's name

// Describes a DLL to write: its callback exports, which spelling the renamed Unreal exports use,
// whether the two game-thread queries are present, and which loader operations are dropped.
struct ExportSet {
    std::vector<ModCallback> callbacks;
    UnrealNames unreal;
    bool gameThreadQueries;
    std::vector<LoaderOperation> left_out;
};

// Builds the export name list. It has one decorated name per callback, then every loader operation
// except those in left_out. IsGameThreadInitialized and IsInGameThreadRaw are also dropped unless
// gameThreadQueries is set.
std::vector<std::string> names_of(const ExportSet& set) {
    std::vector<std::string> names;
    for (const ModCallback callback : set.callbacks) names.push_back(msvc_abi::callback_export(callback));
    for (const msvc_abi::OperationEntry& entry : msvc_abi::kLoaderOperations) {
        bool leave = false;
        for (const LoaderOperation op : set.left_out) leave = leave || op == entry.operation;
        const bool query = entry.operation == LoaderOperation::IsGameThreadInitialized ||
                           entry.operation == LoaderOperation::IsInGameThreadRaw;
        if (leave || (query && !set.gameThreadQueries)) continue;
        // A renamed operation lists the 2026 spelling first.
        const bool renamed = entry.names[1] != nullptr;
        // A renamed entry with Before2026 takes index 1; every other case takes index 0, including
        // entries that have no second name.
        names.push_back(entry.names[renamed && set.unreal == UnrealNames::Before2026 ? 1 : 0]);
    }
    return names;
}

TEST(LoaderCheckWrittenFiles, ExportSetsGiveTheirGenerationAndVerdict) {
    using enum LoaderOperation;
    // This is the text printed for a missing optional export. The g1, g2 and game-thread-query
    // cases expect it.
    const std::string optional = "optional: main.dll uses its own stand-in";
    // A found generation with all it needs expects exit code 0. An unmatched generation, or a
    // missing export that main.dll needs, expects exit code 1. The g3-like case lacks only
    // LuaStopNamedPointer, and that alone is enough to match no generation.
    const struct {
        const char* what;
        ExportSet set;
        Expectation expected;
    } cases[] = {
        {"g1, release v3.0.1", {kG1Callbacks, UnrealNames::Before2026, false, {}},
         {0, {"generation: g1 (", "missing: RC::Unreal::IsInGameThreadRaw (", optional, "verdict: main.dll starts and can"}}},
        {"g2", {kG2Callbacks, UnrealNames::Before2026, false, {}}, {0, {"generation: g2 (", optional}}},
        {"g3", {kG3Callbacks, UnrealNames::Before2026, false, {}}, {0, {"generation: g3 (", "the Lua* overloads"}}},
        {"g4a", {kG4Callbacks, UnrealNames::Before2026, false, {}}, {0, {"generation: g4a ("}}},
        {"g4b", {kG4Callbacks, UnrealNames::From2026, true, {}}, {0, {"generation: g4b (", "missing: none"}}},
        {"g3's callbacks and on_cpp_mods_loaded without a Lua* on_lua_stop",
         {with(with(kG2Callbacks, {LuaStartPointer, LuaStartNamedPointer, LuaStopPointer}), {OnCppModsLoaded}),
          UnrealNames::From2026, true, {}},
         {1, {"generation: none matched", "  on_cpp_mods_loaded  ?on_cpp_mods_loaded@CppUserModBase@RC@@UEAAXXZ",
              "verdict: main.dll does not start: the loader's base-class layout"}}},
        {"no base-class callbacks", {{}, UnrealNames::From2026, true, {}},
         {1, {"generation: none matched", "  (none)", "verdict: main.dll does not start"}}},
        {"g4b without set_bool", {kG4Callbacks, UnrealNames::From2026, true, {LuaSetBool}},
         {1, {"missing: Lua::set_bool (" + std::string(kSetBool) + "): main.dll cannot start",
              "verdict: main.dll does not start: the loader lacks"}}},
        {"g2 without FString's destructor", {kG2Callbacks, UnrealNames::Before2026, false, {FStringDestroy}},
         {1, {"missing: FString::~FString (??1FString@Unreal@RC@@QEAA@XZ): main.dll starts but cannot activate",
              "verdict: main.dll starts but cannot activate"}}},
        {"g4b without the game-thread queries", {kG4Callbacks, UnrealNames::From2026, false, {}},
         {0, {"generation: g4b (", "missing: RC::Unreal::IsGameThreadInitialized (", optional}}},
    };
    // index numbers each scratch file, so no two cases share a path.
    int index = 0;
    for (const auto& c : cases) {
        const std::wstring file = scratch_file("written" + std::to_string(index++), dll_with_exports(names_of(c.set)));
        expect_run(file, c.expected, c.what);
        // The file is removed even when expectations failed, because EXPECT_* does not leave the
        // loop.
        DeleteFileW(file.c_str());
    }
}

// ---- Copies of a stand-in with a damaged export table ------------------------------------------

struct Damage {
    // A patch gets a private copy of the base bytes, plus the parsed image and export table of the
    // unchanged base. Every offset it uses therefore refers to the original layout.
    const char* what;
    std::function<void(std::vector<uint8_t>&, const PeImage&, const ExportTable&)> patch;
    Expectation expected;
};

template <typename T>
void poke(std::vector<uint8_t>& bytes, uint64_t offset, T value) {
    // ASSERT_LE returns from poke only. An out-of-range offset records a failure and leaves the
    // bytes unchanged, while the case still runs.
    ASSERT_LE(offset + sizeof value, bytes.size());
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Returns the file offset of the optional header's DataDirectory array. Export is entry 0, so
// writing a uint32_t here replaces the export directory's rva. Only e_lfanew of the DOS header is
// used.
uint64_t export_data_directory_offset(const std::vector<uint8_t>& bytes) {
    IMAGE_DOS_HEADER dos{};
    std::memcpy(&dos, bytes.data(), sizeof dos);
    return static_cast<uint64_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
           offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
}

// Maps the export directory's rva to a file offset through the image's sections. The result stays
// 0 unless file_offset_of_range sets it.
uint32_t export_directory_offset(const PeImage& image) {
    uint32_t offset = 0;
    file_offset_of_range(image, image.exports.rva, sizeof(IMAGE_EXPORT_DIRECTORY), &offset);
    return offset;
}

// Looks up an export by exact name. A name that is absent adds a failure and returns a shared
// value-initialized entry, and the case still runs.
const ExportedName& named(const ExportTable& table, const char* name) {
    for (const ExportedName& entry : table.names) {
        if (entry.name == name) return entry;
    }
    static const ExportedName none{};
    ADD_FAILURE() << "the base DLL does not export " << name;
    return none;
}

TEST(LoaderCheckDamagedFiles, AreRefusedOrReadAsMissingNeverCrash) {
    // The base must parse and have named exports, because patches index table.names[0] and look up
    // set_bool.
    const std::vector<uint8_t> base = read_bytes(g_damageBase);
    ASSERT_FALSE(base.empty());
    PeImage image;
    ASSERT_TRUE(parse_pe_image(base, image));
    ExportTable table;
    std::string error;
    ASSERT_TRUE(read_export_table(image, &table, &error)) << error;
    ASSERT_FALSE(table.names.empty());

    // Exit code 2 means the checker refused the file as damaged or unreadable. Exit code 1 means
    // it read the file but found exports lacking. A crash would match neither expectation.
    const Damage damages[] = {
        {"truncated where the export directory begins",
         [](auto& bytes, const PeImage& image, auto&) { bytes.resize(export_directory_offset(image)); },
         {2, {"damaged export table: the export directory"}}},
        {"truncated inside the DOS header", [](auto& bytes, auto&, auto&) { bytes.resize(40); },
         {2, {"is not a PE32+ x86-64 image"}}},
        {"export directory rva out of range",
         [](auto& bytes, auto&, auto&) { poke<uint32_t>(bytes, export_data_directory_offset(bytes), 0x7FFFFFF0u); },
         {2, {"the export directory (rva 0x7FFFFFF0) lies outside"}}},
        {"name count beyond the file",
         [](auto& bytes, const PeImage& image, auto&) {
             // Raising both counts to 0xFFFFF makes each table claim about 4 MiB (0xFFFFF entries
             // of 4 bytes). The expectation takes that to lie outside the file.
             poke<uint32_t>(bytes, export_directory_offset(image) + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfFunctions),
                            0x000FFFFFu);
             poke<uint32_t>(bytes, export_directory_offset(image) + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames),
                            0x000FFFFFu);
         },
         {2, {"lies outside the file"}}},
        {"a name pointer out of bounds",
         [](auto& bytes, auto&, const ExportTable& t) { poke<uint32_t>(bytes, t.names[0].namePointerOffset, 0xFFFFFFF0u); },
         {2, {"export name 0 (rva 0xFFFFFFF0)"}}},
        {"an ordinal beyond the functions",
         [](auto& bytes, const PeImage& image, const ExportTable&) {
             // Reads the directory from the copy to find the first name's ordinal slot, then sets
             // that slot to 0xFFFF. The checker must report it as index 65535.
             IMAGE_EXPORT_DIRECTORY directory{};
             std::memcpy(&directory, bytes.data() + export_directory_offset(image), sizeof directory);
             uint32_t ordinals = 0;
             file_offset_of_range(image, directory.AddressOfNameOrdinals, 2, &ordinals);
             poke<uint16_t>(bytes, ordinals, 0xFFFF);
         },
         {2, {"has ordinal index 65535"}}},
        {"a function address in no section",
         [](auto& bytes, auto&, const ExportTable& t) { poke<uint32_t>(bytes, named(t, kSetBool).functionOffset, 0x7FFFFFF0u); },
         {2, {"has address rva 0x7FFFFFF0, in no section"}}},
        {"set_bool renamed",
         [](auto& bytes, auto&, const ExportTable& t) { bytes[named(t, kSetBool).nameOffset + 5] = 'B'; },
         {1, {"missing: Lua::set_bool (", "main.dll cannot start", "verdict: main.dll does not start"}}},
        {"set_bool at address 0",
         [](auto& bytes, auto&, const ExportTable& t) { poke<uint32_t>(bytes, named(t, kSetBool).functionOffset, 0u); },
         {1, {"1 of them without an address", "missing: Lua::set_bool (", "verdict: main.dll does not start"}}},
    };
    int index = 0;
    for (const Damage& damage : damages) {
        // Each damage starts from a fresh copy of the base, so patches never accumulate.
        std::vector<uint8_t> bytes = base;
        damage.patch(bytes, image, table);
        const std::wstring file = scratch_file("damaged" + std::to_string(index++), bytes);
        expect_run(file, damage.expected, damage.what);
        DeleteFileW(file.c_str());
    }
    // A path that does not exist checks the unreadable-file exit code without writing anything.
    expect_run(L"Z:\\no\\such\\UE4SS.dll", {2, {"cannot be read"}}, "a file that does not exist");
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    testing::InitGoogleTest(&argc, argv);
    // Options are read in pairs after InitGoogleTest has removed its own flags. The i + 1 < argc
    // test silently drops a trailing option that has no value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        const size_t equals = value.find('=');
        if (option == "--checker") {
            g_checker = windows_path(value);
        } else if (option == "--damage-base") {
            g_damageBase = windows_path(value);
        } else if (option == "--standin" && equals != std::string::npos) {
            g_standins[value.substr(0, equals)] = windows_path(value.substr(equals + 1));
        } else if (option == "--faulty" && equals != std::string::npos) {
            g_faulty[value.substr(0, equals)] = windows_path(value.substr(equals + 1));
        } else {
            std::fprintf(stderr, "loader_check_test: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (g_checker.empty() || g_damageBase.empty()) {
        std::fprintf(stderr, "loader_check_test: --checker and --damage-base are required\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
