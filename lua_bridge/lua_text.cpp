#include "lua_bridge/lua_text.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "game/exception_guard.hpp"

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

// The header and the text are one allocation of Lua's, handed out a moment ago, so no region
// query is needed: the guard alone covers a view that does not come from Lua at all.
bool copy_guarded(const char* source, void* destination, size_t size) {
    TextCopy copy{source, static_cast<char*>(destination), size};
    return call_guarded(&copy_text, &copy);
}

}  // namespace

std::optional<size_t> lua_text_length(std::string_view view) {
    const auto contents = reinterpret_cast<uintptr_t>(view.data());
    if (contents < 0x10000 + kHeaderBytes) return std::nullopt;
    unsigned char header[kHeaderBytes];
    if (!copy_guarded(view.data() - kHeaderBytes, header, sizeof header)) return std::nullopt;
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
    if (length > view.size() && !copy_guarded(view.data() + length, &terminator, 1)) return std::nullopt;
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
    if (!copy_guarded(view.data(), text.data(), size)) throw std::runtime_error("Lua text could not be read");
    return text;
}
