#pragma once
// The simulated game as the session sees it: the player's character, funds, vendors with stock,
// shop previews and the merchant window, named by the game's own names (template and vendor row
// names). Built once per session; everything runs on the game thread.
#include <cstdint>
#include <memory>
#include <string>

struct ItemRecord {
    std::string templateName;
    int32_t quantity = 0;
    int32_t grade = 0;
};

struct PreviewView {
    int32_t price = 0;
    int32_t grade = 0;
};

class SessionWorld {
public:
    SessionWorld();
    ~SessionWorld();
    SessionWorld(const SessionWorld&) = delete;
    SessionWorld& operator=(const SessionWorld&) = delete;

    bool ready() const;
    const void* character() const;
    int64_t funds() const;
    // The game's own unit price of a template; false when the game does not sell it.
    bool unit_price(const std::string& templateName, int32_t* price) const;
    bool stock(const std::string& vendor, const std::string& templateName, int32_t* stock) const;
    // The player buys through the game's shop RPC, as the shop window does. False when the game
    // could not even attempt it (unknown vendor or template).
    bool buy(const std::string& vendor, const std::string& templateName, int32_t quantity);
    // Items the game's grant has built so far.
    uint64_t grant_count() const;
    // The item the player received last.
    bool last_item(ItemRecord& item) const;
    // The player sells a stack of a template from the inventory; `paid` is what the vendor paid.
    bool sell(const std::string& vendor, const std::string& templateName, int32_t quantity, int32_t* paid);
    // A fresh shop preview of the vendor's offer of the template; null when there is none.
    const void* open_preview(const std::string& vendor, const std::string& templateName);
    bool preview(uintptr_t gui, PreviewView& preview) const;
    // The merchant window, switched to "buy" or "sell".
    const void* merchant_window(const std::string& mode);
    // One engine frame as far as the loader sees it: a ProcessEvent, whose pre-hook runs the
    // queued ExecuteInGameThread actions.
    void tick();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
