#pragma once
// The loader's Lua wrapper, one object per Lua state. Getters remove the value they read from the
// stack (checks do not), so callers check every argument first and read from the last to the first.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/api.hpp"

struct lua_State;

namespace RC::LuaMadeSimple {

class RC_UE4SS_API Lua {
public:
    using NativeFunction = int (*)(const Lua&);

    class RC_UE4SS_API Table {
    public:
        Table(const Lua* lua, int32_t stackIndex);
        // Pops a key and a value pushed after the table and stores the pair in it.
        void fuse_pair() const;

    private:
        const Lua* m_lua;
        int32_t m_stackIndex;
    };

    explicit Lua(lua_State* state);

    int32_t get_stack_size() const;
    bool is_integer(int32_t forceIndex = 1) const;
    int64_t get_integer(int32_t forceIndex = 1) const;
    bool is_string(int32_t forceIndex = 1) const;
    std::string_view get_string(int32_t forceIndex = 1) const;

    void set_bool(bool value) const;
    void set_integer(int64_t value) const;
    void set_string(std::string_view value) const;
    void set_nil() const;
    Table prepare_new_table(int32_t arraySize = 0, int32_t recordSize = 0) const;

    void register_function(const std::string& name, NativeFunction function) const;
    // Runs a chunk of Lua text; throws on a syntax or run-time error.
    void execute_string(std::string_view code) const;
    lua_State* get_lua_state() const;

private:
    lua_State* m_state;
};

}  // namespace RC::LuaMadeSimple
