#pragma once
// The loader's Lua wrapper (deps/first/LuaMadeSimple/include/LuaMadeSimple/LuaMadeSimple.hpp at the
// pinned revision), one object per Lua state: the same members in the same order, and the members
// this module calls with their exact signatures. Left out: templates over userdata, metatables,
// table iteration and function calls into Lua, which the module does not use.
//
// What the loader's implementation does, and callers rely on:
// - is_* only look; get_* read the value and then remove it from the stack, so arguments are read
//   from the last to the first.
// - get_string makes its view with lua_tostring: it ends at the first NUL byte, and once the value
//   is removed Lua may collect the text at its next allocation. Copy it before pushing anything.
// - set_string(std::string_view) pushes exactly the view's bytes (lua_pushlstring).
// - Table::fuse_pair is lua_rawset(L, -3): the table must sit right below the key and the value.
// - execute_string loads its text with luaL_loadstring (it must end in a NUL); on an error it
//   empties the whole stack and throws std::runtime_error when no Lua call is running, or raises a
//   Lua error otherwise.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/api.hpp"

struct lua_State;

namespace RC::LuaMadeSimple {

class Lua;

using PostFunctionProcessCallback = void (*)(const Lua&);

class Lua {
private:
    lua_State* m_lua_state;

    std::vector<PostFunctionProcessCallback> m_post_function_process_callbacks;

    // The name of the current metatable that's being worked on
    mutable std::string_view m_working_metatable_name{};

    // Holds how many tables deep a nested table iteration operation currently is
    mutable int32_t m_num_tables_being_iterated{};

public:
    RC_LMS_API Lua(lua_State* lua_state);
    RC_LMS_API ~Lua();

public:
    using LuaFunction = int (*)(const Lua&);
    using LuaFunctionInternal = int (*)(lua_State*);

    struct MetaMethods {
        std::optional<LuaFunction> gc = std::nullopt;
        std::optional<LuaFunction> index = std::nullopt;
        std::optional<LuaFunction> new_index = std::nullopt;
        std::optional<LuaFunction> call = std::nullopt;
        std::optional<LuaFunction> equal = std::nullopt;
        std::optional<LuaFunction> length = std::nullopt;
    };
    using OptionalMetaMethods = std::optional<MetaMethods>;

    // Current set of metamethods that are being worked on
    mutable OptionalMetaMethods m_working_metamethods{std::nullopt};

    class RC_LMS_API Registry {
    private:
        const Lua& m_lua_instance;

    public:
        Registry(const Lua& lua);
    };

private:
    const Registry m_registry;

public:
    class RC_LMS_API Table {
    private:
        const Lua& m_lua_instance;
        MetaMethods m_metamethods{};
        bool m_has_table_marked_for_pop{false};
        bool m_has_userdata{true};

    public:
        explicit Table(const Lua& lua_instance);

    public:
        auto get_lua_instance() const -> const Lua&;

        // Sets table[key] = value for a key and a value pushed after the table (lua_rawset(L, -3)).
        auto fuse_pair() -> void;
    };

public:
    RC_LMS_API auto execute_string(std::string_view) const -> void;
    RC_LMS_API auto execute_string(std::wstring_view) const -> void;
    RC_LMS_API auto execute_string(std::u16string_view) const -> void;

    RC_LMS_API auto register_function(const std::string& name, const LuaFunction&) const -> void;

    RC_LMS_API auto get_lua_state() const -> lua_State*;
    RC_LMS_API auto get_stack_size() const -> int32_t;

    RC_LMS_API auto set_nil() const -> void;

    [[nodiscard]] RC_LMS_API auto is_string(int32_t force_index = 1) const -> bool;
    [[nodiscard]] RC_LMS_API auto get_string(int32_t force_index = 1) const -> std::string_view;
    RC_LMS_API auto set_string(std::string_view str) const -> void;
    RC_LMS_API auto set_string(const char* str, size_t len) const -> void;
    RC_LMS_API auto set_string(const uint8_t* str, size_t len) const -> void;

    [[nodiscard]] RC_LMS_API auto is_integer(int32_t force_index = 1) const -> bool;
    [[nodiscard]] RC_LMS_API auto get_integer(int32_t force_index = 1) const -> int64_t;
    RC_LMS_API auto set_integer(int64_t number) const -> void;

    RC_LMS_API auto set_bool(bool bool_value) const -> void;

    RC_LMS_API auto prepare_new_table(int32_t preallocate_sequential_elements = 0,
                                      int32_t preallocate_other_elements = 0) const -> Table;
};

}  // namespace RC::LuaMadeSimple
