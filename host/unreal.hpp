#pragma once
// The loader's view of the engine: game thread queries and names.
#include <cstdint>
#include <string>

#include "host/api.hpp"

namespace RC::Unreal {

RC_UE4SS_API bool IsGameThreadInitialized();
RC_UE4SS_API bool IsInGameThreadRaw();

enum EFindName : uint8_t {
    FNAME_Find = 0,
    FNAME_Add = 1,
};

// Eight bytes, exactly as a name field in game memory: comparison index, then number.
class RC_UE4SS_API FName {
public:
    FName() = default;
    FName(uint32_t comparisonIndex, uint32_t number);
    // With FNAME_Find an unknown text yields "None" (index 0) and nothing is added.
    FName(const wchar_t* text, EFindName findMode, void* reserved = nullptr);

    std::wstring ToString() const;
    uint32_t GetComparisonIndex() const { return m_comparisonIndex; }
    uint32_t GetNumber() const { return m_number; }

private:
    uint32_t m_comparisonIndex = 0;
    uint32_t m_number = 0;
};
static_assert(sizeof(FName) == 8);

}  // namespace RC::Unreal
