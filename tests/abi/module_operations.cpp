// Every loader operation main.dll uses, once each, so that the compiler in MSVC mode names the
// exact decorated names the module binds in the generation compiled for (LOADER_GENERATION).
#include "loader_declarations.hpp"

// Declared by hand because the minimal declarations bring in no <new>, so placement new can
// construct without allocating.
void* operator new(size_t, void* place) noexcept;

using namespace RC;
using namespace RC::LuaMadeSimple;
using namespace RC::Unreal;

// The qualified destructor call names the base destructor directly instead of going through the
// virtual table, so both the constructor and the destructor are referenced.
void use_mod_base(CppUserModBase* storage) {
    new (storage) CppUserModBase();
    storage->CppUserModBase::~CppUserModBase();
}

// The results are summed (bools count as 0 or 1) so that every call's return value is used.
int use_lua(const Lua& lua, Lua::Table& table, const std::string& name, const Lua::LuaFunction& function) {
    int used = lua.get_stack_size() + lua.is_integer(1) + static_cast<int>(lua.get_integer(1)) + lua.is_string(1);
    (void)lua.get_string(1);
    lua.set_bool(true);
    lua.set_integer(1);
    lua.set_string(std::string_view{});
    lua.set_nil();
    (void)lua.prepare_new_table(0, 0);
    table.fuse_pair();
    lua.register_function(name, function);
    lua.execute_string(std::string_view{});
    return used + (lua.get_lua_state() != nullptr);
}

// Short-circuiting may skip calls at run time, but each one is still compiled and so still names
// its import.
const void* use_unreal(FName& name, UObject* object, UStruct* owner, UFunction* function, FProperty* property) {
    bool used = FName::ConstructorInternal.m_is_ready;
#if LOADER_HAS_GAME_THREAD_QUERIES
    // The same guard as in the declarations keeps these references to the generations that declare
    // them.
    used = used && IsGameThreadInitialized() && IsInGameThreadRaw();
#endif
    (void)name.ToString();
    FUObjectItem* item = object->GetObjectItem();
    used = used && item->GetUObject() && UObjectArray::IsValid(item, false);
    used = used && UObjectGlobals::FindObject(nullptr, nullptr, L"", false, nullptr) && object->IsA(nullptr);
    object->ProcessEvent(function, nullptr);
    used = used && object->GetValuePtrByPropertyNameInChain(L"") && owner->FindProperty(name);
    used = used && function->GetFunctionFlags() && function->GetNumParms() && function->GetParmsSize();
    used = used && property->GetOffset_Internal() && property->GetElementSize();
    FString* text = new (nullptr) FString(L"");
    text->~FString();
    // Returning the static member's address references its data import.
    return used ? &FName::ConstructorInternal : nullptr;
}
