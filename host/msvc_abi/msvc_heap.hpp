#pragma once
// Memory that the loader frees or that the module frees for the loader: the MSVC standard
// library's allocator in a release build (operator new over the C runtime's malloc, which is the
// process heap; blocks of 4096 bytes and more are aligned to 32 bytes with the raw pointer stored
// just below the block).
#include <cstddef>

#include "host/msvc_abi/msvc_layouts.hpp"

namespace msvc_abi {

// Null when the heap has no room.
void* allocate_like_msvc(size_t bytes);
void free_like_msvc(void* block, size_t bytes);

// Frees a string's heap text, if it has one, as the MSVC library would when destroying it, and
// leaves the string empty.
template <class Char>
void release_string(String<Char>& string) {
    if (!string.is_inline()) free_like_msvc(string.heapText, (string.capacity + 1) * sizeof(Char));
    make_empty(string);
}

// Replaces a string's text, allocating as the MSVC library would so that the loader can free it
// or reallocate it itself. False (string left empty) when the heap has no room.
bool assign_string(String<wchar_t>& string, std::wstring_view text);

}  // namespace msvc_abi
