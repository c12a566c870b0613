/*
 * Lists the ten native functions in the same order as kSimulatedGameExports, so one index names
 * the same function in both; main reads entry 0 to keep the table in the image.
 */
#include "sim/native_functions.hpp"

namespace {
const void* const kFunctions[10] = {
    reinterpret_cast<const void*>(&game_signature_0), reinterpret_cast<const void*>(&game_sell_quote),
    reinterpret_cast<const void*>(&game_unit_quote),  reinterpret_cast<const void*>(&game_item_grant),
    reinterpret_cast<const void*>(&game_signature_4), reinterpret_cast<const void*>(&game_signature_5),
    reinterpret_cast<const void*>(&game_signature_6), reinterpret_cast<const void*>(&game_signature_7),
    reinterpret_cast<const void*>(&game_purchase_entry), reinterpret_cast<const void*>(&game_row_lookup),
};
}  // namespace

const void* const* simulated_game_functions() { return kFunctions; }
