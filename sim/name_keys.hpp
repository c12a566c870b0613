#pragma once
// Game names as the module sees them in memory.
#include <string>

#include "config/name_key.hpp"

namespace sim {

// The name's key, adding the name to the game's name table when it is new.
NameKey name_key(const wchar_t* text);
// The name's text; "None" for key 0.
std::wstring name_text(NameKey key);

}  // namespace sim
