// The loader's Unreal object model, reached through its MSVC exports.
#include <algorithm>
#include <bit>
#include <cstring>

#include "host/msvc_abi/loader_calls.hpp"
#include "host/msvc_abi/loader_imports.hpp"
#include "host/msvc_abi/msvc_heap.hpp"
#include "host/name_text.hpp"
#include "host/unreal.hpp"
#include "host/unreal_objects.hpp"

namespace RC::Unreal {

bool IsGameThreadInitialized() noexcept {
    return ue4ss_IsGameThreadInitialized();
}

bool IsInGameThreadRaw() noexcept {
    return ue4ss_IsInGameThreadRaw();
}

namespace {

// The loader holds the engine's name constructor; FName's inline constructor calls it through
// this module's copy, which forwards with the engine's convention (result through the first
// register). None while the loader has not found it.
FName construct_name_through_loader(const CharType* text, EFindName findMode) {
    const msvc_abi::NameConstructorFunction& constructor = ue4ss_FName_ConstructorInternal;
    uint64_t name = 0;
    if (constructor.ready) {
        msvc_abi::call_loader([&] { constructor.active(&name, text, static_cast<int>(findMode)); });
    }
    return std::bit_cast<FName>(name);
}

}  // namespace

Function<FName(const CharType*, EFindName)> FName::ConstructorInternal{&construct_name_through_loader};

auto FName::ToString() -> StringType {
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
    return StringType(text.text(), text.size);
}

// The loader's two overloads give the same text; the module imports one.
auto FName::ToString() const -> const StringType {
    return const_cast<FName*>(this)->ToString();
}

}  // namespace RC::Unreal

size_t copy_name_text(const RC::Unreal::FName& name, wchar_t* units, size_t capacity) {
    msvc_abi::String<wchar_t> text = msvc_abi::call_loader([&] {
        msvc_abi::String<wchar_t> result;
        ue4ss_FName_ToString(const_cast<RC::Unreal::FName*>(&name), &result);
        return result;
    });
    // Nothing below can fault or throw, so the loader's text is always freed as its library frees it.
    const size_t length = text.size;
    std::memcpy(units, text.text(), std::min(length, capacity) * sizeof(wchar_t));
    msvc_abi::release_string(text);
    return length;
}

namespace RC::Unreal {

auto FUObjectItem::GetUObject() const -> UObject* {
    return static_cast<UObject*>(msvc_abi::call_loader([&] { return ue4ss_FUObjectItem_GetUObject(this); }));
}

auto UObjectArray::IsValid(FUObjectItem* item, bool evenIfPendingKill) -> bool {
    return msvc_abi::call_loader([&] { return ue4ss_UObjectArray_IsValid(item, evenIfPendingKill); });
}

auto UObjectBase::GetObjectItem() -> FUObjectItem* {
    return static_cast<FUObjectItem*>(msvc_abi::call_loader([&] { return ue4ss_UObjectBase_GetObjectItem(this); }));
}

auto UObjectBase::GetObjectItem() const -> const FUObjectItem* {
    return const_cast<UObjectBase*>(this)->GetObjectItem();
}

auto UObjectBase::IsA(UClass* someClass) const -> bool {
    return msvc_abi::call_loader([&] { return ue4ss_UObjectBase_IsA(this, someClass); });
}

void UObject::ProcessEvent(UFunction* function, void* parameters) {
    msvc_abi::call_loader([&] { ue4ss_UObject_ProcessEvent(this, function, parameters); });
}

void* UObject::GetValuePtrByPropertyNameInChain(const TCHAR* propertyName) {
    return msvc_abi::call_loader([&] { return ue4ss_UObject_GetValuePtrByPropertyNameInChain(this, propertyName); });
}

FProperty* UStruct::FindProperty(FName propertyName) {
    const auto name = std::bit_cast<uint64_t>(propertyName);
    return static_cast<FProperty*>(msvc_abi::call_loader([&] { return ue4ss_UStruct_FindProperty(this, name); }));
}

// The accessors return references into the engine's objects; the const ones are the same places.
EFunctionFlags& UFunction::GetFunctionFlags() {
    return *reinterpret_cast<EFunctionFlags*>(msvc_abi::call_loader([&] { return ue4ss_UFunction_GetFunctionFlags(this); }));
}
const EFunctionFlags& UFunction::GetFunctionFlags() const { return const_cast<UFunction*>(this)->GetFunctionFlags(); }

uint16& UFunction::GetParmsSize() {
    return *msvc_abi::call_loader([&] { return ue4ss_UFunction_GetParmsSize(this); });
}
const uint16& UFunction::GetParmsSize() const { return const_cast<UFunction*>(this)->GetParmsSize(); }

uint8& UFunction::GetNumParms() {
    return *msvc_abi::call_loader([&] { return ue4ss_UFunction_GetNumParms(this); });
}
const uint8& UFunction::GetNumParms() const { return const_cast<UFunction*>(this)->GetNumParms(); }

int32& FProperty::GetOffset_Internal() {
    return *msvc_abi::call_loader([&] { return ue4ss_FProperty_GetOffset_Internal(this); });
}
const int32& FProperty::GetOffset_Internal() const { return const_cast<FProperty*>(this)->GetOffset_Internal(); }

int32& FProperty::GetElementSize() {
    return *msvc_abi::call_loader([&] { return ue4ss_FProperty_GetElementSize(this); });
}
const int32& FProperty::GetElementSize() const { return const_cast<FProperty*>(this)->GetElementSize(); }

UObject* UObjectGlobals::FindObject(UClass* objectClass, UObject* outer, const TCHAR* path, bool exactClass,
                                    ObjectSearcher* searcher) {
    return static_cast<UObject*>(
        msvc_abi::call_loader([&] { return ue4ss_FindObject(objectClass, outer, path, exactClass, searcher); }));
}

FString::FString(const TCHAR* text) {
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
