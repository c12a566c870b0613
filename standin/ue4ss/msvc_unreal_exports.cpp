// The Unreal object model's MSVC exports (msvc_exports.def gives their decorated names).
#include <bit>
#include <new>
#include <string>

#include "host/msvc_abi/msvc_heap.hpp"
#include "host/msvc_abi/msvc_layouts.hpp"
#include "host/unreal.hpp"
#include "host/unreal_objects.hpp"

using namespace RC::Unreal;
using msvc_abi::String;

namespace {

// The engine's name constructor as the loader holds it: the result through the first register.
uint64_t* construct_name(uint64_t* result, const wchar_t* text, int findMode) {
    *result = std::bit_cast<uint64_t>(FName::ConstructorInternal(text, static_cast<EFindName>(findMode)));
    return result;
}

}  // namespace

extern "C" {

msvc_abi::NameConstructorFunction standin_msvc_FName_ConstructorInternal = {
    construct_name, nullptr, reinterpret_cast<void*>(&construct_name), true};

bool standin_msvc_IsGameThreadInitialized() { return IsGameThreadInitialized(); }
bool standin_msvc_IsInGameThreadRaw() { return IsInGameThreadRaw(); }

// The text is allocated as the MSVC library allocates, so the caller frees it as that library does.
// No handler here: an index outside the name table faults as in the engine, and that fault belongs
// to the caller's guard.
String<wchar_t>* standin_msvc_FName_ToString(FName* self, String<wchar_t>* result) {
    msvc_abi::make_empty(*result);
    const std::wstring text = self->ToString();
    if (!msvc_abi::assign_string(*result, text)) throw std::bad_alloc();
    return result;
}

void* standin_msvc_FUObjectItem_GetUObject(const FUObjectItem* self) { return self->GetUObject(); }

bool standin_msvc_ObjectArray_IsValid(FUObjectItem* item, bool evenIfPendingKill) {
    return UObjectArray::IsValid(item, evenIfPendingKill);
}

void* standin_msvc_UObjectBase_GetObjectItem(UObjectBase* self) { return self->GetObjectItem(); }

void* standin_msvc_FindObject(UClass* objectClass, UObject* outer, const wchar_t* path, bool exactClass,
                              ObjectSearcher* searcher) {
    return UObjectGlobals::FindObject(objectClass, outer, path, exactClass, searcher);
}

bool standin_msvc_UObjectBase_IsA(const UObjectBase* self, UClass* objectClass) { return self->IsA(objectClass); }

void standin_msvc_UObject_ProcessEvent(UObject* self, UFunction* function, void* parameters) {
    self->ProcessEvent(function, parameters);
}

void* standin_msvc_UObject_GetValuePtrByPropertyNameInChain(UObject* self, const wchar_t* name) {
    return self->GetValuePtrByPropertyNameInChain(name);
}

FProperty* standin_msvc_UStruct_FindProperty(UStruct* self, uint64_t name) {
    return self->FindProperty(std::bit_cast<FName>(name));
}

EFunctionFlags* standin_msvc_UFunction_GetFunctionFlags(UFunction* self) { return &self->GetFunctionFlags(); }
uint8* standin_msvc_UFunction_GetNumParms(UFunction* self) { return &self->GetNumParms(); }
uint16* standin_msvc_UFunction_GetParmsSize(UFunction* self) { return &self->GetParmsSize(); }
int32* standin_msvc_FProperty_GetOffset_Internal(FProperty* self) { return &self->GetOffset_Internal(); }
int32* standin_msvc_FProperty_GetElementSize(FProperty* self) { return &self->GetElementSize(); }

void* standin_msvc_FString_construct(void* self, const wchar_t* text) {
    new (self) FString(text);
    return self;
}

void standin_msvc_FString_destroy(FString* self) { self->~FString(); }

}  // extern "C"
