// Lines, identifier text and the three number forms.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "config/text_rules.hpp"

namespace {

// Copies each view into a std::string, since the views point into text.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    LineReader reader(text);
    std::string_view line;
    while (reader.next(line)) lines.emplace_back(line);
    return lines;
}

struct LinesCase {
    const char* text;
    std::vector<std::string> lines;
};

// The cases show that only one final line feed is dropped ("a\n\n" gives "a" and ""), a carriage
// return stays in its line and spaces are kept.
TEST(LineReader, SplitsAtEachLineFeedAndIgnoresOnlyAFinalOne) {
    const LinesCase cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"\n", {""}},
        {"\na", {"", "a"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a\r", "b\r"}},
        {" a \n", {" a "}},
    };
    for (const LinesCase& c : cases) EXPECT_EQ(lines_of(c.text), c.lines) << '"' << c.text << '"';
}

// Accepted text is 1 to 128 ASCII letters, digits or underscores.
TEST(IdentifierText, OneTo128DigitsLettersOrUnderscores) {
    EXPECT_TRUE(is_identifier_text("a"));
    EXPECT_TRUE(is_identifier_text("_"));
    EXPECT_TRUE(is_identifier_text("Az09_zA"));
    EXPECT_TRUE(is_identifier_text(std::string(128, 'x')));
    EXPECT_FALSE(is_identifier_text(std::string(129, 'x')));
    EXPECT_FALSE(is_identifier_text(""));
    // Bytes above 0x7F are refused, so UTF-8 letters such as the accented one never pass.
    for (const char* bad : {"a-b", "a b", "a:b", "a.b", "a\r", "*", "caf\xc3\xa9", "\x80"}) {
        EXPECT_FALSE(is_identifier_text(bad)) << bad;
    }
    // Built with an explicit length of 3 so the NUL lies inside the text; a check that stopped at
    // NUL would see only "a".
    EXPECT_FALSE(is_identifier_text(std::string("a\0b", 3)));
}

TEST(DigitAndDecimalText, OnlyDigitsAndForDecimalsPoints) {
    // In these calls the bounds run from 1 to 10 digits: ten nines pass, eleven fail and the empty
    // text fails.
    EXPECT_TRUE(is_digit_text("0", 1, 10));
    EXPECT_TRUE(is_digit_text("9999999999", 1, 10));
    EXPECT_FALSE(is_digit_text("99999999999", 1, 10));
    EXPECT_FALSE(is_digit_text("", 1, 10));
    // Signs, spaces, points, exponents and hex prefixes are all refused; only the digits 0 to 9
    // count.
    for (const char* bad : {"+1", "-1", " 1", "1 ", "1.0", "1e3", "0x1"}) EXPECT_FALSE(is_digit_text(bad, 1, 10)) << bad;

    // Decimal text is up to 32 digits and points in any arrangement, so "." and "1.2.3" pass here
    // even though conversion reads less of them.
    EXPECT_TRUE(is_decimal_text("."));
    EXPECT_TRUE(is_decimal_text("1.2.3"));
    EXPECT_TRUE(is_decimal_text(std::string(32, '9')));
    EXPECT_FALSE(is_decimal_text(std::string(33, '9')));
    EXPECT_FALSE(is_decimal_text(""));
    for (const char* bad : {"1e3", "-1", "+1", "inf", "nan", "1,5", "0x1p3", " 1"}) EXPECT_FALSE(is_decimal_text(bad)) << bad;
}

struct WholeCase {
    const char* text;
    Conversion status;
    int64_t value;
};

// 2147483648 and ten nines convert into the int64_t value although they exceed the int32_t range;
// the price check later reports them as outside the limit.
TEST(WholeNumbers, ConvertBase10WithoutOverflowForTenDigits) {
    const WholeCase cases[] = {
        {"0", Conversion::Converted, 0},
        {"00001", Conversion::Converted, 1},
        {"2147483647", Conversion::Converted, 2147483647},
        {"2147483648", Conversion::Converted, 2147483648},
        {"9999999999", Conversion::Converted, 9999999999},
        {"", Conversion::NoDigits, 0},
    };
    for (const WholeCase& c : cases) {
        const WholeNumber number = convert_whole_number(c.text);
        EXPECT_EQ(number.status, c.status) << c.text;
        // The value is only compared when the status is Converted.
        if (c.status != Conversion::Converted) continue;
        EXPECT_EQ(number.value, c.value) << c.text;
    }
    // Twenty digits no longer fit, so the status is OutOfRange instead of a wrapped value.
    EXPECT_EQ(convert_whole_number("99999999999999999999").status, Conversion::OutOfRange);
}

TEST(ShortWholeNumbers, ConvertOneOrTwoDigits) {
    EXPECT_EQ(convert_short_whole_number("07").value, 7);
    EXPECT_EQ(convert_short_whole_number("63").value, 63);
    EXPECT_EQ(convert_short_whole_number("00").value, 0);
    EXPECT_EQ(convert_short_whole_number("").status, Conversion::NoDigits);
    // A ten-digit text is OutOfRange for the short form, whose value here is at most two digits.
    EXPECT_EQ(convert_short_whole_number("2147483648").status, Conversion::OutOfRange);
}

struct DecimalCase {
    const char* text;
    Conversion status;
    double value;
    size_t consumed;
};

// Conversion reads from the start and stops at the first character it cannot use: "1.2.3" reads
// "1.2", so consumed is 3; "." and ".." have no digit and give NoDigits.
TEST(Decimals, ConvertFromTheStartAndReportWhatTheyConsumed) {
    const DecimalCase cases[] = {
        {"1", Conversion::Converted, 1.0, 1},
        {"1.", Conversion::Converted, 1.0, 2},
        {".5", Conversion::Converted, 0.5, 2},
        {"000.25", Conversion::Converted, 0.25, 6},
        {"1.2.3", Conversion::Converted, 1.2, 3},
        {"0.000001", Conversion::Converted, 0.000001, 8},
        {"0.0000001", Conversion::Converted, 0.0000001, 9},
        {"1000000000", Conversion::Converted, 1e9, 10},
        {"00000000000000000000000000000001", Conversion::Converted, 1.0, 32},
        {".", Conversion::NoDigits, 0.0, 0},
        {"..", Conversion::NoDigits, 0.0, 0},
    };
    for (const DecimalCase& c : cases) {
        const Decimal number = convert_decimal(c.text);
        EXPECT_EQ(number.status, c.status) << c.text;
        if (c.status != Conversion::Converted) continue;
        // Exact equality on doubles: the conversion must round each text to the same double as the
        // matching C++ literal.
        EXPECT_EQ(number.value, c.value) << c.text;
        EXPECT_EQ(number.consumed, c.consumed) << c.text;
    }
}

TEST(Decimals, APointStaysThePointWhateverTheProcessLocale) {
    // This locale writes a decimal comma; the skip covers systems where it is not installed.
    const char* german = std::setlocale(LC_NUMERIC, "German_Germany.1252");
    if (!german) GTEST_SKIP() << "no locale with a decimal comma available";
    const Decimal number = convert_decimal("1.5");
    // The C locale is put back before the checks, so later tests run under it whatever the result.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(number.value, 1.5);
    EXPECT_EQ(number.consumed, 3u);
}

}  // namespace
