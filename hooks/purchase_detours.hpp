#pragma once
#include <cstdint>

// The game's functions as the purchase detours receive them.
using ItemGrantFunction = void* (*)(void* result, void* context, void* recipient, void* description, uint8_t kind,
                                    void* extra);
using PurchaseEntryFunction = void (*)(void* character, void* vendor, const uint64_t* templateId, int32_t quantity);

// Purchase entry: a graded template is bought only inside a matching, fresh purchase scope, and
// only on the game thread.
void managed_purchase_detour(void* character, void* vendor, const uint64_t* templateId, int32_t quantity);

// Item grant: during a managed purchase, every shop grant (kind 22) of the bought template to the
// buyer gets the scope's grade, up to the units paid for; other grants pass unchanged.
void* item_grant_detour(void* result, void* context, void* recipient, void* description, uint8_t kind, void* extra);
