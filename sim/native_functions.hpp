#pragma once
// The simulated game's native functions: the ones the module hooks or calls, and five that are
// only hashed. They are exported by name from sim.exe so that its build entry can be taken from
// the export table; the module itself finds them by the entry's offsets, as in the real game.
//
// Each is an ordinary compiled function that is never inlined into its callers, so a call from
// one to another really goes through the callee's entry where a detour may sit.
#include <cstdint>

#include "sim/quote_value.hpp"

#if defined(_MSC_VER)
#define SIM_NATIVE extern "C" __declspec(dllexport) __declspec(noinline)
#else
#define SIM_NATIVE extern "C" __declspec(dllexport) __attribute__((noinline, noipa))
#endif

// The grant kind the purchase entry asks for.
constexpr uint8_t kShopPurchaseGrantKind = 22;

// Item description read by the grant: template name, quantity, grade.
struct SimItemDescription {
    NameKey templateName;  // 0
    int32_t quantity;      // 8
    int32_t reserved[2];   // 12
    int32_t grade;         // 20
};
static_assert(sizeof(SimItemDescription) == 24);

// Grant result: the granted item instance at 0, its quantity at 8, and the byte at 32 nonzero
// when an item was granted.
constexpr size_t kGrantResultSize = 48;
constexpr size_t kGrantResultItemOffset = 0;
constexpr size_t kGrantResultQuantityOffset = 8;
constexpr size_t kGrantResultGrantedOffset = 32;
constexpr size_t kGrantResultClearedBytes = 35;

// Sell quote: (out, character, third, vendor row, item, sixth, seventh, eighth, quantity, tenth).
SIM_NATIVE sim::QuoteValue* game_sell_quote(sim::QuoteValue* out, void* character, uint64_t third, void* vendorRow,
                                            void* item, uint64_t sixth, int32_t seventh, uint64_t eighth,
                                            int32_t quantity, uint64_t tenth);
// Unit quote: (out, character, buy tags, buy items, item, flag).
SIM_NATIVE sim::QuoteValue* game_unit_quote(sim::QuoteValue* out, void* character, const void* buyTags,
                                            const void* buyItems, void* item, bool flag);
// Item grant: (result buffer, context, recipient, description, kind, extra) -> result buffer.
SIM_NATIVE void* game_item_grant(void* result, void* context, void* recipient, const SimItemDescription* description,
                                 uint8_t kind, void* extra);
// Shop purchase entry behind ServerPurchaseShopItems.
SIM_NATIVE void game_purchase_entry(void* character, void* vendor, const uint64_t* templateId, int32_t quantity);
// Data-table row lookup: (table, row name, context text, 0) -> row or null.
SIM_NATIVE void* game_row_lookup(const void* table, uint64_t rowName, const wchar_t* context, int32_t flags);

// Functions the build entry only hashes.
SIM_NATIVE uint32_t game_signature_0(const uint8_t* bytes, uint32_t count);
SIM_NATIVE uint64_t game_signature_4(uint64_t seed, uint32_t rounds);
SIM_NATIVE int32_t game_signature_5(const int32_t* values, int32_t count, int32_t limit);
SIM_NATIVE uint32_t game_signature_6(const wchar_t* text);
SIM_NATIVE int64_t game_signature_7(int64_t a, int64_t b, int64_t c);

// The export names in range order (index = range role in the build entry).
inline constexpr const char* kSimulatedGameExports[10] = {
    "game_signature_0", "game_sell_quote",  "game_unit_quote",  "game_item_grant",     "game_signature_4",
    "game_signature_5", "game_signature_6", "game_signature_7", "game_purchase_entry", "game_row_lookup",
};

// The ten functions' addresses in the same order.
const void* const* simulated_game_functions();
