#include "game/reflection_layout.hpp"

#include "game/object_liveness.hpp"

#include <atomic>
#include <cwchar>
#include <iterator>
#include <mutex>

using namespace RC::Unreal;

namespace {

// A name keeps its place in the engine's name table once it is there (the table only grows), and
// the layout checks ask for the same few property names on every quote. So a name found is kept
// with a copy of its text, for every thread; a use with the same text pointer whose text still
// reads the same takes it from here. A name not found is searched for again on its next use.
struct KnownName {
    const wchar_t* text;
    wchar_t copy[48];
    FName name;
};
constexpr size_t kKnownNames = 32;
KnownName g_known[kKnownNames];
std::atomic<size_t> g_knownCount{0};
std::mutex g_knownWriter;

void keep_name(const wchar_t* text, FName name) {
    const size_t length = std::wcslen(text);
    if (length >= std::size(KnownName{}.copy)) return;
    const std::lock_guard lock(g_knownWriter);
    const size_t count = g_knownCount.load(std::memory_order_relaxed);
    if (count == kKnownNames) return;
    KnownName& known = g_known[count];
    known.text = text;
    std::wmemcpy(known.copy, text, length + 1);
    known.name = name;
    // Readers see an entry only once it is whole.
    g_knownCount.store(count + 1, std::memory_order_release);
}

FName find_name(const wchar_t* text) {
    const size_t count = g_knownCount.load(std::memory_order_acquire);
    for (size_t i = 0; i < count; ++i) {
        const KnownName& known = g_known[i];
        if (known.text == text && std::wcscmp(known.copy, text) == 0) return known.name;
    }
    const FName name(text, FNAME_Find);
    if (!name.GetComparisonIndex().IsNone()) keep_name(text, name);
    return name;
}

}  // namespace

FProperty* find_property_by_name(UStruct* owner, const wchar_t* propertyName) {
    if (!owner || !propertyName) return nullptr;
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
