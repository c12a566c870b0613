/*
 * Defines the shared globals and gives each its starting value.
 */
#include "module/bridge_state.hpp"

#include "module/status_messages.hpp"

BridgeState bridgeState{};
const char* lastMessage = kWaitingForItemInterfaces;
int32_t lastUnitAsk = -1;
MerchantPolicyEntry defaultPolicy{1.0, 1.0, 0, 0};
