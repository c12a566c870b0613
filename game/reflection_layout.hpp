#pragma once
#include <cstdint>

#include "host/unreal_objects.hpp"

// The struct's property of that name, the name made in find mode so no name is added to the game's
// name table; null when the struct or the property is missing.
RC::Unreal::FProperty* find_property_by_name(RC::Unreal::UStruct* owner, const wchar_t* propertyName);

// The struct has a property of that name at exactly that offset with exactly that element size.
// The name is looked up without adding it to the game's name table; a null struct gives false.
bool has_property_layout(RC::Unreal::UStruct* owner, const wchar_t* propertyName, int32_t offset, int32_t size);

struct ParameterLayout {
    const wchar_t* name;
    int32_t offset;
    int32_t size;
};

// The function takes exactly `parameterCount` parameters in a block of minBlock..maxBlock bytes,
// laid out as given (checked in order).
bool has_parameter_layout(RC::Unreal::UFunction* function, uint8_t parameterCount, uint16_t minBlock,
                          uint16_t maxBlock, const ParameterLayout* parameters, size_t count);

// A native shop RPC of the player character with Vendor (0, 8), the item parameter (8, 8) and
// Quantity (16, 4) in a 20..24-byte block.
bool validate_shop_rpc_layout(const wchar_t* functionPath, const wchar_t* itemParameterName);
