// The Lua side of a graded purchase: closing a scope and reporting whether the game granted.
#include "hooks/purchase_scope.hpp"
#include "lua_bridge/call_conventions.hpp"
#include "lua_bridge/native_functions.hpp"
#include "previews/on_game_thread.hpp"

int lua_end_purchase(const Lua& lua) {
    return reply_guarded(lua, RefusalValue::False, "The purchase scope could not be closed.", [&] {
        if (!on_game_thread() || !arguments_match(lua, {ArgumentType::Integer})) {
            return reply_refusal(lua, RefusalValue::False, "Invalid purchase scope.");
        }
        const int64_t token = read_arguments<1>(lua, {ArgumentType::Integer})[0].integer;
        PurchaseScope& scope = current_purchase_scope();
        if (token == 0 || token != scope.token) {
            return reply_refusal(lua, RefusalValue::False, "The purchase scope no longer matches.");
        }
        const bool granted = scope.granted != 0;
        reset_purchase_scope();
        if (!granted) {
            return reply_refusal(lua, RefusalValue::False, "The game did not grant an item for this purchase.");
        }
        return reply_true(lua);
    });
}
