// The loader's Lua wrapper, reached through its MSVC exports.
#include <bit>

#include "host/lua.hpp"
#include "host/msvc_abi/loader_calls.hpp"
#include "host/msvc_abi/loader_functions.hpp"
#include "host/msvc_abi/loader_table.hpp"
#include "host/msvc_abi/msvc_layouts.hpp"

namespace RC::LuaMadeSimple {

using msvc_abi::loader_function;
using Op = msvc_abi::LoaderOperation;

// std::bit_cast in prepare_new_table needs both types to have the same size, and the loader writes
// a whole LoaderTable into a buffer the module declares. This check stops a change to Lua::Table
// from breaking either.
static_assert(sizeof(Lua::Table) == msvc_abi::kLoaderTableSize && alignof(Lua::Table) == alignof(msvc_abi::LoaderTable),
              "the module holds the loader's Lua::Table as it is");

// Each wrapper here passes this as the object the loader's export runs on, and returns whatever
// the lambda given to call_loader returns.
int32_t Lua::get_stack_size() const {
    return msvc_abi::call_loader([&] { return loader_function<Op::LuaGetStackSize>()(this); });
}

bool Lua::is_integer(int32_t index) const {
    return msvc_abi::call_loader([&] { return loader_function<Op::LuaIsInteger>()(this, index); });
}

int64_t Lua::get_integer(int32_t index) const {
    return msvc_abi::call_loader([&] { return loader_function<Op::LuaGetInteger>()(this, index); });
}

bool Lua::is_string(int32_t index) const {
    return msvc_abi::call_loader([&] { return loader_function<Op::LuaIsString>()(this, index); });
}

std::string_view Lua::get_string(int32_t index) const {
    // The loader's export writes the view into a caller buffer passed after this instead of
    // returning it. The lambda therefore supplies result and returns it once it is filled.
    const msvc_abi::StringView<char> text = msvc_abi::call_loader([&] {
        msvc_abi::StringView<char> result{};
        loader_function<Op::LuaGetString>()(this, &result, index);
        return result;
    });
    return msvc_abi::view_of(text);
}

void Lua::set_bool(bool value) const {
    msvc_abi::call_loader([&] { loader_function<Op::LuaSetBool>()(this, value); });
}

void Lua::set_integer(int64_t value) const {
    msvc_abi::call_loader([&] { loader_function<Op::LuaSetInteger>()(this, value); });
}

void Lua::set_string(std::string_view value) const {
    const msvc_abi::StringView<char> text = msvc_abi::view_of(value);
    // text is declared outside the lambda and passed by address, so it must stay alive until the
    // loader's call returns. The same holds for chunk in execute_string.
    msvc_abi::call_loader([&] { loader_function<Op::LuaSetString>()(this, &text); });
}

void Lua::set_nil() const {
    msvc_abi::call_loader([&] { loader_function<Op::LuaSetNil>()(this); });
}

// The loader builds the table object in place; the module keeps the same bytes.
Lua::Table Lua::prepare_new_table(int32_t arraySize, int32_t recordSize) const {
    // result is left uninitialized because the loader constructs the table inside it. The filled
    // bytes are then copied into a Table with std::bit_cast.
    const msvc_abi::LoaderTable table = msvc_abi::call_loader([&] {
        msvc_abi::LoaderTable result;
        loader_function<Op::LuaPrepareNewTable>()(this, &result, arraySize, recordSize);
        return result;
    });
    return std::bit_cast<Table>(table);
}

void Lua::Table::fuse_pair() {
    msvc_abi::call_loader([&] { loader_function<Op::LuaTableFusePair>()(this); });
}

// A registered function is called by the loader as int(const Lua&): the same convention here.
void Lua::register_function(const std::string& name, const LuaFunction& function) const {
    // The module's function pointer is reinterpreted as the loader's type. Both the name and the
    // pointer go by address, so both locals must live across the call.
    const auto loaderFunction = reinterpret_cast<msvc_abi::LuaFunction>(function);
    const msvc_abi::String<char> loaderName = msvc_abi::borrowed_string(name);
    msvc_abi::call_loader([&] { loader_function<Op::LuaRegisterFunction>()(this, &loaderName, &loaderFunction); });
}

void Lua::execute_string(std::string_view code) const {
    const msvc_abi::StringView<char> chunk = msvc_abi::view_of(code);
    msvc_abi::call_loader([&] { loader_function<Op::LuaExecuteString>()(this, &chunk); });
}

lua_State* Lua::get_lua_state() const {
    return msvc_abi::call_loader([&] { return loader_function<Op::LuaGetLuaState>()(this); });
}

}  // namespace RC::LuaMadeSimple
