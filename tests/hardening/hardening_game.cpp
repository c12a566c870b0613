#include "tests/hardening/hardening_game.hpp"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <limits>

#if defined(_MSC_VER)
// noinline keeps each function as a separate body at its own address; on GCC-style compilers,
// noipa also stops callers from relying on its contents.
#define GAME_FUNCTION __declspec(noinline)
#else
#define GAME_FUNCTION __attribute__((noinline, noipa))
#endif

namespace hardening_game {

namespace {

constexpr uint8_t kQuoteOk = 0;
constexpr uint8_t kQuoteNotSold = 1;
constexpr uint8_t kQuoteTooLarge = 5;
constexpr int64_t kBuyBackDivisor = 4;  // the game buys back at a quarter of its ask
constexpr size_t kGrantResultBytes = 48;
constexpr size_t kGrantedOffset = 32;
// Only the first 35 bytes are cleared, which covers the granted flag at offset 32.
constexpr size_t kClearedResultBytes = 35;

// 24 bytes: name at 0, quantity at 8, reserved 12 to 19, grade at 20. stormy_purchase in the storm
// test writes the same layout.
struct Description {
    NameKey templateName;
    int32_t quantity;
    int32_t reserved[2];
    int32_t grade;
};
static_assert(sizeof(Description) == 24);

// Written on the game thread before the run, read by whoever calls.
std::map<NameKey, int32_t> g_prices;
NameKey g_currency = 0;
std::map<const void*, std::map<NameKey, uint64_t>> g_rowsByTable;
std::atomic<uint64_t> g_grants{0};
std::atomic<int32_t> g_lastGrade{-1};

// Reads the item's template key and looks up its price. A null item or an unpriced template gives
// false and leaves price unchanged.
bool price_of(const void* item, int32_t& price) {
    if (item == nullptr) return false;
    NameKey name = 0;
    std::memcpy(&name, static_cast<const unsigned char*>(item) + kItemTemplateOffset, sizeof name);
    const auto it = g_prices.find(name);
    if (it == g_prices.end()) return false;
    price = it->second;
    return true;
}

void write_quote(QuoteValue* out, uint8_t status, int32_t amount) {
    *out = QuoteValue{g_currency, status, {}, amount};
}

// The roles the module only hashes.
GAME_FUNCTION int64_t hashed_only(int64_t a, int64_t b) { return a * 31 + b; }

}  // namespace

GAME_FUNCTION QuoteValue* sell_quote(QuoteValue* out, void*, uint64_t, void*, void* item, uint64_t, int32_t, uint64_t,
                                     int32_t quantity, uint64_t) {
    if (out == nullptr) return out;
    int32_t price = 0;
    // A quantity below one or an unpriced item gives the not-sold status with zero.
    if (quantity < 1 || !price_of(item, price)) {
        write_quote(out, kQuoteNotSold, 0);
        return out;
    }
    // The product is computed in 64 bits, for example 101 × 3 / 4 = 75. 2147483647 × 12 / 4
    // exceeds the int32 range and gives the too-large status.
    const int64_t amount = int64_t{price} * quantity / kBuyBackDivisor;
    if (amount > std::numeric_limits<int32_t>::max()) {
        write_quote(out, kQuoteTooLarge, 0);
        return out;
    }
    write_quote(out, kQuoteOk, static_cast<int32_t>(amount));
    return out;
}

GAME_FUNCTION QuoteValue* unit_quote(QuoteValue* out, void*, void*, void*, void* item, bool) {
    if (out == nullptr) return out;
    int32_t price = 0;
    if (!price_of(item, price)) {
        write_quote(out, kQuoteNotSold, 0);
        return out;
    }
    // The unit quote is the full price, with no buy-back division.
    write_quote(out, kQuoteOk, price);
    return out;
}

GAME_FUNCTION void* item_grant(void* result, void*, void*, void* description, uint8_t, void*) {
    if (result == nullptr) return result;
    auto* bytes = static_cast<unsigned char*>(result);
    std::memset(bytes, 0, kClearedResultBytes);
    const auto* asked = static_cast<const Description*>(description);
    // A missing description or a quantity below one leaves the result cleared and is not counted.
    if (asked == nullptr || asked->quantity < 1) return result;
    bytes[kGrantedOffset] = 1;
    g_grants.fetch_add(1);
    // The grade is recorded so that tests can read it back through last_granted_grade.
    g_lastGrade.store(asked->grade);
    return result;
}

GAME_FUNCTION void purchase_entry(void* character, void* vendor, const uint64_t* templateId, int32_t quantity) {
    // Null arguments or a quantity below one end the purchase before any grant.
    if (character == nullptr || vendor == nullptr || templateId == nullptr || quantity < 1) return;
    Description description{*templateId, quantity, {}, 0};
    alignas(16) unsigned char result[kGrantResultBytes] = {};
    // The grant result lives on this frame only; the purchase entry keeps none of it.
    item_grant(result, vendor, character, &description, kPurchaseGrantKind, nullptr);
}

GAME_FUNCTION void* row_lookup(void* table, NameKey rowName, const wchar_t*, int32_t) {
    // Rows are found by table address. A replacement table answers only after set_vendor_rows has
    // been called for it.
    const auto rows = g_rowsByTable.find(table);
    if (rows == g_rowsByTable.end()) return nullptr;
    const auto row = rows->second.find(rowName);
    return row == rows->second.end() ? nullptr : reinterpret_cast<void*>(row->second);
}

GameBuild build_entry() {
    // Offsets are taken from the running executable's base, so these functions must belong to that
    // image.
    const auto base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    const auto rva = [base](const void* function) {
        return HashedRange{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function) - base), 16, ""};
    };
    GameBuild build{"Hardening game", {}};
    // Every range first gets hashed_only; the named ranges then overwrite their own entries.
    for (HashedRange& range : build.ranges) range = rva(reinterpret_cast<const void*>(&hashed_only));
    build.ranges[kSellQuoteRange] = rva(reinterpret_cast<const void*>(&sell_quote));
    build.ranges[kUnitQuoteRange] = rva(reinterpret_cast<const void*>(&unit_quote));
    build.ranges[kItemGrantRange] = rva(reinterpret_cast<const void*>(&item_grant));
    build.ranges[kPurchaseEntryRange] = rva(reinterpret_cast<const void*>(&purchase_entry));
    build.ranges[kRowLookupRange] = rva(reinterpret_cast<const void*>(&row_lookup));
    return build;
}

void set_price(NameKey templateName, int32_t unitPrice) { g_prices[templateName] = unitPrice; }
void set_currency(NameKey currency) { g_currency = currency; }
// Replaces any rows set earlier for the same table.
void set_vendor_rows(const void* table, const std::map<NameKey, uint64_t>& rows) { g_rowsByTable[table] = rows; }
uint64_t grant_count() { return g_grants.load(); }
int32_t last_granted_grade() { return g_lastGrade.load(); }

}  // namespace hardening_game
