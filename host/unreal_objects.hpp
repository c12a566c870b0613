#pragma once
// The loader's object model (Unreal/UObject.hpp, UStruct.hpp, UFunction.hpp, FProperty.hpp,
// UObjectArray.hpp, UObjectGlobals.hpp, FString.hpp) as far as this module uses it. Every object
// begins with the engine's header: vtable 0x0, flags 0x8, internal index 0xC, class 0x10,
// name 0x18, outer 0x20.
//
// Not exported, so not declared here: UObject::HasAnyFlags (inline, through the loader's versioned
// containers) and UObjectGlobals' IsValidObjectForFindXOf (file-static: "not a class default
// object or archetype, and not a class"). game/object_flags.hpp does what the module needs of them.
#include <cstdint>

#include "host/api.hpp"
#include "host/unreal.hpp"

namespace RC::Unreal {

class UClass;
class UFunction;
class FProperty;
class UObject;
struct ObjectSearcher;

enum EObjectFlags {
    RF_NoFlags = 0x00000000,
    RF_ClassDefaultObject = 0x00000010,
    RF_ArchetypeObject = 0x00000020,
    RF_BeginDestroyed = 0x00008000,
    RF_FinishDestroyed = 0x00010000,
};

enum EFunctionFlags : uint32_t {
    FUNC_Native = 0x00000400,
};

// The object array's entry for one object.
struct RC_UE_API FUObjectItem {
    auto GetUObject() const -> class UObject*;
};

class RC_UE_API UObjectArray {
public:
    // The entry holds a live object (with false: one not pending kill).
    auto static IsValid(FUObjectItem* ObjectItem, bool bEvenIfPendingKill) -> bool;
};

class RC_UE_API UObjectBase {
public:
    // The object array's entry at this object's internal index.
    auto GetObjectItem() const -> const FUObjectItem*;
    auto GetObjectItem() -> FUObjectItem*;

    // This object's class is someClass or derives from it.
    auto IsA(UClass* Class) const -> bool;
};

class RC_UE_API UObjectBaseUtility : public UObjectBase {};

class RC_UE_API UObject : public UObjectBaseUtility {
public:
    void ProcessEvent(UFunction* Function, void* Parms);
    // Address of the named property's value in this object, searching the class and its parents;
    // null when no such property exists.
    void* GetValuePtrByPropertyNameInChain(const TCHAR*);
};

class RC_UE_API UField : public UObject {};

class RC_UE_API UStruct : public UField {
public:
    // The property of that name in this struct or its parents; null when there is none.
    FProperty* FindProperty(FName PropertyName);
};

class RC_UE_API UClass : public UStruct {};

class RC_UE_API UFunction : public UStruct {
public:
    EFunctionFlags& GetFunctionFlags();
    const EFunctionFlags& GetFunctionFlags() const;
    uint8& GetNumParms();
    const uint8& GetNumParms() const;
    uint16& GetParmsSize();
    const uint16& GetParmsSize() const;
};

class RC_UE_API FField {};

class RC_UE_API FProperty : public FField {
public:
    int32& GetElementSize();
    const int32& GetElementSize() const;
    int32& GetOffset_Internal();
    const int32& GetOffset_Internal() const;
};

namespace UObjectGlobals {
// Finds a loaded object by its full path; null when it is not loaded.
RC_UE_API UObject* FindObject(UClass* Class, UObject* InOuter, const TCHAR* InName, bool bExactClass = false,
                              ObjectSearcher* = nullptr);
}  // namespace UObjectGlobals

// The engine's string: a heap array of UTF-16 units with its terminator, 16 bytes in a parameter
// block. The loader's FString holds a TArray<TCHAR> and declares no destructor; the implicit one
// is non-trivial (the array frees through the engine's allocator) and, the class being exported,
// the loader exports it as ??1FString@Unreal@RC@@QEAA@XZ. Declared here, it binds to that export,
// so the array is freed inside the loader by the allocator that made it.
class RC_UE_API FString {
public:
    explicit FString(const TCHAR* Str);
    ~FString();
    FString(const FString&) = delete;
    FString& operator=(const FString&) = delete;

    [[nodiscard]] auto GetCharArray() const -> const TCHAR* { return m_data ? m_data : L""; }

private:
    TCHAR* m_data = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};
static_assert(sizeof(FString) == 16);

}  // namespace RC::Unreal
