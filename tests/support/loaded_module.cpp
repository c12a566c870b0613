/*
 * Gives each test its own copy of the built module in a new scratch root and loads it through
 * standin::load_cpp_mod_file. On destruction it uninstalls, unloads and deletes the whole root,
 * log included.
 */
#include "tests/support/loaded_module.hpp"

#include <shlobj.h>

#include "tests/support/test_paths.hpp"

namespace testsupport {

LoadedModule::LoadedModule(const std::wstring& label, const std::wstring& subPath) {
    m_root = make_scratch_directory(label);
    m_directory = m_root + L"\\" + subPath;
    SHCreateDirectoryExW(nullptr, m_directory.c_str(), nullptr);
    const std::wstring target = m_directory + L"\\main.dll";
    // If the copy fails, m_loaded stays false; the destructor still removes the root.
    if (!CopyFileW(built_module_path().c_str(), target.c_str(), FALSE)) return;
    DWORD error = 0;
    m_loaded = standin::load_cpp_mod_file(target, m_mod, &error);
}

LoadedModule::~LoadedModule() {
    if (m_mod.mod) standin::uninstall_cpp_mod(m_mod);
    if (m_loaded) standin::unload_cpp_mod(m_mod);
    remove_tree(m_root);
}

std::string LoadedModule::log_text() const { return read_file_bytes(log_path()); }

}  // namespace testsupport
