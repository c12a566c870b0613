#pragma once
// The loader's game-thread queries (Unreal/UnrealInitializer.hpp) and names (Unreal/NameTypes.hpp)
// at the pinned revision, as far as this module uses them.
//
// The name constructors are inline in the loader: the one from text calls the engine's own
// constructor through FName::ConstructorInternal, the one from two integers only stores them.
// GetComparisonIndex and GetNumber are inline reads. ToString is exported; given an index that
// is not in the engine's name table it reads outside the table (it faults), so callers that hold
// an index from game memory call it under the fault guard.
#include <cstdint>

#include "host/api.hpp"
#include "host/function.hpp"
#include "host/string_types.hpp"

namespace RC::Unreal {

using int32 = int32_t;
using uint8 = uint8_t;
using uint16 = uint16_t;
using uint32 = uint32_t;
using TCHAR = CharType;

auto RC_UE_API IsGameThreadInitialized() noexcept -> bool;
// False until the game thread is known, and on every other thread.
auto RC_UE_API IsInGameThreadRaw() noexcept -> bool;

enum EFindName {
    FNAME_Find,
    FNAME_Add,
    FNAME_Replace_Not_Safe_For_Threading
};

// Opaque id of a deduplicated name; 0 is None.
struct FNameEntryId {
    constexpr FNameEntryId() : Value(0) {}

    bool IsNone() const { return Value == 0; }
    bool operator==(FNameEntryId Rhs) const { return Value == Rhs.Value; }
    bool operator!=(FNameEntryId Rhs) const { return Value != Rhs.Value; }

    uint32 ToUnstableInt() const { return Value; }
    static FNameEntryId FromUnstableInt(uint32 UnstableInt) {
        FNameEntryId Id;
        Id.Value = UnstableInt;
        return Id;
    }

private:
    uint32 Value;
};

// Eight bytes, exactly as a name field in game memory: comparison index, then number (the loader
// spells out alignas(4), the natural alignment of these members).
class RC_UE_API FName {
private:
    FNameEntryId ComparisonIndex{};
    uint32 Number{};

public:
    static Function<FName(const CharType*, EFindName)> ConstructorInternal;

private:
    auto construct_with_string(const CharType* StrName, EFindName FindType, void* FunctionAddressOverride) -> void {
        (void)FunctionAddressOverride;  // the loader's temporary-address path; never used here
        if (!ConstructorInternal.is_ready()) return;
        FName Name = ConstructorInternal(StrName, FindType);
        ComparisonIndex = Name.ComparisonIndex;
        Number = Name.Number;
    }

public:
    FName() = default;

    explicit FName(uint32_t IndexParam, uint32_t NumberParam) {
        ComparisonIndex = FNameEntryId::FromUnstableInt(IndexParam);
        Number = NumberParam;
    }

    // With FNAME_Find an unknown text yields None and the name table is left as it is.
    explicit FName(const CharType* StrName, EFindName FindType = FNAME_Add, void* FunctionAddressOverride = nullptr) {
        construct_with_string(StrName, FindType, FunctionAddressOverride);
    }

    auto ToString() -> StringType;
    auto ToString() const -> const StringType;

    [[nodiscard]] auto GetComparisonIndex() const -> FNameEntryId { return ComparisonIndex; }
    [[nodiscard]] auto GetNumber() const -> int32 { return static_cast<int32>(Number); }
};
static_assert(sizeof(FName) == 8 && alignof(FName) == 4);

}  // namespace RC::Unreal
