/*
 * Each helper pushes a Lua reply and returns how many values it pushed, for the caller to return
 * as its result count.
 */
#include "lua_bridge/call_conventions.hpp"

// A refusal is two values: nil or false, then the message.
int reply_refusal(const Lua& lua, RefusalValue first, const char* message) {
    if (first == RefusalValue::Nil) {
        lua.set_nil();
    } else {
        lua.set_bool(false);
    }
    lua.set_string(message);
    return 2;
}

int reply_true(const Lua& lua) {
    lua.set_bool(true);
    return 1;
}

int reply_false(const Lua& lua) {
    lua.set_bool(false);
    return 1;
}

int reply_integer(const Lua& lua, int64_t value) {
    lua.set_integer(value);
    return 1;
}

int reply_string(const Lua& lua, const char* text) {
    lua.set_string(text);
    return 1;
}

// Matches only when the argument count equals the number of types and each argument, from Lua
// index 1, has the type at its position.
bool arguments_match(const Lua& lua, std::initializer_list<ArgumentType> types) {
    if (lua.get_stack_size() != static_cast<int32_t>(types.size())) return false;
    int32_t index = 1;
    for (const ArgumentType type : types) {
        const bool matches = type == ArgumentType::Integer ? lua.is_integer(index) : lua.is_string(index);
        if (!matches) return false;
        ++index;
    }
    return true;
}
