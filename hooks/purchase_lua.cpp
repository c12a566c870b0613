// The Lua side of a graded purchase: arming a scope before the game's purchase and closing it
// after.
#include "config/name_identity.hpp"
#include "config/text_rules.hpp"
#include "game/session_gate.hpp"
#include "hooks/purchase_clock.hpp"
#include "hooks/purchase_scope.hpp"
#include "lua_bridge/call_conventions.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"
#include "module/status_messages.hpp"
#include "previews/on_game_thread.hpp"

namespace {

// Replies nil with the message, the refusal form begin_purchase uses throughout.
int refuse(const Lua& lua, const char* message) { return reply_refusal(lua, RefusalValue::Nil, message); }

// Arms the thread's scope for the character, template and grade that Lua passes and replies with
// its token. Lua then makes the game's purchase while the scope is fresh and closes it with that
// token.
int begin_purchase(const Lua& lua) {
    if (!on_game_thread()) return refuse(lua, kGradedPurchaseNeedsGameThread);
    if (!bridgeState.purchaseHooksReady) return refuse(lua, lastMessage);
    constexpr std::array types{ArgumentType::Integer, ArgumentType::String, ArgumentType::Integer};
    if (!arguments_match(lua, {ArgumentType::Integer, ArgumentType::String, ArgumentType::Integer})) {
        return refuse(lua, "Pass the local character address, template name and grade.");
    }
    const auto arguments = read_arguments(lua, types);
    const int64_t character = arguments[0].integer;
    const std::string_view templateText = arguments[1].text;
    const int64_t grade = arguments[2].integer;
    // The unsigned cast refuses negative grades with the same test as grades above 5. The
    // character must be 8-aligned and at least 0x10000, so 0x7FF0 and 0x10004 are both refused.
    if (static_cast<uint64_t>(grade) > 5 || character < 0x10000 || character % 8 != 0 || !is_identifier_text(templateText)) {
        return refuse(lua, "Invalid character, template or grade.");
    }
    if (check_local_authority(reinterpret_cast<RC::Unreal::UObject*>(character)) != kLocalAuthorityAllowed) {
        return refuse(lua, "A local authoritative singleplayer character with BattlEye disabled is required.");
    }
    PurchaseScope& scope = current_purchase_scope();
    const uint64_t now = purchase_clock_now();
    // A stale scope left armed does not block a new one, but a purchase call still running on this
    // thread does.
    if (purchase_nesting() != 0 || (scope.active && purchase_scope_is_fresh(scope, now))) {
        return refuse(lua, "Another graded purchase is already active.");
    }
    const std::optional<NameKey> templateName = resolve_item_name(templateText);
    if (!templateName) return refuse(lua, "The item template is not present in this game session.");

    // The token is used and the scope written before the catalog check, so a refusal there has to
    // reset the scope again.
    const int64_t token = next_purchase_token();
    // Active is set to 1; granted, inCall and both quantities start at 0.
    scope = PurchaseScope{token,
                          *templateName,
                          now,
                          static_cast<uint64_t>(character),
                          static_cast<int32_t>(grade),
                          1,
                          0,
                          0,
                          0,
                          0};
    const auto entry = bridgeState.exchangeCatalog.find(*templateName);
    // The grade's bit must be set in the template's catalog mask; grade 3, for example, needs
    // 0b1000.
    if (entry == bridgeState.exchangeCatalog.end() || (entry->second & (1u << grade)) == 0) {
        reset_purchase_scope();
        return refuse(lua, "This template grade is not in the active Exchange catalog.");
    }
    return reply_integer(lua, token);
}

}  // namespace

// Runs begin_purchase under reply_guarded, with nil and this message as the fallback refusal.
int lua_begin_purchase(const Lua& lua) {
    return reply_guarded(lua, RefusalValue::Nil, "The graded purchase scope could not be prepared.",
                         [&] { return begin_purchase(lua); });
}

int lua_end_purchase(const Lua& lua) {
    return reply_guarded(lua, RefusalValue::False, "The purchase scope could not be closed.", [&] {
        if (!on_game_thread() || !arguments_match(lua, {ArgumentType::Integer})) {
            return reply_refusal(lua, RefusalValue::False, "Invalid purchase scope.");
        }
        const int64_t token = read_arguments<1>(lua, {ArgumentType::Integer})[0].integer;
        PurchaseScope& scope = current_purchase_scope();
        // Token 0 never matches: next_purchase_token never issues it, and a reset scope holds it.
        if (token == 0 || token != scope.token) {
            return reply_refusal(lua, RefusalValue::False, "The purchase scope no longer matches.");
        }
        const bool granted = scope.granted != 0;
        // Reset whether or not the game granted, so each token closes at most once.
        reset_purchase_scope();
        if (!granted) {
            return reply_refusal(lua, RefusalValue::False, "The game did not grant an item for this purchase.");
        }
        return reply_true(lua);
    });
}
