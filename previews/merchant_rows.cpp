#include "previews/merchant_rows.hpp"

#include <string>

#include "game/guarded_memory.hpp"
#include "game/object_liveness.hpp"
#include "host/unreal.hpp"
#include "module/bridge_state.hpp"

namespace {

constexpr wchar_t kDataTableClass[] = L"/Script/Engine.DataTable";
constexpr wchar_t kMerchantContext[] = L"TVQ Vaviviz merchant";

std::wstring widen(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

bool resolve_merchant_rows(uint64_t table, std::array<uint64_t, 5>& rows) {
    const auto lookup = reinterpret_cast<VendorRowLookup>(bridgeState.vendorRowLookup);
    for (size_t i = 0; i < kMerchantIdentities.size(); ++i) {
        const RC::Unreal::FName name(widen(kMerchantIdentities[i]).c_str(), RC::Unreal::FNAME_Find);
        const auto row = reinterpret_cast<uint64_t>(
            lookup(reinterpret_cast<void*>(table), make_name_key(name.GetComparisonIndex(), name.GetNumber()),
                   kMerchantContext, 0));
        if (row == 0 || !is_readable_range(static_cast<uintptr_t>(row), kVendorRowBytes)) return false;
        for (size_t j = 0; j < i; ++j) {
            if (rows[j] == row) return false;
        }
        rows[i] = row;
    }
    return true;
}

}  // namespace

bool is_merchant_vendor_row(uint64_t row) {
    if (row == 0 || bridgeState.vendorRowLookup == nullptr) return false;
    RC::Unreal::UObject* table = find_object_by_path(kVendorTablePath);
    if (!is_live_object(table, find_class_by_path(kDataTableClass))) return false;
    MerchantVendorRows& cache = bridgeState.merchantVendorRows;
    const auto tableAddress = reinterpret_cast<uint64_t>(table);
    if (tableAddress != cache.vendorTable) {
        std::array<uint64_t, 5> rows{};
        if (!resolve_merchant_rows(tableAddress, rows)) return false;
        cache.vendorTable = tableAddress;
        cache.rows = rows;
    }
    for (const uint64_t merchantRow : cache.rows) {
        if (merchantRow == row) return true;
    }
    return false;
}
