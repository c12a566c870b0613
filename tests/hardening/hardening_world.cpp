/*
 * Builds the memory the hardening tests aim at the module. The constructor loads six templates
 * with their game prices and spawns live previews, broken previews, pages of each protection and
 * merchant windows. It files every address under its AddressKind in `addresses` and records each
 * piece of memory the module may touch in `blocks`. address_of draws from those lists, and
 * install_detours activates the module through its registered Lua function. The destructor clears
 * the shared bridge state, makes every tracked block writable again and releases the pages kept in
 * m_pages.
 */
#include "tests/hardening/hardening_world.hpp"

#include <cstring>

#include "hooks/hook_installation.hpp"
#include "hooks/purchase_clock.hpp"
#include "lua_bridge/native_functions.hpp"
#include "lua_bridge/registration.hpp"
#include "previews/merchant_rows.hpp"
#include "tests/hardening/hardening_game.hpp"

namespace testsupport {

namespace {

using standin::UClass;
using standin::UObject;
using RC::Unreal::RF_BeginDestroyed;
using RC::Unreal::RF_ClassDefaultObject;
using RC::Unreal::RF_FinishDestroyed;

// Template names, indexed in step with kGamePrices and templateKeys; later code picks templates by
// index: 2 for defective items, 3 and 1 for protected pages, 0 for the split item.
constexpr const wchar_t* kTemplates[] = {L"Item_Rifle", L"Item_Knife",     L"Item_Water",
                                         L"Item_Spice", L"Item_Stillsuit", L"Item_Ammo_3"};
// Unit price of the kTemplates entry at the same index, handed to the game functions through
// set_price.
constexpr int32_t kGamePrices[] = {240, 75, 12, 1000, 4000, 3};

// Addresses past every user-space mapping, at its very top, or of no canonical form at all.
constexpr uint64_t kFarAddresses[] = {0x7FFFFFFFFFF8ull, 0x7FFFFFFF0000ull,     0x800000000000ull,
                                      0xFFFF800000000000ull, 0xFFFFFFFFFFFFFFF8ull, 0x8000000000000000ull};

// Reads or writes a T at a raw address plus offset with no check; callers pass only addresses the
// world itself mapped or spawned.
template <class T>
T& at(uint64_t address, size_t offset) {
    return *reinterpret_cast<T*>(address + offset);
}

// The result of VirtualProtect is not checked and the previous protection is discarded.
void protect(uint64_t address, size_t size, DWORD protection) {
    DWORD old = 0;
    VirtualProtect(reinterpret_cast<void*>(address), size, protection, &old);
}

}  // namespace

// The false kinds are those whose address cannot be read: below 0x10000, arbitrary, released,
// reserved, guarded or no-access. Every other kind, read-only pages and wrong-class objects
// included, points at readable memory. That lets LuaFuzzer::item_for_the_game pass such an address
// to the game functions, which read the template at offset 96.
bool game_can_read_item(AddressKind kind) {
    switch (kind) {
    case AddressKind::Small:
    case AddressKind::Wild:
    case AddressKind::Freed:
    case AddressKind::Reserved:
    case AddressKind::GuardPage:
    case AddressKind::NoAccess:
        return false;
    default:
        return true;
    }
}

// define_shop_reflection must come before any preview is spawned with guiDataClass, and prices and
// currency are set before previews show them.
HardeningWorld::HardeningWorld() {
    define_shop_reflection();
    otherCharacter = reinterpret_cast<uint64_t>(spawn_other_player());

    // One page holds the six template ids, so templateIds + i is a readable uint64_t pointer for
    // purchase_entry; the whole page is tracked at the end.
    auto* ids = static_cast<uint64_t*>(new_pages(kPage));
    for (size_t i = 0; i < std::size(kTemplates); ++i) {
        const NameKey key = name_key(kTemplates[i]);
        templateKeys.push_back(key);
        templateNames.emplace_back(kTemplates[i], kTemplates[i] + std::wcslen(kTemplates[i]));
        ids[i] = key;
        hardening_game::set_price(key, kGamePrices[i]);
    }
    templateIds = ids;
    hardening_game::set_currency(solaris);
    hardening_game::set_vendor_rows(vendorTable, rowsByName);

    for (size_t i = 0; i < std::size(kTemplates); ++i) {
        // Preview i gets grade i % 6 and price 100 + 37·i: Item_Rifle shows 100 at grade 0 and
        // Item_Ammo_3 shows 285 at grade 5.
        add_preview(kTemplates[i], static_cast<uint8_t>(i % 6), 100 + static_cast<int32_t>(i) * 37);
    }
    // Two previews of one item share its grade entry.
    addresses[static_cast<size_t>(AddressKind::Preview)].push_back(spawn_preview(item_of(previews.front()), 55));
    // A preview whose item cannot be written: its price can change, its grade cannot.
    const uint64_t readOnlyItem = add_preview(L"Item_Knife", 2, 90);
    // set_protection rather than protect, so the item's WorldBlock records PAGE_READONLY alongside
    // the page itself.
    set_protection(item_of(readOnlyItem), kItemSize, PAGE_READONLY);

    // These use templateKeys filled above (indices 0 to 3) and append to the same address lists,
    // so they must follow the template loop.
    add_broken_previews();
    add_protected_pages();
    add_windows();

    // Null has the single candidate 0, so address_of returns 0 for it every time.
    addresses[static_cast<size_t>(AddressKind::Null)] = {0};
    addresses[static_cast<size_t>(AddressKind::Character)] = {reinterpret_cast<uint64_t>(character), otherCharacter};
    auto& wrong = addresses[static_cast<size_t>(AddressKind::WrongClass)];
    wrong = {reinterpret_cast<uint64_t>(controller), reinterpret_cast<uint64_t>(guiLibraryDefault),
             reinterpret_cast<uint64_t>(systemLibraryDefault), reinterpret_cast<uint64_t>(vendorTable),
             reinterpret_cast<uint64_t>(guiDataClass), reinterpret_cast<uint64_t>(isSoloPlay),
             reinterpret_cast<uint64_t>(characterClass)};
    // Filled from the Preview list as it stands here, so only the items of previews made by
    // add_preview and the shared-item preview are included. The shared item therefore appears
    // twice. Rows, the template id page, the module's image base and a code address follow.
    auto& plain = addresses[static_cast<size_t>(AddressKind::NotAnObject)];
    for (const uint64_t preview : addresses[static_cast<size_t>(AddressKind::Preview)]) plain.push_back(item_of(preview));
    for (const auto& [name, row] : rowsByName) plain.push_back(row);
    plain.push_back(reinterpret_cast<uint64_t>(templateIds));
    plain.push_back(reinterpret_cast<uint64_t>(GetModuleHandleW(nullptr)));
    plain.push_back(reinterpret_cast<uint64_t>(&game_can_read_item));

    // Tracked with role Other, so any write the module makes to these objects shows up as an
    // unexplained change.
    for (const UObject* object : {static_cast<const UObject*>(character), static_cast<const UObject*>(controller),
                                  static_cast<const UObject*>(guiLibraryDefault),
                                  static_cast<const UObject*>(systemLibraryDefault),
                                  static_cast<const UObject*>(vendorTable)}) {
        track(reinterpret_cast<uint64_t>(object), kObjectSize);
    }
    track(otherCharacter, kObjectSize);
    // Reads the controller pointer the other character holds and tracks that object as well.
    track(at<uint64_t>(otherCharacter, kCharacterControllerOffset), kObjectSize);
    for (const auto& [name, row] : rowsByName) track(row, kVendorRowBytes);
    track(reinterpret_cast<uint64_t>(templateIds), kPage);
}

// Clears the module state that install_detours and the fuzzing left in bridgeState, so a later
// world starts unarmed. Hooks are removed first, and identifiedBuild is nulled because it points
// at this world's `build` member.
HardeningWorld::~HardeningWorld() {
    remove_installed_hooks();
    set_purchase_clock(nullptr);
    bridgeState.identifiedBuild = nullptr;
    bridgeState.directPurchaseReady = 0;
    bridgeState.selectionReady = 0;
    bridgeState.allSelected = 0;
    bridgeState.salesSelected = 0;
    for (uint8_t& selected : bridgeState.categorySelected) selected = 0;
    bridgeState.grantTrampoline = nullptr;
    bridgeState.purchaseEntryTrampoline = nullptr;
    bridgeState.sellQuoteTrampoline = nullptr;
    bridgeState.priceCatalog.clear();
    bridgeState.exchangeCatalog.clear();
    lastMessage = "Waiting for native item interfaces.";
    // Blocks outside m_pages, such as spawned objects, stay mapped after this body until the base
    // class is destroyed, so every tracked block is first put back to read-write.
    for (const WorldBlock& block : blocks) protect(block.address, block.size, PAGE_READWRITE);
    // MEM_RELEASE with size 0 frees each whole reservation, including the partly committed
    // twoPages block; the page released in add_broken_previews is not in m_pages.
    for (void* pages : m_pages) VirtualFree(pages, 0, MEM_RELEASE);
}

// Points the module at this world's build entry with every category and sales selected and both
// hook-ready flags cleared, then lets activation install the four detours.
bool HardeningWorld::install_detours() {
    build = hardening_game::build_entry();
    bridgeState.identifiedBuild = &build;
    for (uint8_t& selected : bridgeState.categorySelected) selected = 1;
    bridgeState.salesSelected = 1;
    bridgeState.allSelected = 1;
    bridgeState.selectionReady = 1;
    bridgeState.purchaseHooksReady = 0;
    bridgeState.salesHooksReady = 0;
    lua_State* state = standin::new_lua_state();
    // As Lua calls it, through what registration hands the loader.
    const auto activate = registered_native_function("TVQDirectVavivizActivate");
    const auto reply = standin::call_function(state, standin::LuaValue::of(activate), {});
    standin::delete_lua_state(state);
    // Success needs exactly one reply value equal to true; an error, no value or extra values
    // count as failure.
    return reply.size() == 1 && reply[0] == standin::LuaValue::of(true);
}

// Candidates are picked by the bits of `random` from bit 8 up. Lower bits decide form choices, so
// the two do not move together. Every listed kind is filled by the constructor, so no candidate
// list is empty.
uint64_t HardeningWorld::address_of(AddressKind kind, uint64_t random) const {
    switch (kind) {
    case AddressKind::Small:
        // Yields 1 to 0xFFFF, never 0, so Small stays apart from Null and below 0x10000.
        return 1 + random % 0xFFFF;
    case AddressKind::Wild:
        // One draw in four takes a fixed far address. The rest fall between 0x10000 and the top of
        // the user range, mapped or not.
        if (random % 4 == 0) return kFarAddresses[(random >> 8) % std::size(kFarAddresses)];
        // With bit 0 set the low three bits are cleared, giving 8-byte alignment. Example: random
        // = 0x81 gives 0x10000 + 0x10 = 0x10010.
        return (0x10000 + (random >> 3) % (0x7FFFFFFFFFFFull - 0x10000)) & ~uint64_t{(random & 1) ? 7u : 0u};
    case AddressKind::Unaligned: {
        const auto& objects = addresses[static_cast<size_t>((random & 1) ? AddressKind::Preview : AddressKind::Window)];
        // Bit 0 chooses previews or windows, bits from 8 up choose the object, and bits from 4 up
        // add 1 to 7. For example, (random >> 4) % 7 = 3 gives object + 4, so the result is never
        // the object itself.
        return objects[(random >> 8) % objects.size()] + 1 + (random >> 4) % 7;
    }
    default: {
        const auto& candidates = addresses[static_cast<size_t>(kind)];
        return candidates[(random >> 8) % candidates.size()];
    }
    }
}

// Every allocation is kept in m_pages for the destructor to release.
void* HardeningWorld::new_pages(size_t bytes, DWORD protection) {
    void* pages = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, protection);
    m_pages.push_back(pages);
    return pages;
}

