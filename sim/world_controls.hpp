#pragma once
// Changing the simulated game while it runs: more players and offers, funds, the merchant
// window's mode, the session's answers, and hooks for tests into the purchase path.
#include <cstdint>

#include "config/name_key.hpp"
#include "host/unreal_objects.hpp"
#include "sim/game_state.hpp"

namespace sim {

// A new player's character and controller, possessed by each other, both with authority. Only a
// local player's controller answers true to IsLocalPlayerController.
RC::Unreal::UObject* add_player(bool local, int64_t funds);
bool set_funds(const RC::Unreal::UObject* character, int64_t funds);

// A new offer with its shop preview (an unsaved item of the template and grade, the template's
// unit price, the stock); null for an unknown vendor or template, or one already offered.
RC::Unreal::UObject* add_offer(const RC::Unreal::UObject* vendor, NameKey templateName, uint8_t grade, int32_t stock);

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
