#pragma once
// A text argument from Lua, copied whole. The loader's get_string gives a view that ends at the
// first NUL byte, and after removing the value Lua may collect the text at its next allocation.
// The true length comes from the string's own header, which the view points just past: the
// loader's Lua is 5.4, whose strings carry a type tag (0x04 short, 0x14 long), the length of a
// short string (at most 40) in one byte and that of a long string in a size_t. The copy is made
// before anything else happens in the Lua state.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/lua.hpp"

// Longest text a native function accepts from Lua: the largest configuration text plus one byte,
// so that the size check of a longer one still sees it too long.
inline constexpr size_t kMaxLuaTextCopyBytes = 0x200000 + 1;

// The whole length of the Lua string whose bytes begin at `contents` (as get_string's view does),
// or nothing when what precedes them is not a Lua string header consistent with the view.
std::optional<size_t> lua_text_length(std::string_view view);

// get_string on a checked string argument, then a copy of all of its bytes, NULs and what follows
// them included, up to kMaxLuaTextCopyBytes. Throws std::runtime_error when the length cannot be
// known, so the caller answers with its failure reply.
std::string take_lua_text(const RC::LuaMadeSimple::Lua& lua, int32_t index);
