#pragma once
// The forms a configuration text may take: lines, identifier text and the three number fields.
// Every conversion is locale-independent, so a host that changes the process locale cannot make
// "1.5" mean something else.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr size_t kMaxConfigurationTextBytes = 0x200000;
constexpr size_t kMaxIdentifierLength = 128;

// One entry per byte value; rows of up to 2 MiB are tested character by character.
inline constexpr auto kIdentifierBytes = [] {
    std::array<bool, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
    table['_'] = true;
    return table;
}();

// Judged on the whole unit, so no UTF-16 unit outside ASCII passes.
constexpr bool is_identifier_unit(uint32_t unit) { return unit < kIdentifierBytes.size() && kIdentifierBytes[unit]; }

// Every character is a digit, an ASCII letter or '_' (the length is the caller's rule).
bool has_only_identifier_units(std::string_view text);
// 1 to 128 characters of the identifier set.
bool is_identifier_text(std::string_view text);
// minLength to maxLength characters, all ASCII digits.
bool is_digit_text(std::string_view text, size_t minLength, size_t maxLength);
// 1 to 32 characters, each an ASCII digit or '.'.
bool is_decimal_text(std::string_view text);

// Walks a text line by line. Lines end at a single line feed; a line feed at the very end of the
// text closes the last line and opens none, so "a\n" is one line and "a\n\n" is two, the second
// empty. Nothing is trimmed: a carriage return stays part of its line.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}
    // False once the text is used up.
    bool next(std::string_view& line);

private:
    std::string_view m_text;
    size_t m_position = 0;
};

// Why a conversion produced no value: no digit to convert, or a value the type cannot hold.
enum class Conversion : uint8_t { Converted, NoDigits, OutOfRange };

struct WholeNumber {
    Conversion status;
    int64_t value;
};
struct ShortWholeNumber {
    Conversion status;
    int32_t value;
};
struct Decimal {
    Conversion status;
    double value;
    size_t consumed;  // characters that formed the number; less than the field when it stopped early
};

// Base 10, signed 64 bits, from the start of the field, which must be consumed whole.
WholeNumber convert_whole_number(std::string_view digits);
// Base 10, signed 32 bits, as above.
ShortWholeNumber convert_short_whole_number(std::string_view digits);
// Decimal with '.' as the point, from the start of the field; reports how much it consumed.
Decimal convert_decimal(std::string_view text);
