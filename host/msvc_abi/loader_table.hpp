#pragma once
// The loader's Lua::Table in MSVC's layout: a reference to its Lua object, six optional
// metamethods of 16 bytes each, then two flags. The module only holds it and hands it back.
#include <cstddef>

namespace msvc_abi {

constexpr size_t kLoaderTableSize = 112;
constexpr size_t kLoaderTableLuaOffset = 0;
constexpr size_t kLoaderTableHasUserdataOffset = 105;

struct alignas(8) LoaderTable {
    unsigned char bytes[kLoaderTableSize];
};

}  // namespace msvc_abi
