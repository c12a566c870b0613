// Makes the compiler in MSVC mode lay out every record that crosses the boundary and the mod base
// class's virtual table, for -fdump-record-layouts and -fdump-vtable-layouts.
#include "loader_declarations.hpp"

using namespace RC;

size_t record_sizes() {
    return sizeof(CppUserModBase) + sizeof(std::wstring) + sizeof(std::string) + sizeof(std::string_view) +
           sizeof(std::wstring_view) + sizeof(std::vector<LuaMadeSimple::Lua*>) + sizeof(LuaMadeSimple::Lua) +
           sizeof(LuaMadeSimple::Lua::Table) + sizeof(Unreal::FName) + sizeof(Unreal::FName::ConstructorInternal);
}

void virtual_call(CppUserModBase* mod) { mod->on_update(); }
