#pragma once
// A name's text copied straight out of the string the loader's ToString makes. Resolving a
// configuration row reads one name's text; a std::wstring in between would add an allocation and
// a second copy per row to what the loader itself does.
#include <cstddef>

#include "host/unreal.hpp"

#if !defined(TVQ_MSVC_BOUNDARY)
#include <algorithm>
#endif

// Copies up to `capacity` UTF-16 units of name.ToString() into `units` and returns the text's
// whole length, which exceeds capacity when the text did not fit. Like ToString, it reads the
// engine's name table at the name's index without a bound check: call it under the fault guard
// when the index comes from game memory. Throws what ToString throws.
#if defined(TVQ_MSVC_BOUNDARY)
size_t copy_name_text(const RC::Unreal::FName& name, wchar_t* units, size_t capacity);
#else
inline size_t copy_name_text(const RC::Unreal::FName& name, wchar_t* units, size_t capacity) {
    const RC::StringType text = name.ToString();
    std::copy_n(text.data(), std::min(text.size(), capacity), units);
    return text.size();
}
#endif
