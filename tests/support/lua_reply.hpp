/*
 * Provides gtest assertion helpers over a native function's reply, which is a vector of Lua
 * values. is_refusal and its nil and false wrappers require exactly two values: a nil or false
 * first value and an exact string message. On failure they name the first check that failed. field
 * and keys_of read tables and return nil or nothing for non-tables.
 */
#pragma once
// Readable checks on what a native function replied.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/ue4ss/lua_value.hpp"

namespace testsupport {

using standin::LuaValue;
using Reply = std::vector<LuaValue>;

inline testing::AssertionResult is_refusal(const Reply& reply, LuaValue::Kind first, const std::string& message) {
    if (reply.size() != 2) return testing::AssertionFailure() << "expected 2 values, got " << reply.size();
    // For Boolean the first value must also be false, so a true flag followed by the right message
    // still fails; for Nil only the kind is checked.
    if (reply[0].kind != first || (first == LuaValue::Kind::Boolean && reply[0].boolean)) {
        return testing::AssertionFailure() << "first value has the wrong kind";
    }
    if (reply[1].kind != LuaValue::Kind::String) return testing::AssertionFailure() << "message is not a string";
    if (reply[1].string != message) return testing::AssertionFailure() << "message is \"" << reply[1].string << "\"";
    return testing::AssertionSuccess();
}

inline testing::AssertionResult is_nil_refusal(const Reply& reply, const std::string& message) {
    return is_refusal(reply, LuaValue::Kind::Nil, message);
}

inline testing::AssertionResult is_false_refusal(const Reply& reply, const std::string& message) {
    return is_refusal(reply, LuaValue::Kind::Boolean, message);
}

inline const LuaValue& field(const LuaValue& table, const std::string& key) {
    // The shared static nil lets field return a reference both for a missing key and for a value
    // that is not a table.
    static const LuaValue nil;
    if (table.kind != LuaValue::Kind::Table) return nil;
    const LuaValue* value = table.table->find(key);
    return value ? *value : nil;
}

// The keys of a table in the order they were added.
inline std::vector<std::string> keys_of(const LuaValue& table) {
    std::vector<std::string> keys;
    if (table.kind != LuaValue::Kind::Table) return keys;
    for (const auto& [key, value] : table.table->fields) keys.push_back(key.string);
    return keys;
}

}  // namespace testsupport
