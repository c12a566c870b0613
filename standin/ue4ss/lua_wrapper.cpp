// The loader's Lua wrapper over a stand-in state. Getters remove what they read, as the real
// wrapper does, so a native function that reads arguments in the wrong order sees wrong values here
// too.
#include <stdexcept>

#include "host/lua.hpp"
#include "standin/ue4ss/lua_state.hpp"
#include "standin/ue4ss/remote_lua.hpp"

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

LuaValue take_at(lua_State& state, int32_t index) {
    const ptrdiff_t position = position_of(state, index);
    if (position < 0) throw std::runtime_error("stack index out of range");
    LuaValue value = std::move(state.stack[static_cast<size_t>(position)]);
    state.stack.erase(state.stack.begin() + position);
    return value;
}

}  // namespace

Lua::Table::Table(const Lua* lua, int32_t stackIndex) : m_lua(lua), m_stackIndex(stackIndex) {}

void Lua::Table::fuse_pair() const {
    lua_State& state = *m_lua->get_lua_state();
    if (state.stack.size() < 3) throw std::runtime_error("fuse_pair needs a table, a key and a value");
    LuaValue value = take_at(state, -1);
    LuaValue key = take_at(state, -1);
    const LuaValue* table = value_at(state, m_stackIndex);
    if (!table || table->kind != LuaValue::Kind::Table) throw std::runtime_error("fuse_pair: not a table");
    table->table->set(key, value);
}

Lua::Lua(lua_State* state) : m_state(state) {}

int32_t Lua::get_stack_size() const { return static_cast<int32_t>(m_state->stack.size()); }

bool Lua::is_integer(int32_t forceIndex) const {
    const LuaValue* v = value_at(*m_state, forceIndex);
    return v && v->kind == LuaValue::Kind::Integer;
}

int64_t Lua::get_integer(int32_t forceIndex) const {
    LuaValue v = take_at(*m_state, forceIndex);
    if (v.kind != LuaValue::Kind::Integer) throw std::runtime_error("value is not an integer");
    return v.integer;
}

bool Lua::is_string(int32_t forceIndex) const {
    const LuaValue* v = value_at(*m_state, forceIndex);
    return v && v->kind == LuaValue::Kind::String;
}

std::string_view Lua::get_string(int32_t forceIndex) const {
    LuaValue v = take_at(*m_state, forceIndex);
    if (v.kind != LuaValue::Kind::String) throw std::runtime_error("value is not a string");
    m_state->readStrings.push_back(std::move(v.string));
    return m_state->readStrings.back();
}

void Lua::set_bool(bool value) const { m_state->stack.push_back(LuaValue::of(value)); }
void Lua::set_integer(int64_t value) const { m_state->stack.push_back(LuaValue::of(value)); }
void Lua::set_string(std::string_view value) const {
    m_state->stack.push_back(LuaValue::of(std::string(value)));
}
void Lua::set_nil() const { m_state->stack.push_back(LuaValue::nil()); }

Lua::Table Lua::prepare_new_table(int32_t arraySize, int32_t recordSize) const {
    m_state->stack.push_back(LuaValue::new_table(arraySize, recordSize));
    return Table(this, get_stack_size());
}

void Lua::register_function(const std::string& name, NativeFunction function) const {
    if (m_state->pendingFault == standin::LuaFault::RegisterFunction) {
        m_state->pendingFault = standin::LuaFault::None;
        throw std::runtime_error("[Lua] register_function failed");
    }
    if (m_state->remote) standin::forward_register_function(m_state, name);
    m_state->globals[name] = LuaValue::of(function);
    ++m_state->registeredFunctions;
}

void Lua::execute_string(std::string_view code) const {
    if (m_state->pendingFault == standin::LuaFault::ExecuteString) {
        m_state->pendingFault = standin::LuaFault::None;
        throw std::runtime_error("[Lua] execute_string failed");
    }
    ++m_state->executedChunks;
    if (m_state->remote) {
        standin::forward_chunk(m_state, code);
        return;
    }
    standin::run_chunk(*m_state, code);
}

lua_State* Lua::get_lua_state() const { return m_state; }

}  // namespace RC::LuaMadeSimple
