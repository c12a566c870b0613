// Text form of values and messages exchanged with the remote Lua interpreter.
#include <charconv>

#include "standin/ue4ss/remote_lua.hpp"

namespace standin {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bytes kept as they are: printable ASCII except space and '%', so an encoded string never
// contains the token separator.
bool is_plain_byte(unsigned char c) { return c >= 0x21 && c <= 0x7E && c != '%'; }

// Accepts either case, though encode_remote_text writes only uppercase digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Walks one line; m_pos is where the next unread token starts.
class TokenReader {
public:
    explicit TokenReader(std::string_view text) : m_text(text) {}

    bool at_end() const { return m_pos >= m_text.size(); }

    // Tokens are separated by exactly one space; an empty token is malformed.
    bool next(std::string_view& token) {
        if (at_end()) return false;
        const size_t end = m_text.find(' ', m_pos);
        const size_t stop = end == std::string_view::npos ? m_text.size() : end;
        token = m_text.substr(m_pos, stop - m_pos);
        m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
        // A space at the very end would leave an empty last token, so it fails here even though a
        // token was read: "set i1 " fails after yielding "i1".
        if (end != std::string_view::npos && m_pos == m_text.size()) return false;  // trailing space
        return !token.empty();
    }

    bool value(LuaValue& out, int depth) {
        std::string_view token;
        if (!next(token)) return false;
        return value_from(token, out, depth);
    }

private:
    // next never yields an empty token, so front() is safe. Single-letter kinds are compared
    // whole, so "nx" or "tt" fail, while 'i' and 's' take the rest of the token as their payload.
    bool value_from(std::string_view token, LuaValue& out, int depth) {
        const char kind = token.front();
        const std::string_view rest = token.substr(1);
        if (token == "n") {
            out = LuaValue::nil();
            return true;
        }
        if (token == "t" || token == "f") {
            out = LuaValue::of(token == "t");
            return true;
        }
        if (kind == 'i') {
            int64_t number = 0;
            const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
            // Rejects a bare "i", an out-of-range number and trailing characters such as "i12x";
            // from_chars takes a leading minus, so "i-5" gives -5.
            if (rest.empty() || error != std::errc() || end != rest.data() + rest.size()) return false;
            out = LuaValue::of(number);
            return true;
        }
        if (kind == 's') {
            std::string text;
            if (!decode_remote_text(rest, text)) return false;
            out = LuaValue::of(std::move(text));
            return true;
        }
        if (token == "o") {
            // Stands for a value the stand-in does not model; a native function sees neither an
            // integer nor a string there, as it would for a float or a function in real Lua.
            out = LuaValue{};
            out.kind = LuaValue::Kind::Function;
            return true;
        }
        if (token == "{") return table(out, depth + 1);
        return false;
    }

    bool table(LuaValue& out, int depth) {
        // depth is already one more than the enclosing value's, so a top-level table parses at
        // depth 1 and nesting past kRemoteTableDepthLimit levels fails.
        if (depth > kRemoteTableDepthLimit) return false;
        out = LuaValue::new_table(0, 0);
        for (;;) {
            std::string_view token;
            if (!next(token)) return false;
            if (token == "}") return true;
            LuaValue key;
            LuaValue value;
            // The key comes from the token already read and may be any value but nil; a "}" where
            // a value belongs fails, since value_from does not accept it.
            if (!value_from(token, key, depth) || key.is_nil() || !this->value(value, depth)) return false;
            out.table->set(key, value);
        }
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

// Each value is preceded by one space to match the tokenizer. A table at depth
// kRemoteTableDepthLimit or deeper is written as "o", so encoded nesting never exceeds what the
// reader accepts; a null table and a function also become "o", which reads back as a function.
void append_value(std::string& line, const LuaValue& value, int depth) {
    line += ' ';
    switch (value.kind) {
        case LuaValue::Kind::Nil: line += 'n'; return;
        case LuaValue::Kind::Boolean: line += value.boolean ? 't' : 'f'; return;
        case LuaValue::Kind::Integer: line += 'i' + std::to_string(value.integer); return;
        case LuaValue::Kind::String: line += 's' + encode_remote_text(value.string); return;
        case LuaValue::Kind::Table:
            if (!value.table || depth >= kRemoteTableDepthLimit) break;
            line += '{';
            for (const auto& [key, field] : value.table->fields) {
                append_value(line, key, depth + 1);
                append_value(line, field, depth + 1);
            }
            line += " }";
            return;
        case LuaValue::Kind::Function: break;
    }
    line += 'o';
}

}  // namespace

// Escapes other bytes as '%' and two uppercase hex digits: "a b" becomes "a%20b".
std::string encode_remote_text(std::string_view text) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_plain_byte(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0xF];
        }
    }
    return encoded;
}

// Fails on a byte the encoder would have escaped or a '%' without two hex digits after it, as in
// "%4" or "%G0"; text is cleared first and on failure holds what was decoded so far.
bool decode_remote_text(std::string_view encoded, std::string& text) {
    text.clear();
    text.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            if (!is_plain_byte(static_cast<unsigned char>(encoded[i]))) return false;
            text += encoded[i];
            continue;
        }
        const int high = i + 1 < encoded.size() ? hex_value(encoded[i + 1]) : -1;
        const int low = i + 2 < encoded.size() ? hex_value(encoded[i + 2]) : -1;
        if (high < 0 || low < 0) return false;
        text += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

void append_remote_value(std::string& line, const LuaValue& value) { append_value(line, value, 0); }

// Verb "set" with integer 5 and string "x" gives "set i5 sx".
std::string format_remote_message(std::string_view verb, const std::vector<LuaValue>& values) {
    std::string line(verb);
    for (const LuaValue& value : values) append_remote_value(line, value);
    return line;
}

// out is reset first, so a failed parse leaves no stale values. The verb must be nonempty
// lowercase letters; an empty line fails.
bool parse_remote_message(std::string_view line, RemoteMessage& out) {
    out = RemoteMessage{};
    TokenReader reader(line);
    std::string_view verb;
    if (!reader.next(verb)) return false;
    for (const char c : verb) {
        if (c < 'a' || c > 'z') return false;
    }
    out.verb.assign(verb);
    // Each remaining token begins one value; a line with only a verb gives no values.
    while (!reader.at_end()) {
        LuaValue value;
        if (!reader.value(value, 0)) return false;
        out.values.push_back(std::move(value));
    }
    return true;
}

}  // namespace standin
