// Native functions whose game-side work is not built yet. Each already answers its readiness
// refusal exactly; none of those readiness conditions can hold before detours are installed, and
// installation does not exist yet, so these refusals are what Lua really gets today.
#include "lua_bridge/call_conventions.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"
#include "previews/on_game_thread.hpp"
#include "previews/preview_restore.hpp"

int lua_describe(const Lua& lua) {
    return reply_refusal(lua, RefusalValue::Nil, "The Exchange identity query requires the game thread.");
}

int lua_begin_purchase(const Lua& lua) { return reply_refusal(lua, RefusalValue::Nil, lastMessage); }

int lua_set_preview_grade(const Lua& lua) { return reply_refusal(lua, RefusalValue::False, lastMessage); }

int lua_preview_buy_price(const Lua& lua) {
    return reply_refusal(lua, RefusalValue::False, "Merchant prices are unavailable.");
}

int lua_window_mode(const Lua& lua) {
    return reply_refusal(lua, RefusalValue::Nil, "A live merchant window is required.");
}

int lua_restore_preview_grades(const Lua& lua) {
    return reply_guarded(lua, RefusalValue::False, "Some shop previews no longer exist.", [&] {
        if (!on_game_thread()) {
            return reply_refusal(lua, RefusalValue::False, "Shop previews must be restored on the game thread.");
        }
        return reply_integer(lua, static_cast<int64_t>(restore_shop_previews()));
    });
}
