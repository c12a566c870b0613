/*
 * Gives each text its own VirtualAlloc region, with a Lua 5.4 string header followed by the bytes
 * and a NUL. Removed texts are retired in two steps. collect_removed_texts poisons and protects
 * every removed block and moves it to quarantine, then frees the oldest blocks beyond the limit. A
 * view into a collected text faults until its pages are released, and the destructor frees both
 * queues.
 */
#include "standin/ue4ss/lua_text.hpp"

#include <windows.h>

#include <cstring>
#include <new>

namespace standin {
namespace {
// The quarantine holds at most 256 collected blocks, so the 257th collection frees the oldest one.
constexpr size_t kQuarantineLimit = 256;
constexpr unsigned char kPoisonByte = 0xDB;
}  // namespace

LuaTextBlock make_lua_text(std::string_view text) {
    LuaTextBlock block;
    // The header, the bytes and a NUL: "abc" takes 24 + 3 + 1 = 28 bytes, which VirtualAlloc
    // rounds up to whole pages.
    block.bytes = kLuaStringHeaderBytes + text.size() + 1;
    block.pages = static_cast<char*>(VirtualAlloc(nullptr, block.bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!block.pages) throw std::bad_alloc();
    char* header = block.pages;
    // Up to 40 bytes is short. A 41-byte text gets the long tag, 0xFF at offset 11 and its length
    // stored as 8 bytes at offset 16.
    const bool isShort = text.size() <= kLuaMaxShortStringLength;
    header[8] = static_cast<char>(isShort ? kLuaShortStringTag : kLuaLongStringTag);
    header[11] = static_cast<char>(isShort ? text.size() : 0xFF);
    if (!isShort) {
        const size_t length = text.size();
        std::memcpy(header + 16, &length, sizeof length);
    }
    if (!text.empty()) std::memcpy(block.pages + kLuaStringHeaderBytes, text.data(), text.size());
    // The trailing NUL lets contents() be read as a C string. An embedded NUL ends a view that is
    // built from that pointer.
    block.pages[kLuaStringHeaderBytes + text.size()] = '\0';
    return block;
}

void poison_lua_text(LuaTextBlock& block) {
    if (!block.pages) return;
    // The fill must come before the protection, since afterwards the pages can't be written.
    std::memset(block.pages, kPoisonByte, block.bytes);
    DWORD previous = 0;
    VirtualProtect(block.pages, block.bytes, PAGE_NOACCESS, &previous);
}

void release_lua_text(LuaTextBlock& block) {
    if (block.pages) VirtualFree(block.pages, 0, MEM_RELEASE);
    // Clearing the block makes a second release find null pages and do nothing.
    block = {};
}

void collect_removed_texts(CollectableTexts& texts) {
    while (!texts.removed.empty()) {
        LuaTextBlock block = texts.removed.front();
        texts.removed.pop_front();
        poison_lua_text(block);
        texts.quarantine.push_back(block);
        ++texts.collectedCount;
    }
    while (texts.quarantine.size() > kQuarantineLimit) {
        release_lua_text(texts.quarantine.front());
        texts.quarantine.pop_front();
    }
}

CollectableTexts::~CollectableTexts() {
    for (LuaTextBlock& block : removed) release_lua_text(block);
    for (LuaTextBlock& block : quarantine) release_lua_text(block);
}

}  // namespace standin
