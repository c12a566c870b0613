#pragma once
// The loader's exports as the boundary calls them: plain functions whose parameters spell out the
// MSVC x64 convention of each member function (this first; a class result through a pointer right
// after this, returned again in RAX; a 16-byte class argument by pointer to a copy; references as
// pointers). Each operation of the binding table has its type here.
#include <cstdint>

#include "host/msvc_abi/loader_binding.hpp"
#include "host/msvc_abi/msvc_layouts.hpp"

struct lua_State;

namespace msvc_abi {

using LuaFunction = int (*)(const void* lua);

#define TVQ_LOADER_OPERATION(operation, ...)            \
    template <>                                         \
    struct OperationSignature<LoaderOperation::operation> { \
        using Type = __VA_ARGS__;                       \
    }

TVQ_LOADER_OPERATION(ModBaseConstruct, void* (*)(void* self));
TVQ_LOADER_OPERATION(ModBaseDestroy, void (*)(void* self));
TVQ_LOADER_OPERATION(LuaGetStackSize, int32_t (*)(const void* self));
TVQ_LOADER_OPERATION(LuaIsInteger, bool (*)(const void* self, int32_t index));
TVQ_LOADER_OPERATION(LuaGetInteger, int64_t (*)(const void* self, int32_t index));
TVQ_LOADER_OPERATION(LuaIsString, bool (*)(const void* self, int32_t index));
TVQ_LOADER_OPERATION(LuaGetString, StringView<char>* (*)(const void* self, StringView<char>* result, int32_t index));
TVQ_LOADER_OPERATION(LuaSetBool, void (*)(const void* self, bool value));
TVQ_LOADER_OPERATION(LuaSetInteger, void (*)(const void* self, int64_t value));
TVQ_LOADER_OPERATION(LuaSetString, void (*)(const void* self, const StringView<char>* text));
TVQ_LOADER_OPERATION(LuaSetNil, void (*)(const void* self));
TVQ_LOADER_OPERATION(LuaPrepareNewTable, void* (*)(const void* self, void* result, int32_t arraySize, int32_t recordSize));
TVQ_LOADER_OPERATION(LuaTableFusePair, void (*)(void* table));
TVQ_LOADER_OPERATION(LuaRegisterFunction, void (*)(const void* self, const String<char>* name, const LuaFunction* function));
TVQ_LOADER_OPERATION(LuaExecuteString, void (*)(const void* self, const StringView<char>* chunk));
TVQ_LOADER_OPERATION(LuaGetLuaState, lua_State* (*)(const void* self));
TVQ_LOADER_OPERATION(IsGameThreadInitialized, bool (*)());
TVQ_LOADER_OPERATION(IsInGameThreadRaw, bool (*)());
// Data: the loader's Function object itself.
TVQ_LOADER_OPERATION(NameConstructor, const NameConstructorFunction*);
TVQ_LOADER_OPERATION(NameToString, String<wchar_t>* (*)(void* self, String<wchar_t>* result));
TVQ_LOADER_OPERATION(ObjectItemGetObject, void* (*)(const void* self));
TVQ_LOADER_OPERATION(ObjectArrayIsValid, bool (*)(void* item, bool evenIfPendingKill));
TVQ_LOADER_OPERATION(ObjectGetItem, void* (*)(void* self));
TVQ_LOADER_OPERATION(ObjectIsA, bool (*)(const void* self, void* objectClass));
TVQ_LOADER_OPERATION(ObjectProcessEvent, void (*)(void* self, void* function, void* parameters));
TVQ_LOADER_OPERATION(ObjectValuePtrByName, void* (*)(void* self, const wchar_t* name));
TVQ_LOADER_OPERATION(StructFindProperty, void* (*)(void* self, uint64_t name));
TVQ_LOADER_OPERATION(FunctionFlags, uint32_t* (*)(void* self));
TVQ_LOADER_OPERATION(FunctionNumParms, uint8_t* (*)(void* self));
TVQ_LOADER_OPERATION(FunctionParmsSize, uint16_t* (*)(void* self));
TVQ_LOADER_OPERATION(PropertyOffset, int32_t* (*)(void* self));
TVQ_LOADER_OPERATION(PropertyElementSize, int32_t* (*)(void* self));
TVQ_LOADER_OPERATION(FindObject, void* (*)(void* objectClass, void* outer, const wchar_t* path, bool exactClass,
                                           void* searcher));
TVQ_LOADER_OPERATION(FStringConstruct, void* (*)(void* self, const wchar_t* text));
TVQ_LOADER_OPERATION(FStringDestroy, void (*)(void* self));
#undef TVQ_LOADER_OPERATION

}  // namespace msvc_abi
