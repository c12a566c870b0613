#pragma once
#include <cstdint>

// The game's functions as the purchase detours receive them.
using ItemGrantFunction = void* (*)(void* result, void* context, void* recipient, void* description, uint8_t kind,
                                    void* extra);
using PurchaseEntryFunction = void (*)(void* character, void* vendor, const uint64_t* templateId, int32_t quantity);

// Purchase entry: a graded template is bought only inside a matching, fresh purchase scope.
void managed_purchase_detour(void* character, void* vendor, const uint64_t* templateId, int32_t quantity);

// Item grant: the first kind-22 grant of a managed purchase gets the scope's grade.
void* item_grant_detour(void* result, void* context, void* recipient, void* description, uint8_t kind, void* extra);
