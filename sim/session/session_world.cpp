// The session's view of the simulated world, over the game's own state and shop actions.
#include "sim/session/session_world.hpp"

#include "host/unreal.hpp"
#include "sim/game_state.hpp"
#include "sim/item_instance.hpp"
#include "sim/item_templates.hpp"
#include "sim/name_keys.hpp"
#include "sim/shop_actions.hpp"
#include "sim/shop_preview_layout.hpp"
#include "sim/sim_ledger.hpp"
#include "sim/sim_world.hpp"
#include "standin/ue4ss/standin.hpp"

namespace {

// The key of a name the game already knows; 0 for any other (nothing is added to the names).
NameKey known_name(const std::string& text) {
    // An empty text has no key, so 0 comes back without a lookup.
    if (text.empty()) return 0;
    const std::wstring wide(text.begin(), text.end());
    // FNAME_Find only looks the name up. The wide copy turns each byte into one wide character, so
    // a match is found for names written in plain ASCII.
    const RC::Unreal::FName name(wide.c_str(), RC::Unreal::FNAME_Find);
    return name_key_of(name);
}

sim::Vendor* vendor_named(const std::string& rowName) {
    const NameKey key = known_name(rowName);
    // Key 0 means the game has no such name, so no vendor can carry it and the scan is skipped.
    if (key == 0) return nullptr;
    // The first vendor whose row key matches wins. The result points into game_state().vendors.
    for (sim::Vendor& vendor : sim::game_state().vendors) {
        if (vendor.rowName == key) return &vendor;
    }
    return nullptr;
}

sim::VendorOffer* offer_of(const std::string& vendorRow, const std::string& templateName) {
    sim::Vendor* vendor = vendor_named(vendorRow);
    const NameKey key = known_name(templateName);
    // Null when the vendor or the template is unknown; otherwise find_offer decides.
    return vendor && key ? sim::find_offer(*vendor, key) : nullptr;
}

std::string text_of(NameKey key) {
    const std::wstring wide = sim::name_text(key);
    // Each wide character is cast to one char, the reverse of the widening in known_name.
    return std::string(wide.begin(), wide.end());
}

// Precondition: ready() holds, because find_player's result is dereferenced unchecked.
sim::Player& local_player() { return *sim::find_player(sim::simulated_world().localCharacter); }

}  // namespace

// Holds the world that build_simulated_world returned; that world is one global.
struct SessionWorld::Parts {
    const sim::SimulatedWorld* world = nullptr;
};

SessionWorld::SessionWorld() : m_parts(std::make_unique<Parts>()) {
    // Building resets and rebuilds the single global world, so a new SessionWorld discards
    // whatever world existed before it.
    m_parts->world = &sim::build_simulated_world();
}

// Tearing down resets that same global world, so m_parts->world then points at an emptied world.
SessionWorld::~SessionWorld() { sim::tear_down_simulated_world(); }

bool SessionWorld::ready() const {
    // Both a local character and a player entry for it are required.
    return m_parts->world->localCharacter != nullptr && sim::find_player(m_parts->world->localCharacter) != nullptr;
}

const void* SessionWorld::character() const { return m_parts->world->localCharacter; }

int64_t SessionWorld::funds() const { return local_player().funds; }

bool SessionWorld::unit_price(const std::string& templateName, int32_t* price) const {
    // An unknown name reaches find_item_template as key 0.
    const sim::ItemTemplate* found = sim::find_item_template(known_name(templateName));
    if (found == nullptr) return false;
    *price = found->unitPrice;
    return true;
}

bool SessionWorld::stock(const std::string& vendor, const std::string& templateName, int32_t* stock) const {
    const sim::VendorOffer* offer = offer_of(vendor, templateName);
    if (offer == nullptr) return false;
    *stock = offer->stock;
    return true;
}

bool SessionWorld::buy(const std::string& vendor, const std::string& templateName, int32_t quantity) {
    sim::Vendor* seller = vendor_named(vendor);
    const NameKey key = known_name(templateName);
    if (seller == nullptr || key == 0) return false;
    // True once the RPC has been sent; sim::buy's own result is dropped. Callers see the outcome
    // through funds, grant_count or last_item.
    sim::buy(m_parts->world->localCharacter, seller->object, key, quantity);
    return true;
}

// Counts grants since the ledger was last reset, which building the world does.
uint64_t SessionWorld::grant_count() const { return sim::ledger().grants; }

bool SessionWorld::last_item(ItemRecord& item) const {
    const sim::Player& player = local_player();
    if (player.inventory.empty()) return false;
    // The back of the inventory is taken as the item received last.
    const sim::ItemView view = sim::view_item(player.inventory.back());
    item = ItemRecord{text_of(view.templateName), view.quantity, view.grade};
    return true;
}

bool SessionWorld::sell(const std::string& vendor, const std::string& templateName, int32_t quantity, int32_t* paid) {
    sim::Vendor* buyer = vendor_named(vendor);
    const NameKey key = known_name(templateName);
    if (buyer == nullptr || key == 0) return false;
    sim::Player& player = local_player();
    for (RC::Unreal::UObject* held : player.inventory) {
        const sim::ItemView view = sim::view_item(held);
        // The first stack of the template that holds at least `quantity` is used, and stacks are
        // never combined. With stacks of 3 and 10, selling 5 skips the 3 and sells from the 10.
        if (view.templateName != key || view.quantity < quantity) continue;
        const int64_t before = player.funds;
        // A failed sale returns false at once; later stacks are not tried.
        if (!sim::sell(m_parts->world->localCharacter, buyer->object, view.databaseId, quantity)) return false;
        *paid = static_cast<int32_t>(player.funds - before);
        return true;
    }
    return false;
}

const void* SessionWorld::open_preview(const std::string& vendor, const std::string& templateName) {
    const sim::VendorOffer* offer = offer_of(vendor, templateName);
    return offer ? offer->preview : nullptr;
}

bool SessionWorld::preview(uintptr_t gui, PreviewView& preview) const {
    for (const sim::Vendor& vendor : sim::game_state().vendors) {
        for (const sim::VendorOffer& offer : vendor.offers) {
            // The gui value is matched by address against every offer's preview, across all
            // vendors.
            if (reinterpret_cast<uintptr_t>(offer.preview) != gui) continue;
            auto* item = sim::shop_field<RC::Unreal::UObject*>(offer.preview, sim::kShopItemItemOffset);
            preview.price = sim::shop_field<int32_t>(offer.preview, sim::kShopItemPriceOffset);
            // A preview with no item object reports grade -1.
            preview.grade = item ? sim::view_item(item).grade : -1;
            return true;
        }
    }
    return false;
}

const void* SessionWorld::merchant_window(const std::string& mode) {
    RC::Unreal::UObject* window = m_parts->world->merchantWindow;
    // Any mode other than "buy" or "sell", or a missing window, gives null and leaves the mode
    // byte unchanged.
    if (window == nullptr || (mode != "buy" && mode != "sell")) return nullptr;
    sim::shop_field<uint8_t>(window, sim::kWindowModeOffset) = mode == "buy" ? sim::kWindowBuying : sim::kWindowSelling;
    return window;
}
