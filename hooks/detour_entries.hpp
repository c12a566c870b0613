#pragma once
// The functions the hook library installs on the purchase entry and the item grant. Each runs its
// detour under call_catching_all, so no exception that escapes a detour reaches the game.
#include <cstdint>

// The managed purchase detour. After an exception the call simply returns: the purchase scope's
// own cleanup has closed the scope, and the game's caller expects nothing back.
void guarded_purchase_entry(void* character, void* vendor, const uint64_t* templateId, int32_t quantity);

// The item grant detour. After an exception the caller gets the empty grant result (nothing
// granted), through which the game's purchase refunds what it did not hand out. The private
// abandon-purchase exception passes on to the managed purchase that waits for it.
void* guarded_item_grant(void* result, void* context, void* recipient, void* description, uint8_t kind, void* extra);
