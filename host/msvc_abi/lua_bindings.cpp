// The loader's Lua wrapper, reached through its MSVC exports.
#include <bit>

#include "host/lua.hpp"
#include "host/msvc_abi/loader_calls.hpp"
#include "host/msvc_abi/loader_imports.hpp"
#include "host/msvc_abi/loader_table.hpp"
#include "host/msvc_abi/msvc_layouts.hpp"

namespace RC::LuaMadeSimple {

static_assert(sizeof(Lua::Table) == msvc_abi::kLoaderTableSize && alignof(Lua::Table) == alignof(msvc_abi::LoaderTable),
              "the module holds the loader's Lua::Table as it is");

int32_t Lua::get_stack_size() const {
    return msvc_abi::call_loader([&] { return ue4ss_Lua_get_stack_size(this); });
}

bool Lua::is_integer(int32_t index) const {
    return msvc_abi::call_loader([&] { return ue4ss_Lua_is_integer(this, index); });
}

int64_t Lua::get_integer(int32_t index) const {
    return msvc_abi::call_loader([&] { return ue4ss_Lua_get_integer(this, index); });
}

bool Lua::is_string(int32_t index) const {
    return msvc_abi::call_loader([&] { return ue4ss_Lua_is_string(this, index); });
}

std::string_view Lua::get_string(int32_t index) const {
    const msvc_abi::StringView<char> text = msvc_abi::call_loader([&] {
        msvc_abi::StringView<char> result{};
        ue4ss_Lua_get_string(this, &result, index);
        return result;
    });
    return msvc_abi::view_of(text);
}

void Lua::set_bool(bool value) const {
    msvc_abi::call_loader([&] { ue4ss_Lua_set_bool(this, value); });
}

void Lua::set_integer(int64_t value) const {
    msvc_abi::call_loader([&] { ue4ss_Lua_set_integer(this, value); });
}

void Lua::set_string(std::string_view value) const {
    const msvc_abi::StringView<char> text = msvc_abi::view_of(value);
    msvc_abi::call_loader([&] { ue4ss_Lua_set_string(this, &text); });
}

void Lua::set_nil() const {
    msvc_abi::call_loader([&] { ue4ss_Lua_set_nil(this); });
}

// The loader builds the table object in place; the module keeps the same bytes.
Lua::Table Lua::prepare_new_table(int32_t arraySize, int32_t recordSize) const {
    const msvc_abi::LoaderTable table = msvc_abi::call_loader([&] {
        msvc_abi::LoaderTable result;
        ue4ss_Lua_prepare_new_table(this, &result, arraySize, recordSize);
        return result;
    });
    return std::bit_cast<Table>(table);
}

void Lua::Table::fuse_pair() {
    msvc_abi::call_loader([&] { ue4ss_Lua_Table_fuse_pair(this); });
}

// A registered function is called by the loader as int(const Lua&): the same convention here.
void Lua::register_function(const std::string& name, const LuaFunction& function) const {
    const auto loaderFunction = reinterpret_cast<msvc_abi::LuaFunction>(function);
    const msvc_abi::String<char> loaderName = msvc_abi::borrowed_string(name);
    msvc_abi::call_loader([&] { ue4ss_Lua_register_function(this, &loaderName, &loaderFunction); });
}

void Lua::execute_string(std::string_view code) const {
    const msvc_abi::StringView<char> chunk = msvc_abi::view_of(code);
    msvc_abi::call_loader([&] { ue4ss_Lua_execute_string(this, &chunk); });
}

lua_State* Lua::get_lua_state() const {
    return msvc_abi::call_loader([&] { return ue4ss_Lua_get_lua_state(this); });
}

}  // namespace RC::LuaMadeSimple
