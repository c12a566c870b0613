/*
 * Fixed starting data for the simulated world, held as constexpr tables. Each offer names its
 * template through the same wide-string constant that the template table uses. A vendor row can
 * carry several offers, and one template can be offered by several rows.
 */
#pragma once
// What the simulated world starts with: item templates, the players' funds and the vendors'
// offers.
#include <cstdint>

namespace sim {

// The price of one unit and the most units one stack holds. For example, the spice entry costs 90
// per unit and stacks to 500.
struct TemplateContent {
    const wchar_t* name;
    int32_t unitPrice;
    int32_t stackSize;
};

inline constexpr wchar_t kCurrencyName[] = L"Solaris";

inline constexpr wchar_t kStillsuit[] = L"Stillsuit_Mk5";
inline constexpr wchar_t kPlastanium[] = L"Plastanium_Ingot";
inline constexpr wchar_t kSpice[] = L"Spice_Melange";
inline constexpr wchar_t kSandbikeEngine[] = L"Sandbike_Engine";
inline constexpr wchar_t kWaterFlask[] = L"Water_Flask";
inline constexpr wchar_t kCombatKnife[] = L"Combat_Knife";

// There are six templates. Single-unit gear (stack 1) is priced in the thousands, and bulk goods
// in tens or hundreds.
inline constexpr TemplateContent kTemplates[] = {
    {kStillsuit, 12000, 1},      {kPlastanium, 240, 100}, {kSpice, 90, 500},
    {kSandbikeEngine, 8000, 1}, {kWaterFlask, 30, 10},   {kCombatKnife, 1500, 1},
};

// The local player starts with 20 times the funds of any other player.
constexpr int64_t kLocalPlayerFunds = 1000000;
constexpr int64_t kOtherPlayerFunds = 50000;

struct OfferContent {
    const wchar_t* vendorRow;
    const wchar_t* templateName;
    uint8_t grade;
    int32_t stock;  // -1 unlimited
};

// There are nine offers across six vendor rows, at grades 0 to 2. Only the first water-flask offer
// has unlimited stock.
inline constexpr OfferContent kOffers[] = {
    {L"TradingPost_Vendor1", kWaterFlask, 0, -1},
    {L"TradingPost_Vendor1", kPlastanium, 0, 500},
    {L"TradingPost_Vendor2", kSpice, 0, 2000},
    {L"TradingPost_Vendor3", kSandbikeEngine, 1, 5},
    {L"TradingPost_Vendor4", kCombatKnife, 2, 8},
    {L"Exchange_Replacement_Vendor", kStillsuit, 0, 10},
    {L"Exchange_Replacement_Vendor", kPlastanium, 0, 1000},
    {L"Exchange_Replacement_Vendor", kCombatKnife, 0, 20},
    {L"Scavenger_Vendor", kWaterFlask, 0, 40},
};

}  // namespace sim
