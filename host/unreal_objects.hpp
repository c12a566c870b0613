#pragma once
// The loader's view of the engine's object model, as far as this module uses it. Every object
// begins with the engine's header: vtable 0x0, flags 0x8, internal index 0xC, class 0x10,
// name 0x18, outer 0x20.
#include <cstdint>

#include "host/api.hpp"
#include "host/unreal.hpp"

namespace RC::Unreal {

class UClass;
class UFunction;
class FProperty;

enum EObjectFlags : int32_t {
    RF_NoFlags = 0,
    RF_ClassDefaultObject = 0x10,
    RF_BeginDestroyed = 0x8000,
    RF_FinishDestroyed = 0x10000,
};

enum EFunctionFlags : uint32_t {
    FUNC_Native = 0x400,
};

enum ENetRole : uint8_t {
    ROLE_None = 0,
    ROLE_SimulatedProxy = 1,
    ROLE_AutonomousProxy = 2,
    ROLE_Authority = 3,
};

class RC_UE4SS_API UObjectBase {
public:
    bool IsA(UClass* someClass) const;
};

class RC_UE4SS_API UObject : public UObjectBase {
public:
    bool HasAnyFlags(EObjectFlags flags) const;
    void ProcessEvent(UFunction* function, void* parameters);
    // Address of the named property's value in this object, searching the class and its parents;
    // null when no such property exists.
    void* GetValuePtrByPropertyNameInChain(const wchar_t* propertyName);
};

class RC_UE4SS_API UStruct : public UObject {
public:
    // The property of that name in this struct or its parents; null when there is none.
    FProperty* FindProperty(FName propertyName);
};

class RC_UE4SS_API UClass : public UStruct {};

class RC_UE4SS_API UFunction : public UStruct {
public:
    uint32_t GetFunctionFlags();
    uint16_t GetParmsSize();
    uint8_t GetNumParms();
};

class RC_UE4SS_API FProperty {
public:
    int32_t GetOffset_Internal();
    int32_t GetElementSize();
};

class RC_UE4SS_API UObjectGlobals {
public:
    // Finds a loaded object by its full path; null when it is not loaded.
    static UObject* FindObject(UClass* objectClass, UObject* outer, const wchar_t* path, bool exactClass,
                               void* searcher);
    // The object is a live entry of the engine's object array.
    static bool IsValidObjectForFindXOf(UObject* object);
};

// The engine's string: a heap array of UTF-16 units with its terminator, 16 bytes in a parameter
// block.
class RC_UE4SS_API FString {
public:
    explicit FString(const wchar_t* text);
    ~FString();
    FString(const FString&) = delete;
    FString& operator=(const FString&) = delete;

    const wchar_t* GetCharArray() const { return m_data ? m_data : L""; }

private:
    wchar_t* m_data = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};
static_assert(sizeof(FString) == 16);

}  // namespace RC::Unreal
