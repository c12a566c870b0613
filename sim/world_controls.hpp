#pragma once
// Changing the simulated game while it runs: more players and offers, funds, the merchant
// window's mode, the session's answers, what quotes say, and hooks for tests into the purchase path.
#include <cstdint>

#include "config/name_key.hpp"
#include "host/unreal_objects.hpp"
#include "sim/game_state.hpp"
#include "sim/quote_shape.hpp"

namespace sim {

// A new player's character and controller, possessed by each other, both with authority. Only a
// local player's controller answers true to IsLocalPlayerController.
RC::Unreal::UObject* add_player(bool local, int64_t funds);
bool set_funds(const RC::Unreal::UObject* character, int64_t funds);
// The player's funds in any currency, the game's own included.
bool set_funds_in(const RC::Unreal::UObject* character, NameKey currency, int64_t funds);

// From now on the vendor's sell quotes or unit quotes for the template come back with the shape's
// figures in place of the game's own (a sell quote of any quantity); an empty shape gives the
// game's own back. False for an unknown vendor or one without a row.
bool shape_quotes(const RC::Unreal::UObject* vendor, NameKey templateName, QuoteFunction function,
                  const QuoteShape& shape);

// A new offer with its shop preview (an unsaved item of the template and grade, the template's
// unit price, the stock); null for an unknown vendor or template, or one already offered.
RC::Unreal::UObject* add_offer(const RC::Unreal::UObject* vendor, NameKey templateName, uint8_t grade, int32_t stock);

// The game changing its shop previews by itself. Freed objects go back to the loader's pool, so
// what is spawned next may land where they were.
// Another ShopItemGuiData showing the same item as `preview` (its price and stock too).
RC::Unreal::UObject* add_preview_of(RC::Unreal::UObject* preview);
// Destroys a preview made by add_preview_of.
void close_preview(RC::Unreal::UObject* preview);
// The offer's preview gets a new unsaved item of the offer's template and grade; the old item is
// freed first. Returns the new item; null for an unknown vendor or offer.
RC::Unreal::UObject* renew_offer_item(const RC::Unreal::UObject* vendor, NameKey templateName);
// The item the offer's preview shows becomes the character's (owner and container set, in the
// inventory) and the preview gets a new item. Returns the handed item; null when unknown.
RC::Unreal::UObject* hand_offer_item_to(const RC::Unreal::UObject* vendor, NameKey templateName,
                                        RC::Unreal::UObject* character);

// The merchant window's mode byte: 1 buying, 2 selling, anything else unknown.
void set_window_mode(uint8_t mode);
void set_console_variable(const wchar_t* name, int32_t value);
void set_solo_play(bool solo);

// Called after every item the grant hands out; an empty listener removes it.
void on_item_granted(GrantListener listener);
// Purchases hand the grant this buffer (at least 48 bytes) for its result; null gives each
// purchase its own again. Lets a test make the result unwritable.
void route_grant_results(void* buffer);

}  // namespace sim
