// The three configuration functions offered to Lua: each checks where and how it was called,
// then hands the text to its configuration.
#include "config/exchange_catalog.hpp"
#include "config/merchant_policy.hpp"
#include "config/price_catalog.hpp"
#include "hooks/purchase_scope.hpp"
#include "lua_bridge/call_conventions.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"
#include "previews/on_game_thread.hpp"

namespace {

constexpr const char* kPolicyNeedsIdleSession = "Merchant customization requires an idle local game session.";

std::string read_text(const Lua& lua) {
    return read_arguments<1>(lua, {ArgumentType::String})[0].text;
}

int reply_outcome(const Lua& lua, const char* refusal) {
    return refusal ? reply_refusal(lua, RefusalValue::False, refusal) : reply_true(lua);
}

}  // namespace

int lua_configure_catalog(const Lua& lua) {
    return reply_guarded(lua, RefusalValue::False, kExchangeCatalogNotConfigured, [&] {
        if (!on_game_thread() || !bridgeState.purchaseHooksReady || !arguments_match(lua, {ArgumentType::String})) {
            return reply_refusal(lua, RefusalValue::False, lastMessage);
        }
        return reply_outcome(lua, configure_exchange_catalog(read_text(lua)));
    });
}

int lua_configure_prices(const Lua& lua) {
    return reply_guarded(lua, RefusalValue::False, kPriceCatalogNotConfigured, [&] {
        if (!on_game_thread() || !bridgeState.salesHooksReady || !arguments_match(lua, {ArgumentType::String})) {
            return reply_refusal(lua, RefusalValue::False, lastMessage);
        }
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
