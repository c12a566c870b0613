#pragma once
// A private copy of main.dll loaded through the loader stand-in, so each test gets fresh module
// state and its own native.log.
#include <string>

#include "standin/ue4ss/standin.hpp"

namespace testsupport {

// What main.dll logs first when start_mod finds the stand-in loader the tests link (the newest
// generation).
inline constexpr char kLoaderFoundLine[] =
    "[TVQ Vaviviz native] loader interface: g4b (2026, on_cpp_mods_loaded, FUObjectArray)\r\n";

class LoadedModule {
public:
    // Copies the built main.dll to <scratch>/<subPath>/main.dll and loads it from there.
    explicit LoadedModule(const std::wstring& label, const std::wstring& subPath = L"Mods\\TVQ Vaviviz\\dlls");
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool loaded() const { return m_loaded; }
    standin::LoadedCppMod& mod() { return m_mod; }
    const std::wstring& directory() const { return m_directory; }
    std::wstring log_path() const { return m_directory + L"\\native.log"; }
    std::string log_text() const;

private:
    std::wstring m_root;
    std::wstring m_directory;
    standin::LoadedCppMod m_mod;
    bool m_loaded = false;
};

}  // namespace testsupport
