#include "game/reflection_layout.hpp"

#include "game/object_liveness.hpp"

#include <cwchar>
#include <iterator>

using namespace RC::Unreal;

namespace {

// A name keeps its identity in the engine's name table once it is there, and the session gate asks
// for the same few parameter names on every quote: each name found is kept, per thread, so that the
// table is searched for it once. A name not found is searched for again on its next use.
struct KnownName {
    wchar_t text[32];
    uint32_t index;
    uint32_t number;
};
constexpr size_t kKnownNames = 16;
thread_local KnownName t_knownNames[kKnownNames];
thread_local size_t t_knownNameCount = 0;

FName find_name(const wchar_t* text) {
    for (size_t i = 0; i < t_knownNameCount; ++i) {
        const KnownName& known = t_knownNames[i];
        if (std::wcscmp(known.text, text) == 0) return FName(known.index, known.number);
    }
    const FName name(text, FNAME_Find);
    const size_t length = std::wcslen(text);
    if (!name.GetComparisonIndex().IsNone() && length < std::size(KnownName{}.text) && t_knownNameCount < kKnownNames) {
        KnownName& known = t_knownNames[t_knownNameCount++];
        std::wmemcpy(known.text, text, length + 1);
        known.index = name.GetComparisonIndex().ToUnstableInt();
        known.number = static_cast<uint32_t>(name.GetNumber());
    }
    return name;
}

}  // namespace

FProperty* find_property_by_name(UStruct* owner, const wchar_t* propertyName) {
    if (!owner) return nullptr;
    const FName name = find_name(propertyName);
    if (name.GetComparisonIndex().IsNone()) return nullptr;
    return owner->FindProperty(name);
}

bool has_property_layout(UStruct* owner, const wchar_t* propertyName, int32_t offset, int32_t size) {
    FProperty* property = find_property_by_name(owner, propertyName);
    return property && property->GetOffset_Internal() == offset && property->GetElementSize() == size;
}

bool has_parameter_layout(UFunction* function, uint8_t parameterCount, uint16_t minBlock, uint16_t maxBlock,
                          const ParameterLayout* parameters, size_t count) {
    if (!function || function->GetNumParms() != parameterCount) return false;
    const uint16_t blockSize = function->GetParmsSize();
    if (blockSize < minBlock || blockSize > maxBlock) return false;
    for (size_t i = 0; i < count; ++i) {
        if (!has_property_layout(function, parameters[i].name, parameters[i].offset, parameters[i].size)) return false;
    }
    return true;
}

bool validate_shop_rpc_layout(const wchar_t* functionPath, const wchar_t* itemParameterName) {
    auto* function = reinterpret_cast<UFunction*>(find_object_by_path(functionPath));
    if (!function || (function->GetFunctionFlags() & FUNC_Native) == 0) return false;
    const ParameterLayout parameters[] = {{L"Vendor", 0, 8}, {itemParameterName, 8, 8}, {L"Quantity", 16, 4}};
    return has_parameter_layout(function, 3, 20, 24, parameters, 3);
}
