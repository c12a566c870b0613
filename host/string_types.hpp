#pragma once
// The loader's string types on Windows (String/StringType.hpp): wide characters.
#include <string>
#include <string_view>

namespace RC {
using CharType = wchar_t;
using StringType = std::basic_string<CharType>;
using StringViewType = std::basic_string_view<CharType>;
}  // namespace RC
