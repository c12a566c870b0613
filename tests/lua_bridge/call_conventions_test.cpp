// The shared argument and reply conventions, against the loader's remove-on-read getters.
#include <gtest/gtest.h>

#include <stdexcept>

#include "lua_bridge/call_conventions.hpp"
#include "standin/ue4ss/standin.hpp"
#include "tests/support/lua_reply.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

LuaValue g_probe;

class CallConventions : public testing::Test {
protected:
    void TearDown() override { standin::delete_lua_state(state); }
    Reply call(Lua::LuaFunction function, const std::vector<LuaValue>& arguments) {
        return standin::call_function(state, LuaValue::of(function), arguments);
    }
    lua_State* state = standin::new_lua_state();
};

struct MatchCase {
    std::vector<LuaValue> arguments;
    bool expected;
};

TEST_F(CallConventions, ArgumentsMatchOnlyTheExactCountAndTypes) {
    // The callbacks capture nothing, so each passes its result out through this static.
    static bool s_matched;
    // Only the first case, integer, string, integer, matches. The others add or drop one argument,
    // or change one type: a numeric string first, a number second, or nil or a boolean last.
    const MatchCase cases[] = {
        {{LuaValue::of(1), LuaValue::of("t"), LuaValue::of(2)}, true},
        {{LuaValue::of(1), LuaValue::of("t")}, false},
        {{LuaValue::of(1), LuaValue::of("t"), LuaValue::of(2), LuaValue::of(3)}, false},
        {{LuaValue::of("1"), LuaValue::of("t"), LuaValue::of(2)}, false},
        {{LuaValue::of(1), LuaValue::of(7), LuaValue::of(2)}, false},
        {{LuaValue::of(1), LuaValue::of("t"), LuaValue::nil()}, false},
        {{LuaValue::of(1), LuaValue::of("t"), LuaValue::of(true)}, false},
    };
    for (const MatchCase& c : cases) {
        call(
            [](const Lua& lua) {
                s_matched = arguments_match(lua, {ArgumentType::Integer, ArgumentType::String, ArgumentType::Integer});
                return 0;
            },
            c.arguments);
        EXPECT_EQ(s_matched, c.expected);
    }
}

TEST_F(CallConventions, ArgumentsReadInPositionDespiteRemovingGetters) {
    const Reply reply = call(
        [](const Lua& lua) {
            constexpr std::array types{ArgumentType::Integer, ArgumentType::String, ArgumentType::Integer};
            const auto args = read_arguments(lua, types);
            // Pushing the values back in the order read gives the same reply only if args[0],
            // args[1] and args[2] came from positions 1, 2 and 3.
            lua.set_integer(args[0].integer);
            lua.set_string(args[1].text);
            lua.set_integer(args[2].integer);
            return 3;
        },
        {LuaValue::of(-5), LuaValue::of("Template_1"), LuaValue::of(4)});
    EXPECT_EQ(reply, (Reply{LuaValue::of(-5), LuaValue::of("Template_1"), LuaValue::of(4)}));
}

TEST_F(CallConventions, AnExceptionBecomesTheFixedFailureReply) {
    const Reply reply = call(
        [](const Lua& lua) {
            // reply_guarded runs the body, and on an exception replies with false and the fixed
            // text instead. The check shows the 99 already pushed is not in the reply.
            return reply_guarded(lua, RefusalValue::False, "fixed failure", [&]() -> int {
                lua.set_integer(99);  // a half-built reply must not leak through
                throw std::runtime_error("boom");
            });
        },
        {});
    EXPECT_TRUE(is_false_refusal(reply, "fixed failure"));
}

TEST_F(CallConventions, StandardAndOtherExceptionsCanHaveDifferentTexts) {
    const Reply standard = call(
        [](const Lua& lua) {
            // The first text answers std::exception types such as out_of_range. The second answers
            // anything else thrown, such as the int 7 below.
            return reply_guarded(lua, RefusalValue::Nil, "standard", "other",
                                 []() -> int { throw std::out_of_range("x"); });
        },
        {});
    const Reply other = call(
        [](const Lua& lua) { return reply_guarded(lua, RefusalValue::Nil, "standard", "other", []() -> int { throw 7; }); },
        {});
    EXPECT_TRUE(is_nil_refusal(standard, "standard"));
    EXPECT_TRUE(is_nil_refusal(other, "other"));
}

}  // namespace
