// Lua texts as the pinned loader hands them over (a view that ends at the first NUL, its value
// removed, collectable at the next allocation) and the module's whole copy of them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "lua_bridge/call_conventions.hpp"
#include "lua_bridge/lua_text.hpp"
#include "standin/ue4ss/standin.hpp"
#include "tests/support/lua_reply.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

class LuaTexts : public testing::Test {
protected:
    void TearDown() override { standin::delete_lua_state(state); }
    Reply call(Lua::LuaFunction function, const std::vector<LuaValue>& arguments) {
        return standin::call_function(state, LuaValue::of(function), arguments);
    }
    lua_State* state = standin::new_lua_state();
};

// Returns true when the page holding address is not committed or is no-access; a failed
// VirtualQuery also counts as inaccessible. The tests use this to see that a removed text has been
// collected.
bool is_inaccessible(const void* address) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(address, &region, sizeof region) == 0) return true;
    return region.State != MEM_COMMIT || (region.Protect & PAGE_NOACCESS) != 0;
}

// Builds before, one NUL byte, then after; the NUL counts in the string's length.
std::string with_nul(const char* before, const std::string& after) { return std::string(before) + '\0' + after; }

// ---- The loader's wrapper, as the stand-in gives it ------------------------------------------

TEST_F(LuaTexts, TheLoadersViewEndsAtTheFirstNulAndTheValueLeavesTheStack) {
    static std::string s_view;
    static int32_t s_left;
    call(
        [](const Lua& lua) {
            // The argument is 22 bytes, but get_string(1) yields only the 13 before the NUL.
            s_view = std::string(lua.get_string(1));
            s_left = lua.get_stack_size();
            return 0;
        },
        {LuaValue::of(with_nul("Water_Flask:7", "anything"))});
    EXPECT_EQ(s_view, "Water_Flask:7");
    EXPECT_EQ(s_left, 0);
}

TEST_F(LuaTexts, ARemovedTextIsCollectedAtTheNextPushOrWhenTheCallReturns) {
    static const void* s_beforePush;
    static bool s_collectedByPush;
    static const void* s_afterCall;
    call(
        [](const Lua& lua) {
            // After one push, the first text's storage must be gone. The second get_string(1)
            // reads "second", which is now at position 1 because the first was removed. That
            // storage is checked only after call returns.
            s_beforePush = lua.get_string(1).data();
            lua.set_integer(1);
            s_collectedByPush = is_inaccessible(s_beforePush);
            s_afterCall = lua.get_string(1).data();
            return 0;
        },
        {LuaValue::of("first"), LuaValue::of("second")});
    EXPECT_TRUE(s_collectedByPush);
    EXPECT_TRUE(is_inaccessible(s_afterCall));
}

TEST_F(LuaTexts, SetStringPushesEveryByteOfTheView) {
    const Reply reply = call(
        [](const Lua& lua) {
            // A three-byte view with a NUL in the middle goes in whole, unlike the view get_string
            // gives back.
            lua.set_string(std::string_view("a\0b", 3));
            return 1;
        },
        {});
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0], LuaValue::of(std::string("a\0b", 3)));
}

TEST_F(LuaTexts, FusePairSetsTheTableRightBelowTheKeyAndValue) {
    const Reply reply = call(
        [](const Lua& lua) {
            // After these pushes the stack holds outer, "inner", inner, "value", 5.
            // inner.fuse_pair stores value=5 in inner; outer.fuse_pair then stores inner under
            // "inner" in outer, leaving just outer to return.
            Lua::Table outer = lua.prepare_new_table(0, 1);
            lua.set_string("inner");
            Lua::Table inner = lua.prepare_new_table(0, 1);
            lua.set_string("value");
            lua.set_integer(5);
            inner.fuse_pair();
            outer.fuse_pair();
            return 1;
        },
        {});
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(field(field(reply[0], "inner"), "value"), LuaValue::of(5));
}

TEST_F(LuaTexts, AFailedChunkEmptiesTheStackAndThrows) {
    // This runs on the fixture's state directly, outside any call, so the stack holds only the two
    // values pushed here.
    const Lua lua(state);
    lua.set_integer(1);
    lua.set_string("kept until the error");
    EXPECT_THROW(lua.execute_string("this is not Lua"), std::runtime_error);
    EXPECT_EQ(lua.get_stack_size(), 0);
}

TEST_F(LuaTexts, AChunkEndsAtItsFirstNul) {
    const Lua lua(state);
    // All 16 bytes are passed, but only First=1 runs.
    lua.execute_string(std::string_view("First=1\0Second=2", 16));
    EXPECT_EQ(standin::get_global(state, "First"), LuaValue::of(1));
    EXPECT_TRUE(standin::get_global(state, "Second").is_nil());
}

