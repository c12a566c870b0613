// The loader's Unreal object model, reached through its MSVC exports.
#include <algorithm>
#include <bit>
#include <cstring>

#include "host/msvc_abi/loader_calls.hpp"
#include "host/msvc_abi/process_modules.hpp"
#include "host/msvc_abi/loader_functions.hpp"
#include "host/msvc_abi/msvc_heap.hpp"
#include "host/name_text.hpp"
#include "host/unreal.hpp"
#include "host/unreal_objects.hpp"

using msvc_abi::loader_function;
using Op = msvc_abi::LoaderOperation;

namespace RC::Unreal {

// Loaders before 2026 export no game-thread queries. The engine's game thread is the thread its
// process started on (the launcher runs the engine loop there), so without the loader's answer
// that thread is the game thread, and it counts as set up from the first call.
bool IsGameThreadInitialized() noexcept {
    const msvc_abi::LoaderBinding& binding = msvc_abi::loader_binding();
    if (!binding.loader.has_game_thread_queries()) return binding.processStartThread != 0;
    return reinterpret_cast<bool (*)()>(binding.loader.at(Op::IsGameThreadInitialized))();
}

bool IsInGameThreadRaw() noexcept {
    const msvc_abi::LoaderBinding& binding = msvc_abi::loader_binding();
    if (!binding.loader.has_game_thread_queries()) return msvc_abi::current_thread() == binding.processStartThread;
    return reinterpret_cast<bool (*)()>(binding.loader.at(Op::IsInGameThreadRaw))();
}

namespace {

// The loader holds the engine's name constructor; FName's inline constructor calls it through
// this module's copy, which forwards with the engine's convention (result through the first
// register). None while the loader has not found it.
FName construct_name_through_loader(const CharType* text, EFindName findMode) {
    const msvc_abi::NameConstructorFunction& constructor = *loader_function<Op::NameConstructor>();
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
        loader_function<Op::NameToString>()(this, &result);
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
        loader_function<Op::NameToString>()(const_cast<RC::Unreal::FName*>(&name), &result);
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
    return static_cast<UObject*>(msvc_abi::call_loader([&] { return loader_function<Op::ObjectItemGetObject>()(this); }));
}

auto UObjectArray::IsValid(FUObjectItem* item, bool evenIfPendingKill) -> bool {
    return msvc_abi::call_loader([&] { return loader_function<Op::ObjectArrayIsValid>()(item, evenIfPendingKill); });
}

auto UObjectBase::GetObjectItem() -> FUObjectItem* {
    return static_cast<FUObjectItem*>(msvc_abi::call_loader([&] { return loader_function<Op::ObjectGetItem>()(this); }));
}

auto UObjectBase::GetObjectItem() const -> const FUObjectItem* {
    return const_cast<UObjectBase*>(this)->GetObjectItem();
}

auto UObjectBase::IsA(UClass* someClass) const -> bool {
    return msvc_abi::call_loader([&] { return loader_function<Op::ObjectIsA>()(this, someClass); });
}

void UObject::ProcessEvent(UFunction* function, void* parameters) {
    msvc_abi::call_loader([&] { loader_function<Op::ObjectProcessEvent>()(this, function, parameters); });
}

void* UObject::GetValuePtrByPropertyNameInChain(const TCHAR* propertyName) {
    return msvc_abi::call_loader([&] { return loader_function<Op::ObjectValuePtrByName>()(this, propertyName); });
}

FProperty* UStruct::FindProperty(FName propertyName) {
    const auto name = std::bit_cast<uint64_t>(propertyName);
    return static_cast<FProperty*>(msvc_abi::call_loader([&] { return loader_function<Op::StructFindProperty>()(this, name); }));
}

// The accessors return references into the engine's objects; the const ones are the same places.
EFunctionFlags& UFunction::GetFunctionFlags() {
    return *reinterpret_cast<EFunctionFlags*>(msvc_abi::call_loader([&] { return loader_function<Op::FunctionFlags>()(this); }));
}
const EFunctionFlags& UFunction::GetFunctionFlags() const { return const_cast<UFunction*>(this)->GetFunctionFlags(); }

uint16& UFunction::GetParmsSize() {
    return *msvc_abi::call_loader([&] { return loader_function<Op::FunctionParmsSize>()(this); });
}
const uint16& UFunction::GetParmsSize() const { return const_cast<UFunction*>(this)->GetParmsSize(); }

uint8& UFunction::GetNumParms() {
    return *msvc_abi::call_loader([&] { return loader_function<Op::FunctionNumParms>()(this); });
}
const uint8& UFunction::GetNumParms() const { return const_cast<UFunction*>(this)->GetNumParms(); }

int32& FProperty::GetOffset_Internal() {
    return *msvc_abi::call_loader([&] { return loader_function<Op::PropertyOffset>()(this); });
}
const int32& FProperty::GetOffset_Internal() const { return const_cast<FProperty*>(this)->GetOffset_Internal(); }

int32& FProperty::GetElementSize() {
    return *msvc_abi::call_loader([&] { return loader_function<Op::PropertyElementSize>()(this); });
}
const int32& FProperty::GetElementSize() const { return const_cast<FProperty*>(this)->GetElementSize(); }

UObject* UObjectGlobals::FindObject(UClass* objectClass, UObject* outer, const TCHAR* path, bool exactClass,
                                    ObjectSearcher* searcher) {
    return static_cast<UObject*>(
        msvc_abi::call_loader([&] { return loader_function<Op::FindObject>()(objectClass, outer, path, exactClass, searcher); }));
}

FString::FString(const TCHAR* text) {
    msvc_abi::call_loader([&] { loader_function<Op::FStringConstruct>()(this, text); });
}

FString::~FString() {
    try {
        msvc_abi::call_loader([&] { loader_function<Op::FStringDestroy>()(this); });
    } catch (...) {
        // A destructor must not throw; the loader's string stays as the loader left it.
    }
}

}  // namespace RC::Unreal
