#pragma once
// The mod object as the loader sees it: the loader's RC::CppUserModBase in MSVC's layout, with a
// virtual table in MSVC's slot order for the loader found (loader_interface.hpp), followed by the
// module's own object, to which every slot forwards.
#include <cstddef>

#include "host/cpp_user_mod_base.hpp"
#include "host/msvc_abi/msvc_layouts.hpp"

namespace msvc_abi {

// The loader's base class: virtual-table pointer, the GUI tabs, the five descriptor strings.
struct LoaderModBase {
    const void* const* virtualTable;
    Vector guiTabs;
    String<wchar_t> descriptors[5];  // ModName, ModVersion, ModDescription, ModAuthors, ModIntendedSDKVersion
};
constexpr size_t kLoaderModBaseSize = 192;
constexpr size_t kGuiTabsOffset = 8;
constexpr size_t kModNameOffset = 32;
constexpr size_t kDescriptorStride = 32;
static_assert(sizeof(LoaderModBase) == kLoaderModBaseSize);
static_assert(offsetof(LoaderModBase, guiTabs) == kGuiTabsOffset);
static_assert(offsetof(LoaderModBase, descriptors) == kModNameOffset && sizeof(String<wchar_t>) == kDescriptorStride);

// What the loader receives: its base, then what the boundary keeps.
struct LoaderModObject {
    LoaderModBase base;
    RC::CppUserModBase* module;
    // The heap texts this side put into the descriptors, released here before the loader's
    // destructor runs (a descriptor the loader replaced meanwhile is the loader's to free).
    const wchar_t* ownTexts[5];
};

}  // namespace msvc_abi