// A block starts recorded as PAGE_READWRITE; set_protection updates the record when the world
// changes a page.
void HardeningWorld::track(uint64_t address, size_t size, BlockRole role) {
    blocks.push_back({address, size, PAGE_READWRITE, role});
}

// Records are matched by start address only, so a protection applied where no block begins changes
// memory without changing any record.
void HardeningWorld::set_protection(uint64_t address, size_t size, DWORD protection) {
    protect(address, size, protection);
    for (WorldBlock& block : blocks) {
        if (block.address == address) block.protect = protection;
    }
}

// Listed in items and tracked with role Item, the only role whose grade byte may change when a
// registry entry accounts for it.
uint64_t HardeningWorld::new_tracked_item(NameKey templateName, uint8_t grade) {
    const uint64_t item = new_item(templateName, grade);
    items.push_back(item);
    track(item, kItemSize, BlockRole::Item);
    return item;
}

// Each preview starts with stock 20 and is tracked with role Preview. It joins `previews` but no
// address list, so the caller decides its kind.
uint64_t HardeningWorld::spawn_preview(uint64_t item, int32_t price) {
    const auto preview = reinterpret_cast<uint64_t>(standin::spawn_object(guiDataClass, nullptr, kPreviewSize));
    at<uint64_t>(preview, kPreviewItemOffset) = item;
    at<int32_t>(preview, kPreviewPriceOffset) = price;
    at<int32_t>(preview, kPreviewStockOffset) = 20;
    previews.push_back(preview);
    track(preview, kPreviewSize, BlockRole::Preview);
    return preview;
}

