// The loader's Unreal object model, reached through its MSVC exports.
#include <bit>

#include "host/msvc_abi/loader_calls.hpp"
#include "host/msvc_abi/loader_imports.hpp"
#include "host/msvc_abi/msvc_heap.hpp"
#include "host/unreal.hpp"
#include "host/unreal_objects.hpp"

namespace RC::Unreal {

bool IsGameThreadInitialized() {
    return ue4ss_IsGameThreadInitialized();
}

bool IsInGameThreadRaw() {
    return ue4ss_IsInGameThreadRaw();
}

FName::FName(uint32_t comparisonIndex, uint32_t number) : m_comparisonIndex(comparisonIndex), m_number(number) {}

// As the loader's inline constructor does: through the engine's constructor that the loader holds;
// None while the loader has not found it.
FName::FName(const wchar_t* text, EFindName findMode, void*) {
    const msvc_abi::NameConstructorFunction& constructor = ue4ss_FName_ConstructorInternal;
    if (!constructor.ready) return;
    uint64_t name = 0;
    msvc_abi::call_loader([&] { constructor.active(&name, text, static_cast<int>(findMode)); });
    *this = std::bit_cast<FName>(name);
}

std::wstring FName::ToString() const {
    msvc_abi::String<wchar_t> text = msvc_abi::call_loader([&] {
        msvc_abi::String<wchar_t> result;
        ue4ss_FName_ToString(this, &result);
        return result;
    });
    // The loader made the text with its allocator; it is freed the way its library frees it.
    struct Release {
        msvc_abi::String<wchar_t>& text;
        ~Release() { msvc_abi::release_string(text); }
    } release{text};
    return std::wstring(text.text(), text.size);
}

bool UObjectBase::IsA(UClass* someClass) const {
    return msvc_abi::call_loader([&] { return ue4ss_UObjectBase_IsA(this, someClass); });
}

bool UObject::HasAnyFlags(EObjectFlags flags) const {
    return msvc_abi::call_loader([&] { return ue4ss_UObject_HasAnyFlags(this, flags); });
}

void UObject::ProcessEvent(UFunction* function, void* parameters) {
    msvc_abi::call_loader([&] { ue4ss_UObject_ProcessEvent(this, function, parameters); });
}

void* UObject::GetValuePtrByPropertyNameInChain(const wchar_t* propertyName) {
    return msvc_abi::call_loader([&] { return ue4ss_UObject_GetValuePtrByPropertyNameInChain(this, propertyName); });
}

FProperty* UStruct::FindProperty(FName propertyName) {
    const auto name = std::bit_cast<uint64_t>(propertyName);
    return static_cast<FProperty*>(msvc_abi::call_loader([&] { return ue4ss_UStruct_FindProperty(this, name); }));
}

uint32_t UFunction::GetFunctionFlags() {
    return *msvc_abi::call_loader([&] { return ue4ss_UFunction_GetFunctionFlags(this); });
}

uint16_t UFunction::GetParmsSize() {
    return *msvc_abi::call_loader([&] { return ue4ss_UFunction_GetParmsSize(this); });
}

uint8_t UFunction::GetNumParms() {
    return *msvc_abi::call_loader([&] { return ue4ss_UFunction_GetNumParms(this); });
}

int32_t FProperty::GetOffset_Internal() {
    return *msvc_abi::call_loader([&] { return ue4ss_FProperty_GetOffset_Internal(this); });
}

int32_t FProperty::GetElementSize() {
    return *msvc_abi::call_loader([&] { return ue4ss_FProperty_GetElementSize(this); });
}

UObject* UObjectGlobals::FindObject(UClass* objectClass, UObject* outer, const wchar_t* path, bool exactClass,
                                    void* searcher) {
    return static_cast<UObject*>(
        msvc_abi::call_loader([&] { return ue4ss_FindObject(objectClass, outer, path, exactClass, searcher); }));
}

bool UObjectGlobals::IsValidObjectForFindXOf(UObject* object) {
    return msvc_abi::call_loader([&] { return ue4ss_IsValidObjectForFindXOf(object); });
}

FString::FString(const wchar_t* text) {
    msvc_abi::call_loader([&] { ue4ss_FString_construct(this, text); });
}

FString::~FString() {
    try {
        msvc_abi::call_loader([&] { ue4ss_FString_destroy(this); });
    } catch (...) {
        // A destructor must not throw; the loader's string stays as the loader left it.
    }
}

}  // namespace RC::Unreal
