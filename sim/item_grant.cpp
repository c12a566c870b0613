// The game's item grant. For now it builds no item: it clears the result and marks it granted
// when the description asks for at least one item.
#include <cstring>

#include "sim/native_functions.hpp"
#include "sim/sim_ledger.hpp"

void* game_item_grant(void* result, void* /*context*/, void* /*recipient*/, const SimItemDescription* description,
                      uint8_t kind, void* /*extra*/) {
    if (result == nullptr) return result;
    auto* bytes = static_cast<unsigned char*>(result);
    std::memset(bytes, 0, kGrantResultClearedBytes);
    if (description == nullptr || description->quantity < 1) return result;
    bytes[kGrantResultGrantedOffset] = 1;
    record_grant(description->templateName, description->quantity, description->grade, kind);
    return result;
}
