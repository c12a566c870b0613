/*
 * Builds the sell-quote hook only after three checks pass in order: the build is recognised,
 * VendorTableRow has the expected properties, and ServerSellShopItems has the expected parameters.
 * Code addresses are formed from the build's recorded relative addresses only after all of these
 * pass.
 */
#include "game/sales_signatures.hpp"

#include "game/build_identification.hpp"
#include "game/image_base.hpp"
#include "game/object_liveness.hpp"
#include "game/reflection_layout.hpp"
#include "module/bridge_state.hpp"

namespace {

struct RowField {
    const wchar_t* name;
    int32_t offset;
    int32_t size;
};

// Each tag field takes 16 bytes and each item list 80, so 48 + 80 = 128 places the sell list right
// after the buy list.
constexpr RowField kVendorRowFields[] = {
    {L"ItemTagsThatPlayerCanBuy", 16, 16},
    {L"ItemTagsThatPlayerCanSell", 32, 16},
    {L"SpecificItemsThatPlayerCanBuy", 48, 80},
    {L"SpecificItemsThatPlayerCanSell", 128, 80},
};

// Adds the build's recorded RVA for one code range to the image base; a base of 0x140000000 with
// an RVA of 0x1234 gives 0x140001234.
void* code_address(uintptr_t imageBase, const GameBuild& build, size_t range) {
    return reinterpret_cast<void*>(imageBase + build.ranges[range].rva);
}

}  // namespace

void* inspect_sales_signatures() {
    const GameBuild* build = identify_game_build();
    if (!build) return nullptr;
    auto* vendorRow = reinterpret_cast<RC::Unreal::UStruct*>(find_object_by_path(L"/Script/DuneSandbox.VendorTableRow"));
    if (!vendorRow) return nullptr;
    for (const RowField& field : kVendorRowFields) {
        if (!has_property_layout(vendorRow, field.name, field.offset, field.size)) return nullptr;
    }
    if (!validate_shop_rpc_layout(L"/Script/DuneSandbox.DunePlayerCharacter:ServerSellShopItems", L"ItemDatabaseId")) {
        return nullptr;
    }
    // bridgeState is written only past every check, so any mismatch returns null and leaves both
    // pointers untouched.
    const uintptr_t imageBase = game_image_base();
    bridgeState.unitQuoteCall = code_address(imageBase, *build, kUnitQuoteRange);
    bridgeState.vendorRowLookup = code_address(imageBase, *build, kRowLookupRange);
    return code_address(imageBase, *build, kSellQuoteRange);
}
