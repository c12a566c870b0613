#pragma once
// The reply and argument conventions every native Lua function follows: exact argument counts,
// every type checked before anything is read, one value on success, (nil or false, message) on a
// refusal, and no exception ever reaching Lua.
#include <array>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

#include "host/lua.hpp"
#include "lua_bridge/lua_text.hpp"

using RC::LuaMadeSimple::Lua;

// Query functions refuse with nil, the others with false.
enum class RefusalValue : uint8_t { Nil, False };
enum class ArgumentType : uint8_t { Integer, String };

int reply_refusal(const Lua& lua, RefusalValue first, const char* message);
int reply_true(const Lua& lua);
int reply_false(const Lua& lua);
int reply_integer(const Lua& lua, int64_t value);
int reply_string(const Lua& lua, const char* text);

// True when the call has exactly these arguments with these types. Reads nothing.
bool arguments_match(const Lua& lua, std::initializer_list<ArgumentType> types);

// A text argument is a copy of every byte of the Lua string: the loader's view ends at the first
// NUL and may be collected once its value has left the stack.
struct LuaArgument {
    int64_t integer = 0;
    std::string text;
};

// Reads arguments already checked by arguments_match. The loader's getters remove what they read,
// so reading from the last argument to the first keeps every index valid. Throws (for the
// caller's failure reply) when a text's length cannot be known.
template <size_t N>
std::array<LuaArgument, N> read_arguments(const Lua& lua, const std::array<ArgumentType, N>& types) {
    std::array<LuaArgument, N> arguments{};
    for (size_t i = N; i-- > 0;) {
        const auto index = static_cast<int32_t>(i + 1);
        if (types[i] == ArgumentType::Integer) {
            arguments[i].integer = lua.get_integer(index);
        } else {
            arguments[i].text = take_lua_text(lua, index);
        }
    }
    return arguments;
}

// Runs a function body so that any exception becomes the function's fixed failure reply.
template <class Body>
int reply_guarded(const Lua& lua, RefusalValue first, const char* failureText, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
    }
    try {
        return reply_refusal(lua, first, failureText);
    } catch (...) {
        return 0;
    }
}

// As above, with one text for standard exceptions and another for anything else.
template <class Body>
int reply_guarded(const Lua& lua, RefusalValue first, const char* standardFailureText,
                  const char* otherFailureText, Body&& body) noexcept {
    const char* text = otherFailureText;
    try {
        return body();
    } catch (const std::exception&) {
        text = standardFailureText;
    } catch (...) {
    }
    try {
        return reply_refusal(lua, first, text);
    } catch (...) {
        return 0;
    }
}
