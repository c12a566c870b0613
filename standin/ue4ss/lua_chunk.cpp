// A deliberately small Lua subset: assignments to globals of nil, booleans, integers, short
// strings, other globals and table constructors. Anything else is a syntax error, thrown as the
// real wrapper throws on a failed chunk.
#include <cctype>
#include <stdexcept>
#include <map>
#include <string>

#include "standin/ue4ss/lua_state.hpp"

namespace standin {
namespace {

// Parses and executes a chunk in a single pass, writing each statement's value into the globals
// map it was given as soon as the statement is read. m_pos is the cursor into the text, and every
// error reports it as a 0-based byte offset.
class ChunkParser {
public:
    ChunkParser(std::map<std::string, LuaValue>& globals, std::string_view text)
        : m_globals(globals), m_text(text) {}

    // Each statement is a name, '=', an expression and an optional ';'. Empty or all-space text
    // runs no statement.
    void run() {
        skip_space();
        while (m_pos < m_text.size()) {
            const std::string name = identifier();
            expect('=');
            LuaValue value = expression();
            m_globals[name] = value;
            // Storing and then erasing keeps a nil-valued global out of the map, so `a = b` with b
            // unset removes a.
            if (value.is_nil()) m_globals.erase(name);
            skip_space();
            if (peek() == ';') {
                ++m_pos;
                skip_space();
            }
        }
    }

private:
    // For example, "x = @" fails at offset 4 with "unexpected symbol".
    [[noreturn]] void fail(const char* what) const {
        throw std::runtime_error("[string \"chunk\"]:" + std::to_string(m_pos) + ": " + what);
    }

    // Returns '\0' past the end, so every check at the end of the text fails without reading out
    // of bounds.
    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }

    void skip_space() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
    }

    void expect(char c) {
        skip_space();
        if (peek() != c) fail("unexpected symbol");
        ++m_pos;
    }

    static bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    static bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    std::string identifier() {
        skip_space();
        if (!is_name_start(peek())) fail("name expected");
        const size_t start = m_pos;
        while (is_name_char(peek())) ++m_pos;
        return std::string(m_text.substr(start, m_pos - start));
    }

    // The first character chooses the form. A name other than nil, true or false reads the current
    // global. A table read this way shares its LuaTable with the global it came from.
    LuaValue expression() {
        skip_space();
        const char c = peek();
        if (c == '{') return table();
        if (c == '"' || c == '\'') return string_literal();
        // A leading '-' always goes to integer(), so "-x" fails with "malformed number" rather
        // than negating a global.
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') return integer();
        if (!is_name_start(c)) fail("unexpected symbol");
        const std::string name = identifier();
        if (name == "nil") return LuaValue::nil();
        if (name == "true") return LuaValue::of(true);
        if (name == "false") return LuaValue::of(false);
        const auto it = m_globals.find(name);
        return it == m_globals.end() ? LuaValue::nil() : it->second;
    }

    // Reads decimal digits only, with no fraction, exponent or hex. For "1.5" it reads 1, and the
    // statement loop then fails on '.' with "name expected".
    LuaValue integer() {
        const size_t start = m_pos;
        if (peek() == '-') ++m_pos;
        if (!std::isdigit(static_cast<unsigned char>(peek()))) fail("malformed number");
        while (std::isdigit(static_cast<unsigned char>(peek()))) ++m_pos;
        // stoll throws out_of_range past the int64 range, so "9223372036854775808" becomes
        // "malformed number".
        try {
            return LuaValue::of(static_cast<int64_t>(std::stoll(std::string(m_text.substr(start, m_pos - start)))));
        } catch (const std::exception&) {
            fail("malformed number");
        }
    }

    // There are no escape sequences, so a backslash is kept as it stands. A string ends at its own
    // quote kind and may not cross a newline or run to the end of the text.
    LuaValue string_literal() {
        const char quote = peek();
        ++m_pos;
        const size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != quote && m_text[m_pos] != '\n') ++m_pos;
        if (peek() != quote) fail("unfinished string");
        std::string text(m_text.substr(start, m_pos - start));
        ++m_pos;
        return LuaValue::of(std::move(text));
    }

    // Positional entries are numbered from 1 and named entries are keyed by the name as a string.
    // `{1, x = 2, 3}` gives 1→1, "x"→2, 2→3. ',' and ';' both separate entries, and a trailing
    // separator is allowed.
    LuaValue table() {
        expect('{');
        LuaValue result = LuaValue::new_table(0, 0);
        int64_t nextIndex = 1;
        skip_space();
        while (peek() != '}') {
            // A name not followed by '=' is rewound and read again as an expression, so `{a}`
            // stores global a at index 1.
            const size_t save = m_pos;
            LuaValue key;
            if (is_name_start(peek())) {
                const std::string name = identifier();
                skip_space();
                if (peek() == '=') {
                    ++m_pos;
                    key = LuaValue::of(name);
                } else {
                    m_pos = save;
                }
            }
            // The index advances even when the value is nil, which set() drops. `{nil, 5}`
            // therefore puts 5 at index 2.
            if (key.is_nil()) key = LuaValue::of(nextIndex++);
            result.table->set(key, expression());
            skip_space();
            if (peek() == ',' || peek() == ';') {
                ++m_pos;
                skip_space();
            } else if (peek() != '}') {
                fail("'}' expected");
            }
        }
        // Consumes the '}' that the loop stopped on.
        ++m_pos;
        return result;
    }

    // This is a reference to the caller's map. run_chunk passes a copy, so a failed parse leaves
    // its earlier assignments only in that copy.
    std::map<std::string, LuaValue>& m_globals;
    std::string_view m_text;
    size_t m_pos = 0;
};

}  // namespace

// A chunk that fails to parse changes nothing, as Lua compiles a chunk before running it.
void run_chunk(lua_State& state, std::string_view chunk) {
    // The copy is written back only after run() returns. An exception thrown from fail()
    // propagates past the assignment.
    auto globals = state.globals;
    ChunkParser(globals, chunk).run();
    state.globals = std::move(globals);
}

}  // namespace standin
