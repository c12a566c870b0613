// Where the native log goes and what reaches the disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>

#include "module/native_log.hpp"
#include "standin/ue4ss/standin.hpp"
#include "tests/support/loaded_module.hpp"
#include "tests/support/test_paths.hpp"

namespace {

using namespace testsupport;

// One case: the module's file name and the log path expected from it.
struct LogPathCase {
    const wchar_t* moduleFileName;
    const wchar_t* expected;
};

class NativeLogPath : public testing::TestWithParam<LogPathCase> {};

// The file name is replaced by native.log, and the directory text is kept as written. Whichever
// separator comes last decides the cut: "C:\Game/Mods\dlls/main.dll" ends in '/', which gives
// "C:\Game/Mods\dlls/native.log". A bare "main.dll" gives a bare "native.log".
TEST_P(NativeLogPath, SitsInTheModulesDirectory) {
    EXPECT_EQ(native_log_path(GetParam().moduleFileName), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Separators, NativeLogPath,
    testing::Values(LogPathCase{L"C:\\Game\\Mods\\TVQ Vaviviz\\dlls\\main.dll", L"C:\\Game\\Mods\\TVQ Vaviviz\\dlls\\native.log"},
                    LogPathCase{L"C:/Game/Mods/TVQ Vaviviz/dlls/main.dll", L"C:/Game/Mods/TVQ Vaviviz/dlls/native.log"},
                    LogPathCase{L"C:\\Game/Mods\\dlls/main.dll", L"C:\\Game/Mods\\dlls/native.log"},
                    LogPathCase{L"C:/Game\\dlls\\main.dll", L"C:/Game\\dlls\\native.log"},
                    LogPathCase{L"main.dll", L"native.log"},
                    LogPathCase{L"\\\\?\\C:\\x\\main.dll", L"\\\\?\\C:\\x\\native.log"}));

// The module is loaded from a nested directory. Each call adds one line, with the prefix and CRLF,
// in the order the calls were made.
TEST(NativeLog, LinesGoBesideTheModuleWithPrefixAndCrLfInCallOrder) {
    LoadedModule module(L"log-order", L"deep\\er\\dlls");
    ASSERT_TRUE(module.loaded());
    standin::start_cpp_mod(module.mod());
    standin::fire_unreal_init(module.mod());
    standin::uninstall_cpp_mod(module.mod());
    EXPECT_EQ(module.log_text(),
              std::string(kLoaderFoundLine) +
                  "[TVQ Vaviviz native] constructed; independent native Vaviviz\r\n"
              "[TVQ Vaviviz native] Waiting for native item interfaces.\r\n"
              "[TVQ Vaviviz native] uninstalled\r\n");
}

// The game (or another mod) may switch the process-wide default file mode to binary; the log
// still writes its lines in text mode.
TEST(NativeLog, StaysTextModeWhenTheProcessDefaultIsBinary) {
    LoadedModule module(L"log-binary-default");
    ASSERT_TRUE(module.loaded());
    // The C runtime DLL's own default, which every module that shares that runtime sees.
    int& processDefault = *__p__fmode();
    const int previous = processDefault;
    // Set before start so that the log is first opened under the binary default.
    processDefault = _O_BINARY;
    standin::start_cpp_mod(module.mod());
    standin::uninstall_cpp_mod(module.mod());
    // Restored before the assertion, so a failed expectation does not leave binary mode for later
    // tests.
    processDefault = previous;
    // The expected bytes have exactly one CR before each LF, neither doubled nor missing.
    EXPECT_EQ(module.log_text(),
              std::string(kLoaderFoundLine) +
                  "[TVQ Vaviviz native] constructed; independent native Vaviviz\r\n"
              "[TVQ Vaviviz native] uninstalled\r\n");
}

TEST(NativeLog, AppendsToAnExistingLog) {
    LoadedModule module(L"log-append");
    ASSERT_TRUE(module.loaded());
    {
        // CREATE_ALWAYS replaces any log left from an earlier run, so only "earlier" comes before
        // the module's lines.
        HANDLE file = CreateFileW(module.log_path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        // 9 is the byte length of "earlier\r\n": 7 letters plus CR and LF.
        WriteFile(file, "earlier\r\n", 9, &written, nullptr);
        CloseHandle(file);
    }
    standin::start_cpp_mod(module.mod());
    // The module's lines follow the existing text instead of replacing it.
    EXPECT_EQ(module.log_text(), std::string("earlier\r\n") + kLoaderFoundLine +
                                      "[TVQ Vaviviz native] constructed; independent native Vaviviz\r\n");
}

// The copied DLL is loaded through a path with forward slashes only, and its log must still land
// beside it.
TEST(NativeLog, ModuleLoadedThroughForwardSlashesLogsBesideItself) {
    const std::wstring root = make_scratch_directory(L"log-slash");
    const std::wstring dll = root + L"\\main.dll";
    ASSERT_TRUE(CopyFileW(built_module_path().c_str(), dll.c_str(), FALSE));
    std::wstring slashed = dll;
    for (wchar_t& c : slashed) {
        if (c == L'\\') c = L'/';
    }
    standin::LoadedCppMod mod;
    ASSERT_TRUE(standin::load_cpp_mod_file(slashed, mod, nullptr));
    standin::start_cpp_mod(mod);
    standin::uninstall_cpp_mod(mod);
    // The mod is unloaded before its log is read, and the scratch tree is removed afterwards.
    standin::unload_cpp_mod(mod);
    EXPECT_EQ(read_file_bytes(root + L"\\native.log"),
              std::string(kLoaderFoundLine) +
                  "[TVQ Vaviviz native] constructed; independent native Vaviviz\r\n"
              "[TVQ Vaviviz native] uninstalled\r\n");
    remove_tree(root);
}

// With a directory at the log path, the module still starts, reports its name, reaches game ready
// and uninstalls. No log file ever appears.
TEST(NativeLog, AnUnwritableLogIsSilentlySkipped) {
    LoadedModule module(L"log-blocked");
    ASSERT_TRUE(module.loaded());
    // A folder where the file should be makes every open fail, whoever runs the test.
    ASSERT_TRUE(CreateDirectoryW(module.log_path().c_str(), nullptr));
    standin::start_cpp_mod(module.mod());
    ASSERT_NE(module.mod().mod, nullptr);
    EXPECT_EQ(standin::mod_descriptor(module.mod(), 0), L"TVQ Vaviviz");
    standin::fire_unreal_init(module.mod());
    standin::uninstall_cpp_mod(module.mod());
    EXPECT_FALSE(file_exists(module.log_path()));
}

}  // namespace
