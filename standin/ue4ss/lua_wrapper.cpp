// The loader's Lua wrapper over a stand-in state, with the pinned revision's semantics: getters
// remove what they read; get_string's view ends at the first NUL and its text may be collected at
// the next allocation; set_string pushes exactly the view's bytes; fuse_pair sets the table at -3;
// execute_string empties the stack and throws on an error. Misuse that would crash the real loader
// stops the process here.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "host/lua.hpp"
#include "standin/ue4ss/lua_state.hpp"
#include "standin/ue4ss/remote_lua.hpp"

namespace standin {
void lua_misuse(const char* what) {
    std::fprintf(stderr, "[loader stand-in] Lua wrapper misuse: %s\n", what);
    std::fflush(stderr);
    std::abort();
}
}  // namespace standin

namespace RC::LuaMadeSimple {

using standin::LuaValue;

namespace {

// Converts a 1-based (or negative, from the top) index to a vector position; -1 when absent.
ptrdiff_t position_of(const lua_State& state, int32_t index) {
    const auto size = static_cast<ptrdiff_t>(state.stack.size());
    const ptrdiff_t position = index > 0 ? index - 1 : size + index;
    return (position >= 0 && position < size) ? position : -1;
}

const LuaValue* value_at(const lua_State& state, int32_t index) {
    const ptrdiff_t position = position_of(state, index);
    return position < 0 ? nullptr : &state.stack[static_cast<size_t>(position)];
}

// lua_remove on an index that holds no value corrupts the real stack.
LuaValue take_at(lua_State& state, int32_t index) {
    const ptrdiff_t position = position_of(state, index);
    if (position < 0) standin::lua_misuse("a getter read a stack index that holds no value");
    LuaValue value = std::move(state.stack[static_cast<size_t>(position)]);
    state.stack.erase(state.stack.begin() + position);
    return value;
}

// Anything that allocates gives Lua's collector a chance to free removed texts.
void allocate(lua_State& state) { standin::collect_removed_texts(state.texts); }

void push(lua_State& state, LuaValue value) {
    allocate(state);
    state.stack.push_back(std::move(value));
}

// The loader's error path (handle_error, then throw_error): the stack is emptied; outside a Lua
// call the error is a C++ exception, inside one it is a Lua error that longjmps over the caller.
[[noreturn]] void raise_error(lua_State& state, const std::string& message) {
    state.stack.clear();
    if (state.nativeCallDepth > 0) {
        standin::lua_misuse("a Lua error was raised inside a native call; the loader would longjmp over its frames");
    }
    throw std::runtime_error(message);
}

}  // namespace

Lua::Registry::Registry(const Lua& lua) : m_lua_instance(lua) {}

Lua::Table::Table(const Lua& lua_instance) : m_lua_instance(lua_instance) {}

auto Lua::Table::get_lua_instance() const -> const Lua& { return m_lua_instance; }

auto Lua::Table::fuse_pair() -> void {
    lua_State& state = *m_lua_instance.get_lua_state();
    if (state.stack.size() < 3) standin::lua_misuse("fuse_pair needs a table, a key and a value on the stack");
    const LuaValue* table = value_at(state, -3);
    if (table->kind != LuaValue::Kind::Table) standin::lua_misuse("fuse_pair: the value at -3 is not a table");
    if (value_at(state, -2)->is_nil()) standin::lua_misuse("fuse_pair: the key is nil");
    LuaValue value = take_at(state, -1);
    LuaValue key = take_at(state, -1);
    value_at(state, -1)->table->set(key, value);
}

Lua::Lua(lua_State* lua_state) : m_lua_state(lua_state), m_registry(*this) {}
Lua::~Lua() = default;

auto Lua::get_lua_state() const -> lua_State* { return m_lua_state; }

auto Lua::get_stack_size() const -> int32_t { return static_cast<int32_t>(m_lua_state->stack.size()); }

auto Lua::set_nil() const -> void { push(*m_lua_state, LuaValue::nil()); }

auto Lua::is_string(int32_t force_index) const -> bool {
    const LuaValue* v = value_at(*m_lua_state, force_index);
    return v && v->kind == LuaValue::Kind::String;
}

// lua_tostring, then lua_remove: numbers are converted, anything else gives a null pointer, which
// the loader turns into a view by strlen.
auto Lua::get_string(int32_t force_index) const -> std::string_view {
    LuaValue v = take_at(*m_lua_state, force_index);
    std::string text;
    if (v.kind == LuaValue::Kind::String) {
        text = std::move(v.string);
    } else if (v.kind == LuaValue::Kind::Integer) {
        text = std::to_string(v.integer);
    } else {
        standin::lua_misuse("get_string on a value that is neither a string nor a number");
    }
    standin::LuaTextBlock block = standin::make_lua_text(text);
    m_lua_state->texts.removed.push_back(block);
    return std::string_view(block.contents());
}

auto Lua::set_string(std::string_view str) const -> void { push(*m_lua_state, LuaValue::of(std::string(str))); }
auto Lua::set_string(const char* str, size_t len) const -> void {
    push(*m_lua_state, LuaValue::of(std::string(str, len)));
}
auto Lua::set_string(const uint8_t* str, size_t len) const -> void {
    push(*m_lua_state, LuaValue::of(std::string(reinterpret_cast<const char*>(str), len)));
}

auto Lua::is_integer(int32_t force_index) const -> bool {
    const LuaValue* v = value_at(*m_lua_state, force_index);
    return v && v->kind == LuaValue::Kind::Integer;
}

// lua_tointeger: 0 for a value that is not a number or a numeric string.
auto Lua::get_integer(int32_t force_index) const -> int64_t {
    LuaValue v = take_at(*m_lua_state, force_index);
    if (v.kind == LuaValue::Kind::Integer) return v.integer;
    if (v.kind == LuaValue::Kind::String) {
        try {
            size_t used = 0;
            const long long value = std::stoll(v.string, &used, 10);
            if (used == v.string.size()) return value;
        } catch (const std::exception&) {
        }
    }
    return 0;
}

auto Lua::set_integer(int64_t number) const -> void { push(*m_lua_state, LuaValue::of(number)); }
auto Lua::set_bool(bool bool_value) const -> void { push(*m_lua_state, LuaValue::of(bool_value)); }

auto Lua::prepare_new_table(int32_t preallocate_sequential_elements, int32_t preallocate_other_elements) const
    -> Table {
    push(*m_lua_state, LuaValue::new_table(preallocate_sequential_elements, preallocate_other_elements));
    return Table{*this};
}

auto Lua::register_function(const std::string& name, const LuaFunction& function) const -> void {
    lua_State& state = *m_lua_state;
    allocate(state);
    if (state.pendingFault == standin::LuaFault::RegisterFunction) {
        state.pendingFault = standin::LuaFault::None;
        raise_error(state, "[Lua] register_function failed");
    }
    // lua_setglobal(L, name.c_str()): the name ends at its first NUL.
    const std::string global(name.c_str());
    if (state.remote) standin::forward_register_function(&state, global);
    state.globals[global] = LuaValue::of(function);
    ++state.registeredFunctions;
}

// luaL_loadstring(L, code.data()): the chunk is the text up to its first NUL.
auto Lua::execute_string(std::string_view code) const -> void {
    lua_State& state = *m_lua_state;
    allocate(state);
    const std::string_view chunk(code.data());
    if (state.pendingFault == standin::LuaFault::ExecuteString) {
        state.pendingFault = standin::LuaFault::None;
        raise_error(state, "[Lua::execute_string] lua_pcall returned LUA_ERRRUN");
    }
    ++state.executedChunks;
    try {
        if (state.remote) {
            standin::forward_chunk(&state, chunk);
        } else {
            standin::run_chunk(state, chunk);
        }
    } catch (const std::exception& error) {
        raise_error(state, std::string("[Lua::execute_string] ") + error.what());
    }
}

auto Lua::execute_string(std::wstring_view code) const -> void {
    std::string narrow;
    for (wchar_t c : code) narrow.push_back(static_cast<char>(c));
    execute_string(std::string_view(narrow.c_str()));
}

auto Lua::execute_string(std::u16string_view code) const -> void {
    std::string narrow;
    for (char16_t c : code) narrow.push_back(static_cast<char>(c));
    execute_string(std::string_view(narrow.c_str()));
}

}  // namespace RC::LuaMadeSimple
