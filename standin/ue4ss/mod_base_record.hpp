#pragma once
// The loader's CppUserModBase as MSVC lays it out (the same 192 bytes in every generation):
// virtual-table pointer, the GUI tabs vector, the five descriptor strings.
#include <cstddef>

#include "host/msvc_abi/msvc_layouts.hpp"

namespace standin {

struct ModBaseRecord {
    const void* const* virtualTable;
    msvc_abi::Vector guiTabs;
    msvc_abi::String<wchar_t> descriptors[5];  // ModName, ModVersion, ModDescription, ModAuthors, ModIntendedSDKVersion
};
static_assert(sizeof(ModBaseRecord) == 192 && offsetof(ModBaseRecord, guiTabs) == 8 &&
              offsetof(ModBaseRecord, descriptors) == 32);

// The base's own virtual table for this DLL's generation.
const void* const* base_virtual_table();

}  // namespace standin
