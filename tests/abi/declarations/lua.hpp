/*
 * Declares the Lua wrapper class as the loader exports it, so that an MSVC-mode compiler derives
 * its record layout from the private fields and the decorated names of its exported members from
 * these signatures. Table and Registry are nested records that each hold a reference back to their
 * Lua. Only the G4A generation and later gain the two byte-range set_string overloads.
 */
#pragma once
// deps/first/LuaMadeSimple: the Lua wrapper, the same in every generation the module binds.
#include "loader_common.hpp"

namespace RC {
// deps/first/LuaMadeSimple/include/LuaMadeSimple/LuaMadeSimple.hpp
namespace LuaMadeSimple {
using PostFunctionProcessCallback = void (*)(const Lua&);

class Lua {
private:
    // Field order and types fix the record layout, so reordering or retyping any private field
    // shifts every later offset.
    lua_State* m_lua_state;
    std::vector<PostFunctionProcessCallback> m_post_function_process_callbacks;
    // Mutable so that the const member functions can update this per-call working state.
    mutable std::string_view m_working_metatable_name;
    mutable int32_t m_num_tables_being_iterated;

public:
    LOADER_API Lua(lua_State* lua_state);
    LOADER_API ~Lua();

public:
    using LuaFunction = int (*)(const Lua&);
    using LuaFunctionInternal = int (*)(lua_State*);

    // Each optional here is an 8-byte union followed by a bool flag, padded to 16 bytes, so the
    // six metamethods take 96 bytes.
    struct MetaMethods {
        std::optional<LuaFunction> gc;
        std::optional<LuaFunction> index;
        std::optional<LuaFunction> new_index;
        std::optional<LuaFunction> call;
        std::optional<LuaFunction> equal;
        std::optional<LuaFunction> length;
    };
    using OptionalMetaMethods = std::optional<MetaMethods>;

    mutable OptionalMetaMethods m_working_metamethods;

    class LOADER_API Registry {
    private:
        const Lua& m_lua_instance;

    public:
        Registry(const Lua& lua);
    };

private:
    const Registry m_registry;

public:
    // The offsets of m_lua_instance and m_has_userdata are among the layout keys that
    // print_boundary_layout emits.
    class LOADER_API Table {
    private:
        const Lua& m_lua_instance;
        MetaMethods m_metamethods;
        bool m_has_table_marked_for_pop;
        bool m_has_userdata;

    public:
        explicit Table(const Lua& lua_instance);
        auto fuse_pair() -> void;
    };

public:
    // The three overloads differ only in the view's element type, which gives each one its own
    // decorated name.
    LOADER_API auto execute_string(std::string_view) const -> void;
    LOADER_API auto execute_string(std::wstring_view) const -> void;
    LOADER_API auto execute_string(std::u16string_view) const -> void;
    LOADER_API auto register_function(const std::string& name, const LuaFunction&) const -> void;
    LOADER_API auto get_lua_state() const -> lua_State*;
    LOADER_API auto get_stack_size() const -> int32_t;
    LOADER_API auto set_nil() const -> void;
    // The default argument lives only on the caller's side and does not change the decorated name.
    LOADER_API auto is_string(int32_t force_index = 1) const -> bool;
    LOADER_API auto get_string(int32_t force_index = 1) const -> std::string_view;
    LOADER_API auto set_string(std::string_view str) const -> void;
#if LOADER_GENERATION >= LOADER_G4A
    // 800347c5 (2025-11-06), inside g3; the g3 modelled here is the earlier one.
    LOADER_API auto set_string(const char* str, size_t len) const -> void;
    LOADER_API auto set_string(const uint8_t* str, size_t len) const -> void;
#endif
    LOADER_API auto is_integer(int32_t force_index = 1) const -> bool;
    LOADER_API auto get_integer(int32_t force_index = 1) const -> int64_t;
    LOADER_API auto set_integer(int64_t number) const -> void;
    LOADER_API auto set_bool(bool bool_value) const -> void;
    LOADER_API auto prepare_new_table(int32_t preallocate_sequential_elements = 0,
                                      int32_t preallocate_other_elements = 0) const -> Table;
};
}  // namespace LuaMadeSimple
}  // namespace RC
