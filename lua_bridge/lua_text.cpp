#include "lua_bridge/lua_text.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "game/exception_guard.hpp"
#include "game/guarded_memory.hpp"

namespace {

constexpr size_t kHeaderBytes = 24;
constexpr size_t kTagOffset = 8;
constexpr size_t kShortLengthOffset = 11;
constexpr size_t kLongLengthOffset = 16;
constexpr unsigned char kShortStringTag = 0x04;
constexpr unsigned char kLongStringTag = 0x14;
constexpr size_t kMaxShortLength = 40;

struct TextCopy {
    const char* source;
    char* destination;
    size_t size;
};

TVQ_NOINLINE void copy_text(void* context) {
    auto* copy = static_cast<TextCopy*>(context);
    std::memcpy(copy->destination, copy->source, copy->size);
}

}  // namespace

std::optional<size_t> lua_text_length(std::string_view view) {
    const auto contents = reinterpret_cast<uintptr_t>(view.data());
    if (contents < kHeaderBytes) return std::nullopt;
    unsigned char header[kHeaderBytes];
    if (!read_guarded(contents - kHeaderBytes, header, sizeof header)) return std::nullopt;
    size_t length = 0;
    if (header[kTagOffset] == kShortStringTag) {
        length = header[kShortLengthOffset];
        if (length > kMaxShortLength) return std::nullopt;
    } else if (header[kTagOffset] == kLongStringTag) {
        std::memcpy(&length, header + kLongLengthOffset, sizeof length);
        if (length <= kMaxShortLength) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (length < view.size()) return std::nullopt;
    // Lua ends every string with a NUL after its last byte.
    char terminator = 1;
    if (length > view.size() && !read_guarded(contents + length, &terminator, 1)) return std::nullopt;
    if (length > view.size() && terminator != '\0') return std::nullopt;
    return length;
}

std::string take_lua_text(const RC::LuaMadeSimple::Lua& lua, int32_t index) {
    const std::string_view view = lua.get_string(index);
    if (!view.data()) throw std::runtime_error("Lua text without contents");
    const std::optional<size_t> length = lua_text_length(view);
    if (!length) throw std::runtime_error("Lua text of unknown length");
    const size_t size = *length < kMaxLuaTextCopyBytes ? *length : kMaxLuaTextCopyBytes;
    if (size <= view.size()) return std::string(view.substr(0, size));
    // The bytes after the first NUL are Lua's, valid until its next allocation; nothing has
    // allocated in the state since get_string. The std::string is made before the guarded copy.
    std::string text(size, '\0');
    TextCopy copy{view.data(), text.data(), size};
    if (!call_guarded(&copy_text, &copy)) throw std::runtime_error("Lua text could not be read");
    return text;
}
