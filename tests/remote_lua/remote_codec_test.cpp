// The text form of values and messages that the loader stand-in exchanges with a real Lua
// interpreter.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "standin/ue4ss/remote_lua.hpp"

namespace {

using standin::LuaValue;
using standin::RemoteMessage;

// Fields are set in the listed order, and the encoded lines below expect them back in that order.
LuaValue table_of(std::initializer_list<std::pair<LuaValue, LuaValue>> fields) {
    LuaValue table = LuaValue::new_table(0, 0);
    for (const auto& [key, value] : fields) table.table->set(key, value);
    return table;
}

// Tables compare by identity; messages compare by content.
bool same_value(const LuaValue& a, const LuaValue& b) {
    if (a.kind != b.kind) return false;
    if (a.kind != LuaValue::Kind::Table) return a == b;
    // Fields are compared pairwise by position, so tables holding the same fields in a different
    // order count as different.
    if (a.table->fields.size() != b.table->fields.size()) return false;
    for (size_t i = 0; i < a.table->fields.size(); ++i) {
        if (!same_value(a.table->fields[i].first, b.table->fields[i].first)) return false;
        if (!same_value(a.table->fields[i].second, b.table->fields[i].second)) return false;
    }
    return true;
}

struct RoundTrip {
    const char* name;
    LuaValue value;
    const char* line;  // the encoded message "v <value>"
};

class ValueRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(ValueRoundTrip, EncodesToItsLineAndParsesBack) {
    const RoundTrip& c = GetParam();
    // Each case is checked both ways: formatting must give exactly the line, and parsing the line
    // must give verb v and one equal value.
    EXPECT_EQ(standin::format_remote_message("v", {c.value}), c.line);
    RemoteMessage parsed;
    ASSERT_TRUE(standin::parse_remote_message(c.line, parsed));
    EXPECT_EQ(parsed.verb, "v");
    ASSERT_EQ(parsed.values.size(), 1u);
    EXPECT_TRUE(same_value(parsed.values[0], c.value));
}

// The forms seen here are n, t and f; i followed by a decimal integer; s followed by text in which
// space, CR, LF, percent and bytes 0x7F and above become %XX; and tables as { key value ... } with
// single spaces between tokens.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueRoundTrip,
    testing::Values(
        RoundTrip{"Nil", LuaValue::nil(), "v n"}, RoundTrip{"True", LuaValue::of(true), "v t"},
        RoundTrip{"False", LuaValue::of(false), "v f"}, RoundTrip{"Zero", LuaValue::of(0), "v i0"},
        RoundTrip{"Smallest", LuaValue::of(std::numeric_limits<int64_t>::min()), "v i-9223372036854775808"},
        RoundTrip{"Largest", LuaValue::of(std::numeric_limits<int64_t>::max()), "v i9223372036854775807"},
        RoundTrip{"EmptyText", LuaValue::of(""), "v s"},
        RoundTrip{"TextWithSpaceAndLineFeeds", LuaValue::of("a b\nc\r\n"), "v sa%20b%0Ac%0D%0A"},
        RoundTrip{"PercentAndHighBytes", LuaValue::of("100%\xC3\xA9\x7F"), "v s100%25%C3%A9%7F"},
        RoundTrip{"PunctuationStaysPlain", LuaValue::of("*:1.5:{}"), "v s*:1.5:{}"},
        RoundTrip{"Table", table_of({{LuaValue::of("schema"), LuaValue::of(1)}, {LuaValue::of(2), LuaValue::of(true)}}),
                  "v { sschema i1 i2 t }"},
        RoundTrip{"NestedTable",
                  table_of({{LuaValue::of("categories"), table_of({{LuaValue::of("ammo"), LuaValue::of(false)}})}}),
                  "v { scategories { sammo f } }"},
        RoundTrip{"EmptyTable", LuaValue::new_table(0, 0), "v { }"}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

TEST(RemoteMessage, ValuesKeepTheirCountAndOrderIncludingNils) {
    const std::vector<LuaValue> values{LuaValue::nil(), LuaValue::of("Solaris"), LuaValue::nil()};
    const std::string line = standin::format_remote_message("return", values);
    // Each nil keeps its place as n, so three values go out and three come back.
    EXPECT_EQ(line, "return n sSolaris n");
    RemoteMessage parsed;
    ASSERT_TRUE(standin::parse_remote_message(line, parsed));
    ASSERT_EQ(parsed.values.size(), 3u);
    EXPECT_TRUE(parsed.values[0].is_nil());
    EXPECT_EQ(parsed.values[1], LuaValue::of("Solaris"));
    EXPECT_TRUE(parsed.values[2].is_nil());
}

TEST(RemoteMessage, AnUnmodelledValueIsNeitherIntegerNorString) {
    // A function value has no text form and is written as o; parsing o gives back a function value
    // holding null.
    EXPECT_EQ(standin::format_remote_message("call", {LuaValue::of(static_cast<RC::LuaMadeSimple::Lua::LuaFunction>(
                                                          nullptr))}),
              "call o");
    RemoteMessage parsed;
    ASSERT_TRUE(standin::parse_remote_message("call sF o", parsed));
    ASSERT_EQ(parsed.values.size(), 2u);
    EXPECT_EQ(parsed.values[1].kind, LuaValue::Kind::Function);
    EXPECT_EQ(parsed.values[1].function, nullptr);
}

// For depth 2 this builds "v { i1 { i1 i1 } }", where each table maps 1 to the next table and the
// innermost maps 1 to 1.
std::string nested_tables(int depth) {
    std::string line = "v";
    for (int i = 0; i < depth; ++i) line += " { i1";
    line += " i1";
    for (int i = 0; i < depth; ++i) line += " }";
    return line;
}

class MalformedLine : public testing::TestWithParam<std::string> {};

TEST_P(MalformedLine, IsRefused) {
    RemoteMessage parsed;
    EXPECT_FALSE(standin::parse_remote_message(GetParam(), parsed));
}

// Refused lines: empty or blank lines; an uppercase verb; doubled, trailing or tab separators;
// integers that are empty, a bare minus, have trailing letters or exceed int64; short or non-hex
// escapes; an unknown tag; unbalanced braces; a nil key; a key without a value; and one level of
// nesting too many.
INSTANTIATE_TEST_SUITE_P(Lines, MalformedLine,
                         testing::Values("", " ", "Call sF", "call  sF", "call sF ", "call sF\t", "v i", "v i-",
                                         "v i12a", "v i9223372036854775808", "v s%4", "v s%G0", "v s%", "v x",
                                         "v {", "v { i1", "v { n i1 }", "v { i1 }", "v }", "v { i1 i2 } }",
                                         nested_tables(standin::kRemoteTableDepthLimit + 1)));

TEST(RemoteMessage, NestingUpToTheLimitIsAccepted) {
    RemoteMessage parsed;
    // Exactly kRemoteTableDepthLimit tables, counting the outermost, still parse.
    EXPECT_TRUE(standin::parse_remote_message(nested_tables(standin::kRemoteTableDepthLimit), parsed));
}

}  // namespace