// ---- The module's copy -----------------------------------------------------------------------

TEST_F(LuaTexts, ATextArgumentIsCopiedWholeWhateverItsLength) {
    static std::string s_copy;
    // The cases cover empty, plain, a NUL inside a short and a long string, a NUL first, and a
    // text one byte under kMaxLuaTextCopyBytes.
    const std::vector<std::string> texts = {
        "",
        "Water_Flask:7",
        with_nul("Water_Flask:7", "anything"),                     // short string
        with_nul(std::string(60, 'L').c_str(), "and after"),        // long string
        with_nul("", std::string(100, 'z')),                        // NUL first
        std::string(kMaxLuaTextCopyBytes - 1, 'm'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        call(
            [](const Lua& lua) {
                s_copy = read_arguments<1>(lua, {ArgumentType::String})[0].text;
                return 0;
            },
            {LuaValue::of(text)});
        EXPECT_EQ(s_copy, text);
    }
}

TEST_F(LuaTexts, ACopyStopsOneByteBeyondTheLargestText) {
    static size_t s_size;
    call(
        [](const Lua& lua) {
            s_size = read_arguments<1>(lua, {ArgumentType::String})[0].text.size();
            return 0;
        },
        {LuaValue::of(with_nul("x", std::string(kMaxLuaTextCopyBytes + 10, 'y')))});
    EXPECT_EQ(s_size, kMaxLuaTextCopyBytes);
}

TEST_F(LuaTexts, TheCopySurvivesTheCollectionOfItsSource) {
    static std::string s_copy;
    call(
        [](const Lua& lua) {
            s_copy = read_arguments<1>(lua, {ArgumentType::String})[0].text;
            // set_nil is a push, which collects the removed source, so the copy must not depend on
            // it.
            lua.set_nil();
            return 0;
        },
        {LuaValue::of(with_nul("Rifle:7", "tail"))});
    EXPECT_EQ(s_copy, with_nul("Rifle:7", "tail"));
}

// tag, shortLength and longLength are written into the 24 bytes before the text. A null contents
// means a long string whose bytes are NUL at 0 and at longLength. known and length are the
// expected answer.
struct HeaderCase {
    const char* label;
    unsigned char tag;
    unsigned char shortLength;
    size_t longLength;
    const char* contents;
    size_t contentsBytes;
    bool known;
    size_t length;
};

// A text whose bytes are not preceded by a consistent Lua string header has no known length.
TEST_F(LuaTexts, TheLengthComesOnlyFromAConsistentStringHeader) {
    const HeaderCase cases[] = {
        {"short", 0x04, 5, 0, "Rifle", 6, true, 5},
        {"short with a NUL", 0x04, 7, 0, "Ri\0fle7", 8, true, 7},
        {"long", 0x14, 0xFF, 41, nullptr, 0, true, 41},
        {"no string tag", 0x00, 5, 0, "Rifle", 6, false, 0},
        {"table tag", 0x05, 5, 0, "Rifle", 6, false, 0},
        {"short longer than the short limit", 0x04, 41, 0, nullptr, 0, false, 0},
        {"short shorter than the view", 0x04, 3, 0, "Rifle", 6, false, 0},
        {"long within the short limit", 0x14, 0xFF, 40, nullptr, 0, false, 0},
        {"no terminator at the length", 0x04, 7, 0, "Ri\0fle7x", 9, false, 0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The tag goes at byte 8, the short length at byte 11, a size_t long length at 16, and the
        // text at 24. The rest is filled with 'q', so no terminator appears by chance.
        std::vector<char> block(24 + 64, 'q');
        std::memset(block.data(), 0, 24);
        block[8] = static_cast<char>(c.tag);
        block[11] = static_cast<char>(c.shortLength);
        std::memcpy(block.data() + 16, &c.longLength, sizeof c.longLength);
        char* contents = block.data() + 24;
        if (c.contents) {
            std::memcpy(contents, c.contents, c.contentsBytes);
        } else {
            // For the long cases the view is empty, because contents[0] is NUL, so the length can
            // come only from the header. The NUL at longLength is its terminator.
            contents[c.longLength] = '\0';
            contents[0] = '\0';
        }
        const auto length = lua_text_length(std::string_view(contents));
        EXPECT_EQ(length.has_value(), c.known);
        // Checking the optional first keeps *length from being read when a known case wrongly came
        // back empty.
        if (c.known && length) {
            EXPECT_EQ(*length, c.length);
        }
    }
}

}  // namespace
