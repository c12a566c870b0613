#include "game/reflection_layout.hpp"

#include "game/object_liveness.hpp"

using namespace RC::Unreal;

FProperty* find_property_by_name(UStruct* owner, const wchar_t* propertyName) {
    if (!owner) return nullptr;
    const FName name(propertyName, FNAME_Find);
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
