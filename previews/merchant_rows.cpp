/*
 * Resolves the five merchants' rows in the game's vendor data table through the game's own row
 * lookup, and caches them per table object so a row address can be checked as a managed merchant's
 * row.
 */
#include "previews/merchant_rows.hpp"

#include <string>

#include "game/guarded_memory.hpp"
#include "game/object_liveness.hpp"
#include "host/unreal.hpp"
#include "module/bridge_state.hpp"

namespace {

constexpr wchar_t kDataTableClass[] = L"/Script/Engine.DataTable";
constexpr wchar_t kMerchantContext[] = L"TVQ Vaviviz merchant";

bool resolve_merchant_rows(uint64_t table, std::array<uint64_t, 5>& rows) {
    for (size_t i = 0; i < kMerchantIdentities.size(); ++i) {
        // Each row must exist, span a full readable row and differ from every row before it; any
        // failure leaves the caller's cache untouched.
        const uint64_t row = look_up_vendor_row(reinterpret_cast<void*>(table), kMerchantIdentities[i], kMerchantContext);
        if (row == 0 || !is_readable_range(static_cast<uintptr_t>(row), kVendorRowBytes)) return false;
        for (size_t j = 0; j < i; ++j) {
            if (rows[j] == row) return false;
        }
        rows[i] = row;
    }
    return true;
}

}  // namespace

uint64_t look_up_vendor_row(void* table, std::string_view rowName, const wchar_t* context) {
    const std::wstring wide(rowName.begin(), rowName.end());
    const RC::Unreal::FName name(wide.c_str(), RC::Unreal::FNAME_Find);
    if (!bridgeState.vendorRowLookup) return 0;
    const auto lookup = reinterpret_cast<VendorRowLookup>(bridgeState.vendorRowLookup);
    return reinterpret_cast<uint64_t>(lookup(table, name_key_of(name), context, 0));
}

bool is_merchant_vendor_row(uint64_t row) {
    if (row == 0 || bridgeState.vendorRowLookup == nullptr) return false;
    RC::Unreal::UObject* table = find_object_by_path(kVendorTablePath);
    // The table must be a live DataTable on every call, before its address is compared with the
    // cached one.
    if (!is_live_object(table, find_class_by_path(kDataTableClass))) return false;
    MerchantVendorRows& cache = bridgeState.merchantVendorRows;
    const auto tableAddress = reinterpret_cast<uint64_t>(table);
    // The comparison is by address only: the same table at the same address reuses the rows
    // without asking the lookup again.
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
