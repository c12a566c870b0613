// The three configuration functions offered to Lua: each checks where and how it was called,
// then hands the text to its configuration.
#include <string>
#include <utility>

#include "config/exchange_catalog.hpp"
#include "config/merchant_policy.hpp"
#include "config/price_catalog.hpp"
#include "hooks/purchase_scope.hpp"
#include "lua_bridge/call_conventions.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"
#include "module/status_messages.hpp"
#include "previews/on_game_thread.hpp"

namespace {

constexpr const char* kPolicyNeedsIdleSession = "Merchant customization requires an idle local game session.";

// The configurations parse this copy in place, so it is moved out, never copied again.
std::string read_text(const Lua& lua) {
    return std::move(read_arguments<1>(lua, {ArgumentType::String})[0].text);
}

// Why a catalog call cannot go ahead, or null. Without its detours the status explains why they
// are missing; the other refusals name the caller's mistake, never a readiness text.
const char* call_refusal(const Lua& lua, uint8_t hooksReady, const char* wrongArgument) {
    if (!hooksReady || !bridgeState.gameReady) return lastMessage;
    if (!on_game_thread()) return kConfigurationNeedsGameThread;
    if (!arguments_match(lua, {ArgumentType::String})) return wrongArgument;
    return nullptr;
}

int reply_outcome(const Lua& lua, const char* refusal) {
    return refusal ? reply_refusal(lua, RefusalValue::False, refusal) : reply_true(lua);
}

}  // namespace

int lua_configure_catalog(const Lua& lua) {
    return reply_guarded(lua, RefusalValue::False, kExchangeCatalogNotConfigured, [&] {
        const char* refusal = call_refusal(lua, bridgeState.purchaseHooksReady, kPassExchangeCatalogText);
        if (refusal) return reply_refusal(lua, RefusalValue::False, refusal);
        return reply_outcome(lua, configure_exchange_catalog(read_text(lua)));
    });
}

int lua_configure_prices(const Lua& lua) {
    return reply_guarded(lua, RefusalValue::False, kPriceCatalogNotConfigured, [&] {
        const char* refusal = call_refusal(lua, bridgeState.salesHooksReady, kPassPriceCatalogText);
        if (refusal) return reply_refusal(lua, RefusalValue::False, refusal);
        return reply_outcome(lua, configure_price_catalog(read_text(lua)));
    });
}

int lua_configure_policy(const Lua& lua) {
    return reply_guarded(lua, RefusalValue::False, kMerchantPolicyNotConfigured, [&] {
        if (!on_game_thread() || !bridgeState.salesHooksReady || purchase_scope_busy() ||
            !arguments_match(lua, {ArgumentType::String})) {
            return reply_refusal(lua, RefusalValue::False, kPolicyNeedsIdleSession);
        }
        return reply_outcome(lua, configure_merchant_policy(read_text(lua)));
    });
}
