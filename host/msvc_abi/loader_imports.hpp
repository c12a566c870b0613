#pragma once
// The loader's exports as the boundary calls them: plain functions whose parameters spell out the
// MSVC x64 convention of each member function (this first; a class result through a pointer right
// after this, returned again in RAX; a 16-byte class argument by pointer to a copy; references as
// pointers). loader_imports.def binds each name to the loader's decorated export.
#include <cstdint>

#include "host/msvc_abi/msvc_layouts.hpp"

struct lua_State;

namespace msvc_abi {

using LuaFunction = int (*)(const void* lua);

// RC::Function<FName(const TCHAR*, EFindName)>: the engine's name constructor as the loader holds
// it. The function returns the 8-byte FName through a pointer in the first register.
struct NameConstructorFunction {
    uint64_t* (*active)(uint64_t* result, const wchar_t* text, int findMode);
    void* storedOriginal;
    void* address;
    bool ready;
};
static_assert(sizeof(NameConstructorFunction) == 32 && offsetof(NameConstructorFunction, ready) == 24);

}  // namespace msvc_abi

extern "C" {
#define LOADER_IMPORT __declspec(dllimport)
LOADER_IMPORT void* ue4ss_CppUserModBase_construct(void* self);
LOADER_IMPORT void ue4ss_CppUserModBase_destroy(void* self);

LOADER_IMPORT void* ue4ss_Lua_construct(void* self, lua_State* state);
LOADER_IMPORT void ue4ss_Lua_destroy(void* self);
LOADER_IMPORT int32_t ue4ss_Lua_get_stack_size(const void* self);
LOADER_IMPORT bool ue4ss_Lua_is_integer(const void* self, int32_t index);
LOADER_IMPORT int64_t ue4ss_Lua_get_integer(const void* self, int32_t index);
LOADER_IMPORT bool ue4ss_Lua_is_string(const void* self, int32_t index);
LOADER_IMPORT msvc_abi::StringView<char>* ue4ss_Lua_get_string(const void* self, msvc_abi::StringView<char>* result,
                                                                int32_t index);
LOADER_IMPORT void ue4ss_Lua_set_bool(const void* self, bool value);
LOADER_IMPORT void ue4ss_Lua_set_integer(const void* self, int64_t value);
LOADER_IMPORT void ue4ss_Lua_set_string(const void* self, const msvc_abi::StringView<char>* text);
LOADER_IMPORT void ue4ss_Lua_set_nil(const void* self);
LOADER_IMPORT void* ue4ss_Lua_prepare_new_table(const void* self, void* result, int32_t arraySize, int32_t recordSize);
LOADER_IMPORT void ue4ss_Lua_Table_fuse_pair(void* table);
LOADER_IMPORT void ue4ss_Lua_register_function(const void* self, const msvc_abi::String<char>* name,
                                               const msvc_abi::LuaFunction* function);
LOADER_IMPORT void ue4ss_Lua_execute_string(const void* self, const msvc_abi::StringView<char>* chunk);
LOADER_IMPORT lua_State* ue4ss_Lua_get_lua_state(const void* self);

LOADER_IMPORT bool ue4ss_IsGameThreadInitialized();
LOADER_IMPORT bool ue4ss_IsInGameThreadRaw();
LOADER_IMPORT extern msvc_abi::NameConstructorFunction ue4ss_FName_ConstructorInternal;
LOADER_IMPORT msvc_abi::String<wchar_t>* ue4ss_FName_ToString(void* self, msvc_abi::String<wchar_t>* result);
LOADER_IMPORT void* ue4ss_FUObjectItem_GetUObject(const void* self);
LOADER_IMPORT bool ue4ss_UObjectArray_IsValid(void* item, bool evenIfPendingKill);
LOADER_IMPORT void* ue4ss_UObjectBase_GetObjectItem(void* self);
LOADER_IMPORT void* ue4ss_FindObject(void* objectClass, void* outer, const wchar_t* path, bool exactClass,
                                     void* searcher);
LOADER_IMPORT bool ue4ss_UObjectBase_IsA(const void* self, void* objectClass);
LOADER_IMPORT void ue4ss_UObject_ProcessEvent(void* self, void* function, void* parameters);
LOADER_IMPORT void* ue4ss_UObject_GetValuePtrByPropertyNameInChain(void* self, const wchar_t* name);
LOADER_IMPORT void* ue4ss_UStruct_FindProperty(void* self, uint64_t name);
LOADER_IMPORT uint32_t* ue4ss_UFunction_GetFunctionFlags(void* self);
LOADER_IMPORT uint8_t* ue4ss_UFunction_GetNumParms(void* self);
LOADER_IMPORT uint16_t* ue4ss_UFunction_GetParmsSize(void* self);
LOADER_IMPORT int32_t* ue4ss_FProperty_GetOffset_Internal(void* self);
LOADER_IMPORT int32_t* ue4ss_FProperty_GetElementSize(void* self);
LOADER_IMPORT void* ue4ss_FString_construct(void* self, const wchar_t* text);
LOADER_IMPORT void ue4ss_FString_destroy(void* self);
#undef LOADER_IMPORT
}
