#pragma once
// deps/first/Unreal: the engine library's declarations the module uses. The 2026 library (g4b)
// returns the function flags as uint32& and names the object array FUObjectArray (UObjectArray is
// its alias); the game-thread queries are declared from g4a.
#include "loader_common.hpp"

namespace RC {
// deps/first/Unreal (UEPseudo)
namespace Unreal {
using int32 = int32_t;
using uint8 = uint8_t;
using uint16 = uint16_t;
using uint32 = uint32_t;
using TCHAR = CharType;

// Whether the g4a library already had the game-thread queries is not known; like the stand-in, g4a
// is taken to have them.
#if LOADER_GENERATION >= LOADER_G4A
#define LOADER_HAS_GAME_THREAD_QUERIES 1
auto LOADER_API IsGameThreadInitialized() noexcept -> bool;
auto LOADER_API IsInGameThreadRaw() noexcept -> bool;
#else
#define LOADER_HAS_GAME_THREAD_QUERIES 0
#endif

enum EFindName { FNAME_Find, FNAME_Add, FNAME_Replace_Not_Safe_For_Threading };

struct FNameEntryId {
    uint32 Value;
};

class LOADER_API FName {
private:
    FNameEntryId ComparisonIndex;
    uint32 Number;

public:
    static Function<FName(const CharType*, EFindName)> ConstructorInternal;

    FName();
    auto ToString() -> StringType;
    auto ToString() const -> const StringType;
};

class UClass;
class UFunction;
class FProperty;
class UObject;
struct ObjectSearcher;

enum EFunctionFlags : uint32_t { FUNC_Native = 0x00000400 };

struct LOADER_API FUObjectItem {
    auto GetUObject() const -> class UObject*;
};

#if LOADER_GENERATION >= LOADER_G4B
class LOADER_API FUObjectArray {
public:
    auto static IsValid(FUObjectItem* ObjectItem, bool bEvenIfPendingKill) -> bool;
};
using UObjectArray = FUObjectArray;
#else
class LOADER_API UObjectArray {
public:
    auto static IsValid(FUObjectItem* ObjectItem, bool bEvenIfPendingKill) -> bool;
};
#endif

class LOADER_API UObjectBase {
public:
    auto GetObjectItem() const -> const FUObjectItem*;
    auto GetObjectItem() -> FUObjectItem*;
    auto IsA(UClass* Class) const -> bool;
};

class LOADER_API UObjectBaseUtility : public UObjectBase {};

class LOADER_API UObject : public UObjectBaseUtility {
public:
    void ProcessEvent(UFunction* Function, void* Parms);
    void* GetValuePtrByPropertyNameInChain(const TCHAR*);
};

class LOADER_API UField : public UObject {};

class LOADER_API UStruct : public UField {
public:
    FProperty* FindProperty(FName PropertyName);
};

class LOADER_API UClass : public UStruct {};

class LOADER_API UFunction : public UStruct {
public:
#if LOADER_GENERATION >= LOADER_G4B
    using FunctionFlagsType = uint32;
#else
    using FunctionFlagsType = EFunctionFlags;
#endif
    FunctionFlagsType& GetFunctionFlags();
    const FunctionFlagsType& GetFunctionFlags() const;
    uint8& GetNumParms();
    const uint8& GetNumParms() const;
    uint16& GetParmsSize();
    const uint16& GetParmsSize() const;
};

class LOADER_API FField {};

class LOADER_API FProperty : public FField {
public:
    int32& GetElementSize();
    const int32& GetElementSize() const;
    int32& GetOffset_Internal();
    const int32& GetOffset_Internal() const;
};

namespace UObjectGlobals {
LOADER_API UObject* FindObject(UClass* Class, UObject* InOuter, const TCHAR* InName, bool bExactClass = false,
                               ObjectSearcher* = nullptr);
}

// Core/HAL/UnrealMemory.hpp: the engine's allocator.
struct FMemory {
    static LOADER_API void Free(void* Original);
};

// Core/Containers/Array.hpp with the default heap allocator folded in: the allocator's data
// pointer, then ArrayNum and ArrayMax. Its destructor is user-provided and inline: it frees
// through the engine's allocator in whichever binary defines the destructor that runs it.
template <class T>
class TArray {
public:
    TArray(T* Data, int32 Num, int32 Max) : AllocatorData(Data), ArrayNum(Num), ArrayMax(Max) {}
    ~TArray() {
        if (AllocatorData) FMemory::Free(AllocatorData);
        ArrayNum = 0;
    }

protected:
    T* AllocatorData;
    int32 ArrayNum;
    int32 ArrayMax;
};

// FString.hpp: no destructor is declared. The implicit one destroys the TArray member, so it is
// non-trivial, and as a member of an exported class the loader defines and exports it
// (??1FString@Unreal@RC@@QEAA@XZ), as it does the other implicit members.
class LOADER_API FString {
protected:
    TArray<TCHAR> Data{nullptr, 0, 0};

public:
    FString() = default;
    explicit FString(const TCHAR* Str);

    FString& operator=(const FString& Other);
};
}  // namespace Unreal
}  // namespace RC
