#pragma once
// Texts that get_string hands out, laid out as Lua 5.4 lays out a string (the loader's Lua is
// 5.4.7): a 24-byte header (next, type tag, marks, extra, short length, hash, long length), then
// the bytes and a terminating NUL. Each text has its own pages, so once it has been collected a
// view still held into it faults instead of reading stale bytes.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace standin {

inline constexpr size_t kLuaStringHeaderBytes = 24;
inline constexpr unsigned char kLuaShortStringTag = 0x04;
inline constexpr unsigned char kLuaLongStringTag = 0x14;
inline constexpr size_t kLuaMaxShortStringLength = 40;

struct LuaTextBlock {
    char* pages = nullptr;
    size_t bytes = 0;
    const char* contents() const { return pages + kLuaStringHeaderBytes; }
};

LuaTextBlock make_lua_text(std::string_view text);
// Fills the block with garbage and makes its pages inaccessible.
void poison_lua_text(LuaTextBlock& block);
void release_lua_text(LuaTextBlock& block);

// Texts whose value left the stack and that Lua may collect at its next allocation.
struct CollectableTexts {
    std::deque<LuaTextBlock> removed;
    // Collected texts stay inaccessible for a while before their pages are given back, so that a
    // late read faults rather than landing in a new allocation.
    std::deque<LuaTextBlock> quarantine;
    size_t collectedCount = 0;

    CollectableTexts() = default;
    CollectableTexts(const CollectableTexts&) = delete;
    CollectableTexts& operator=(const CollectableTexts&) = delete;
    ~CollectableTexts();
};

// What Lua's collector does to removed texts at an allocation.
void collect_removed_texts(CollectableTexts& texts);

}  // namespace standin
