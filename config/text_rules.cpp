/*
 * Checks the character form of configuration fields, walks a text one line at a time, and converts
 * digit and decimal fields with std::from_chars. The conversions report a Conversion status
 * instead of failing, so each caller chooses its own refusal. The decimal conversion also reports
 * how many characters it used, which lets a caller refuse a field holding more than one number.
 */
#include "config/text_rules.hpp"

#include <charconv>
#include <system_error>

bool has_only_identifier_units(std::string_view text) {
    for (const char c : text) {
        if (!is_identifier_unit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool is_identifier_text(std::string_view text) {
    return !text.empty() && text.size() <= kMaxIdentifierLength && has_only_identifier_units(text);
}

bool is_digit_text(std::string_view text, size_t minLength, size_t maxLength) {
    if (text.size() < minLength || text.size() > maxLength) return false;
    for (const char c : text) {
        // A byte above 127 is negative where char is signed and large where it is unsigned; either
        // way it falls outside '0' to '9'.
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool is_decimal_text(std::string_view text) {
    if (text.empty() || text.size() > 32) return false;
    for (const char c : text) {
        // Only the characters are tested here: "1.2.3" and "." both pass, leaving the conversion
        // to reject or cut them.
        if ((c < '0' || c > '9') && c != '.') return false;
    }
    return true;
}

bool LineReader::next(std::string_view& line) {
    if (m_position >= m_text.size()) return false;
    const size_t end = m_text.find('\n', m_position);
    if (end == std::string_view::npos) {
        line = m_text.substr(m_position);
        m_position = m_text.size();
    } else {
        line = m_text.substr(m_position, end - m_position);
        // When the line feed is the text's last byte, m_position reaches the size, so the next
        // call returns false and no empty line follows.
        m_position = end + 1;
    }
    return true;
}

namespace {

Conversion status_of(std::errc error) {
    if (error == std::errc{}) return Conversion::Converted;
    return error == std::errc::result_out_of_range ? Conversion::OutOfRange : Conversion::NoDigits;
}

template <class Integer>
Conversion convert_integer(std::string_view digits, Integer& value) {
    const char* end = digits.data() + digits.size();
    const std::from_chars_result result = std::from_chars(digits.data(), end, value, 10);
    const Conversion status = status_of(result.ec);
    // Trailing characters cannot reach here after the digit test; treat them as no number at all.
    if (status == Conversion::Converted && result.ptr != end) return Conversion::NoDigits;
    return status;
}

}  // namespace

WholeNumber convert_whole_number(std::string_view digits) {
    WholeNumber number{Conversion::NoDigits, 0};
    number.status = convert_integer(digits, number.value);
    return number;
}

ShortWholeNumber convert_short_whole_number(std::string_view digits) {
    ShortWholeNumber number{Conversion::NoDigits, 0};
    number.status = convert_integer(digits, number.value);
    return number;
}

Decimal convert_decimal(std::string_view text) {
    Decimal number{Conversion::NoDigits, 0.0, 0};
    const std::from_chars_result result =
        std::from_chars(text.data(), text.data() + text.size(), number.value, std::chars_format::fixed);
    number.status = status_of(result.ec);
    if (number.status == Conversion::Converted) number.consumed = static_cast<size_t>(result.ptr - text.data());
    return number;
}