uint64_t HardeningWorld::add_preview(const wchar_t* templateName, uint8_t grade, int32_t price) {
    const uint64_t preview = spawn_preview(new_tracked_item(name_key(templateName), grade), price);
    addresses[static_cast<size_t>(AddressKind::Preview)].push_back(preview);
    return preview;
}

void HardeningWorld::add_broken_previews() {
    auto& stale = addresses[static_cast<size_t>(AddressKind::StalePreview)];
    auto& freed = addresses[static_cast<size_t>(AddressKind::Freed)];
    auto& reserved = addresses[static_cast<size_t>(AddressKind::Reserved)];

    // A page allocated and released at once yields an address that was valid and no longer is; a
    // second entry points 0x100 inside it.
    void* released = VirtualAlloc(nullptr, kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    VirtualFree(released, 0, MEM_RELEASE);
    freed.push_back(reinterpret_cast<uint64_t>(released));
    freed.push_back(reinterpret_cast<uint64_t>(released) + 0x100);
    // Two pages are reserved and only the first is committed below, so the listed address is the
    // start of a reserved, uncommitted page.
    auto* twoPages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE, PAGE_NOACCESS));
    m_pages.push_back(twoPages);
    VirtualAlloc(twoPages, kPage, MEM_COMMIT, PAGE_READWRITE);
    reserved.push_back(reinterpret_cast<uint64_t>(twoPages) + kPage);
    // A committed two-page block whose second page is decommitted again; its entry lies 0x40 into
    // that page.
    auto* decommitted = static_cast<uint8_t*>(new_pages(2 * kPage));
    VirtualFree(decommitted + kPage, kPage, MEM_DECOMMIT);
    reserved.push_back(reinterpret_cast<uint64_t>(decommitted) + kPage + 0x40);

    using Defect = void (*)(uint64_t preview, uint64_t item);
    // Each defect damages one fresh preview or its item in one way. The damage is one of: no item,
    // an item pointer off by 4, an owner of 8, a container of 0x10000, grade 6, a zero or
    // arbitrary template key, or flags marking a class default or a destroyed object.
    static const Defect kDefects[] = {
        [](uint64_t p, uint64_t) { at<uint64_t>(p, kPreviewItemOffset) = 0; },
        [](uint64_t p, uint64_t i) { at<uint64_t>(p, kPreviewItemOffset) = i + 4; },
        [](uint64_t, uint64_t i) { at<uint64_t>(i, kItemOwnerOffset) = 8; },
        [](uint64_t, uint64_t i) { at<uint64_t>(i, kItemContainerOffset) = 0x10000; },
        [](uint64_t, uint64_t i) { at<uint8_t>(i, kItemGradeOffset) = 6; },
        [](uint64_t, uint64_t i) { at<NameKey>(i, kItemTemplateOffset) = 0; },
        [](uint64_t, uint64_t i) { at<NameKey>(i, kItemTemplateOffset) = 0xFFFFFFF0'0000FFFFull; },
        [](uint64_t p, uint64_t) { standin::set_object_flags(reinterpret_cast<UObject*>(p), RF_ClassDefaultObject); },
        [](uint64_t p, uint64_t) { standin::set_object_flags(reinterpret_cast<UObject*>(p), RF_BeginDestroyed); },
        [](uint64_t p, uint64_t) { standin::set_object_flags(reinterpret_cast<UObject*>(p), RF_FinishDestroyed); },
    };
    // Ten defects, each applied to its own Item_Water item at grade 1 shown at price 40; all of
    // them are listed as StalePreview.
    for (const Defect defect : kDefects) {
        const uint64_t item = new_tracked_item(templateKeys[2], 1);
        const uint64_t preview = spawn_preview(item, 40);
        defect(preview, item);
        stale.push_back(preview);
    }
    // Items that point where nothing can be read.
    for (const uint64_t target : {freed[0], reserved[0], reserved[1]}) stale.push_back(spawn_preview(target, 41));
    // An item whose first 400 bytes are committed and whose grade byte lies in reserved memory.
    const uint64_t split = reinterpret_cast<uint64_t>(twoPages) + kPage - 400;
    // Only the template is written. The 400 bytes are tracked as an Other block, not an Item, so
    // nothing in them may change.
    at<NameKey>(split, kItemTemplateOffset) = templateKeys[0];
    track(split, 400);
    stale.push_back(spawn_preview(split, 42));

    // An object spawned and freed at once; its address joins Freed.
    UObject* gone = standin::spawn_object(guiDataClass, nullptr, kPreviewSize);
    standin::free_object(gone);
    freed.push_back(reinterpret_cast<uint64_t>(gone));
}

