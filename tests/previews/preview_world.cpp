/*
 * Builds a fake game world for shop preview tests: a ShopItemGuiData class, a vendor DataTable
 * object at kVendorTablePath, one committed buffer per merchant identity, and items kept in plain
 * buffers. The constructor also fills bridgeState as activation would leave it and points the
 * module's row lookup and unit quote calls at the two free functions below. Those functions read
 * from g_previewWorld, so only one PreviewWorld may exist at a time. The destructor puts
 * bridgeState back to inactive and neutral values and frees every buffer it allocated, so the next
 * test starts from nothing.
 */
#include "tests/previews/preview_world.hpp"

#include <windows.h>

#include <cstring>

#include "host/unreal.hpp"
#include "previews/merchant_rows.hpp"

namespace testsupport {

PreviewWorld* g_previewWorld = nullptr;

namespace {

// Stands in for the game's vendor row lookup. It ignores the table and context arguments, counts
// each call in rowLookups so tests can check caching, and answers the row address or null for an
// unknown name.
void* game_row_lookup(void*, NameKey rowName, const wchar_t*, int32_t) {
    ++g_previewWorld->rowLookups;
    const auto it = g_previewWorld->rowsByName.find(rowName);
    return it == g_previewWorld->rowsByName.end() ? nullptr : reinterpret_cast<void*>(it->second);
}

// Stands in for the game's unit ask. It copies nextUnitQuote into the caller's buffer whatever
// item or merchant is asked about, so tests steer every quote by setting that one field.
QuoteValue* game_unit_quote(QuoteValue* out, void*, void*, void*, void*, bool) {
    *out = g_previewWorld->nextUnitQuote;
    return out;
}

}  // namespace

// Builds the FName with FNAME_Add so that a name not yet in the name table still gets a key, then
// converts it with the same name_key_of the module uses.
NameKey PreviewWorld::name_key(const wchar_t* text) {
    const RC::Unreal::FName name(text, RC::Unreal::FNAME_Add);
    return name_key_of(name);
}

PreviewWorld::PreviewWorld() {
    g_previewWorld = this;
    guiDataClass = standin::define_class(L"/Script/DuneSandbox.ShopItemGuiData");
    standin::UClass* dataTable = standin::define_class(L"/Script/Engine.DataTable");
    vendorTable = standin::spawn_object(dataTable, kVendorTablePath, 0x100);
    for (const char* merchant : kMerchantIdentities) {
        // Each merchant row is its own committed read-write allocation, so every row has a
        // distinct readable address. rowsByName maps each identity's name key to that address.
        void* row = VirtualAlloc(nullptr, kVendorRowBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        m_buffers.push_back(row);
        // Widens by copying one char per wchar_t, which gives the right text for ASCII identity
        // names.
        const std::wstring wide(merchant, merchant + std::strlen(merchant));
        rowsByName[name_key(wide.c_str())] = reinterpret_cast<uint64_t>(row);
    }
    solaris = name_key(L"Solaris");
    // The default quote is a valid Solaris ask of 333, which the buy price tests scale.
    nextUnitQuote = QuoteValue{solaris, 0, {}, 333};

    // These flags match what activation would set. Tests clear single flags to reach a refusal.
    bridgeState.gameReady = 1;
    bridgeState.purchaseHooksReady = 1;
    bridgeState.salesHooksReady = 1;
    bridgeState.policyActive = 1;
    bridgeState.buyPolicyActive = 1;
    bridgeState.currencyIdentity = solaris;
    bridgeState.vendorRowLookup = reinterpret_cast<void*>(&game_row_lookup);
    bridgeState.unitQuoteCall = reinterpret_cast<void*>(&game_unit_quote);
    // Clears the cached merchant rows so each world resolves them afresh from its own vendor
    // table.
    bridgeState.merchantVendorRows = {};
    standin::make_current_thread_game_thread();
}

// Returns bridgeState, the policies and both registries to inactive or empty values so that no
// test sees state left by an earlier one.
PreviewWorld::~PreviewWorld() {
    bridgeState.gameReady = 0;
    bridgeState.purchaseHooksReady = 0;
    bridgeState.salesHooksReady = 0;
    bridgeState.policyActive = 0;
    bridgeState.buyPolicyActive = 0;
    bridgeState.currencyIdentity = 0;
    bridgeState.vendorRowLookup = nullptr;
    bridgeState.unitQuoteCall = nullptr;
    bridgeState.merchantVendorRows = {};
    bridgeState.merchantPolicy.clear();
    bridgeState.pricePreviews.clear();
    bridgeState.gradePreviews.clear();
    defaultPolicy = MerchantPolicyEntry{1.0, 1.0, 0, 0};
    // Frees the merchant rows and every item buffer. Spawned previews and the vendor table are not
    // freed here.
    for (void* buffer : m_buffers) VirtualFree(buffer, 0, MEM_RELEASE);
    g_previewWorld = nullptr;
}

// A plain allocation, not an engine object. Committed pages start zeroed, so the owner and
// container fields read 0 and the item counts as unsaved and unowned. Only the template and grade
// are set.
uint64_t PreviewWorld::new_item(NameKey templateName, uint8_t grade) {
    void* item = VirtualAlloc(nullptr, kItemSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    m_buffers.push_back(item);
    const auto address = reinterpret_cast<uint64_t>(item);
    field<NameKey>(address, kItemTemplateOffset) = templateName;
    field<uint8_t>(address, kItemGradeOffset) = grade;
    return address;
}

// Spawns a 0x200-byte object of the ShopItemGuiData class with no path. It then points the object
// at a new item and stores the game's price in it.
uint64_t PreviewWorld::new_preview(const wchar_t* templateName, uint8_t grade, int32_t price) {
    const auto preview = reinterpret_cast<uint64_t>(standin::spawn_object(guiDataClass, nullptr, 0x200));
    field<uint64_t>(preview, kPreviewItemOffset) = new_item(name_key(templateName), grade);
    field<int32_t>(preview, kPreviewPriceOffset) = price;
    return preview;
}

}  // namespace testsupport
