#pragma once
// Adds named fields to a reply table the loader's way: key, value, then fuse_pair.
#include <cstdint>

#include "host/lua.hpp"

class LuaTableBuilder {
public:
    LuaTableBuilder(const RC::LuaMadeSimple::Lua& lua, int32_t fieldCount)
        : m_lua(lua), m_table(lua.prepare_new_table(0, fieldCount)) {}

    void add_integer(const char* key, int64_t value) const {
        m_lua.set_string(key);
        m_lua.set_integer(value);
        m_table.fuse_pair();
    }
    void add_bool(const char* key, bool value) const {
        m_lua.set_string(key);
        m_lua.set_bool(value);
        m_table.fuse_pair();
    }
    void add_string(const char* key, const char* value) const {
        m_lua.set_string(key);
        m_lua.set_string(value);
        m_table.fuse_pair();
    }
    // Pushes the key; the caller then builds the nested table and calls close_nested.
    void open_nested(const char* key) const { m_lua.set_string(key); }
    void close_nested() const { m_table.fuse_pair(); }

private:
    const RC::LuaMadeSimple::Lua& m_lua;
    // fuse_pair is not const in the loader.
    mutable RC::LuaMadeSimple::Lua::Table m_table;
};