void HardeningWorld::add_protected_pages() {
    auto& readOnly = addresses[static_cast<size_t>(AddressKind::ReadOnly)];
    auto& guard = addresses[static_cast<size_t>(AddressKind::GuardPage)];
    auto& noAccess = addresses[static_cast<size_t>(AddressKind::NoAccess)];
    auto& stale = addresses[static_cast<size_t>(AddressKind::StalePreview)];
    struct Protected {
        DWORD protection;
        std::vector<uint64_t>* kind;
    };
    // Two protections per kind: readable ones go to ReadOnly, guarded ones to GuardPage, and
    // unreadable ones to NoAccess.
    const Protected kinds[] = {{PAGE_READONLY, &readOnly},           {PAGE_EXECUTE_READ, &readOnly},
                               {PAGE_READWRITE | PAGE_GUARD, &guard}, {PAGE_READONLY | PAGE_GUARD, &guard},
                               {PAGE_NOACCESS, &noAccess},           {PAGE_EXECUTE, &noAccess}};
    for (const Protected& p : kinds) {
        // A preview on such a page, of a writable item: a read-only preview may still show
        // another grade.
        const uint64_t preview = spawn_preview(new_tracked_item(templateKeys[3], 3), 700);
        // Protection is applied only after spawn_preview has written the preview's fields, since
        // those writes would fault afterwards.
        set_protection(preview, kPreviewSize, p.protection);
        p.kind->push_back(preview);
        // An item on such a page, and a preview of it.
        const uint64_t item = new_tracked_item(templateKeys[1], 1);
        set_protection(item, kItemSize, p.protection);
        p.kind->push_back(item);
        // A preview of a read-only item is listed as ReadOnly. One of a guarded or no-access item
        // becomes StalePreview, which the module must leave unchanged.
        const uint64_t previewOfItem = spawn_preview(item, 43);
        (p.protection == PAGE_READONLY || p.protection == PAGE_EXECUTE_READ ? readOnly : stale).push_back(previewOfItem);
    }
}

