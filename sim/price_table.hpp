#pragma once
// The simulated game's prices: one unit price per item template, and the currency they are in.
#include <cstdint>

#include "config/name_key.hpp"

constexpr size_t kSimPriceCapacity = 64;

// Sets (or replaces) a template's unit price; false when the table is full.
bool sim_set_item_price(NameKey templateName, int32_t unitPrice);
void sim_clear_item_prices();
// The template's unit price; false when the game does not sell it.
bool sim_item_price(NameKey templateName, int32_t* unitPrice);

void sim_set_currency(NameKey currency);
NameKey sim_currency();
