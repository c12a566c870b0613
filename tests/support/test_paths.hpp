#pragma once
// Paths and files tests need: the folder of the running test, the built module, scratch folders.
#include <windows.h>

#include <string>

namespace testsupport {

std::wstring executable_directory();
// The main.dll that the build laid out under Mods.
std::wstring built_module_path();
// A new empty folder under the temporary directory; removed by the caller with remove_tree.
std::wstring make_scratch_directory(const std::wstring& label);
void remove_tree(const std::wstring& path);
bool file_exists(const std::wstring& path);
// The whole file as bytes; empty when it does not exist.
std::string read_file_bytes(const std::wstring& path);
std::string narrow(const std::wstring& text);

}  // namespace testsupport
