#pragma once
// Game names as configuration texts spell them, and back.
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/name_key.hpp"

// Room for 128 identifier characters and the terminating NUL.
constexpr uint64_t kIdentifierBufferSize = 129;

// Writes the name's text, NUL-terminated, into buffer. False when the text is empty, longer than an
// identifier or than the buffer holds, holds a character outside digits, ASCII letters and '_', or
// is "None" (the empty name). On failure the buffer may hold a partial copy.
bool name_to_identifier(uint32_t comparisonIndex, uint32_t number, char* buffer, uint64_t bufferSize);

// The key of a name the game has already loaded, spelled as identifier (letter case aside). Never
// adds a name to the game's table. Nothing when the game does not know the name or spells it
// differently, e.g. a numeric suffix it prints another way.
std::optional<NameKey> resolve_item_name(std::string_view identifier);