// Defines the window class with two properties at 1208 and 1224 and spawns four windows in modes
// 1, 2, 0 and 9, listed as Window. A fifth window in mode 2 is made read-only after its mode is
// written and is listed only under ReadOnly, not in `windows`.
void HardeningWorld::add_windows() {
    UClass* windowClass = standin::define_class(L"/Script/DuneSandbox.VendingMachineWindow");
    standin::define_property(windowClass, L"m_CurrentSelectedItemData", 1208, 8);
    standin::define_property(windowClass, L"m_BuySellQuantityDialogContentClass", 1224, 8);
    for (const uint8_t mode : {uint8_t{1}, uint8_t{2}, uint8_t{0}, uint8_t{9}}) {
        const auto window = reinterpret_cast<uint64_t>(standin::spawn_object(windowClass, nullptr, kWindowSize));
        at<uint8_t>(window, kModeOffset) = mode;
        windows.push_back(window);
        track(window, kWindowSize);
        addresses[static_cast<size_t>(AddressKind::Window)].push_back(window);
    }
    const auto readOnlyWindow = reinterpret_cast<uint64_t>(standin::spawn_object(windowClass, nullptr, kWindowSize));
    at<uint8_t>(readOnlyWindow, kModeOffset) = 2;
    track(readOnlyWindow, kWindowSize);
    set_protection(readOnlyWindow, kWindowSize, PAGE_READONLY);
    addresses[static_cast<size_t>(AddressKind::ReadOnly)].push_back(readOnlyWindow);
}

}  // namespace testsupport
