// The two read-only queries: which options are selected, and what is live right now.
#include "lua_bridge/call_conventions.hpp"
#include "lua_bridge/categories.hpp"
#include "lua_bridge/lua_table_builder.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"

namespace {
constexpr int64_t kReplySchema = 1;
}  // namespace

int lua_features(const Lua& lua) {
    return reply_guarded(lua, RefusalValue::Nil, "The selected Vaviviz packages could not be read.", [&] {
        if (lua.get_stack_size() != 0) {
            return reply_refusal(lua, RefusalValue::Nil, "The Vaviviz feature query takes no arguments.");
        }
        if (!bridgeState.selectionReady) {
            return reply_refusal(lua, RefusalValue::Nil, "The Vaviviz package selection is not ready.");
        }
        const LuaTableBuilder features(lua, 4);
        features.add_integer("schema", kReplySchema);
        features.add_bool("all", bridgeState.allSelected != 0);
        features.add_bool("sales", bridgeState.salesSelected != 0);
        features.open_nested("categories");
        const LuaTableBuilder categories(lua, static_cast<int32_t>(kCategories.size()));
        for (size_t row = 0; row < kCategories.size(); ++row) {
            categories.add_bool(kCategories[row].replyKey, bridgeState.categorySelected[row] != 0);
        }
        features.close_nested();
        return 1;
    });
}

// Answers at any time from the values as they stand; it has no failure reply, so should the
// loader's Lua layer throw while the table is built, Lua gets no value rather than an exception.
int lua_capabilities(const Lua& lua) {
    try {
        const LuaTableBuilder capabilities(lua, 14);
        capabilities.add_integer("schema", kReplySchema);
        capabilities.add_bool("describe", bridgeState.directPurchaseReady != 0);
        capabilities.add_bool("grade", bridgeState.purchaseHooksReady != 0);
        capabilities.add_bool("write", bridgeState.purchaseHooksReady != 0);
        capabilities.add_bool("gameReady", bridgeState.gameReady != 0);
        capabilities.add_bool("priceFloor", bridgeState.salesHooksReady != 0);
        capabilities.add_integer("quoteCalls", static_cast<int64_t>(bridgeState.quoteCalls));
        capabilities.add_integer("eligibleQuotes", static_cast<int64_t>(bridgeState.eligibleQuotes));
        capabilities.add_integer("floorsRaised", static_cast<int64_t>(bridgeState.floorsRaised));
        capabilities.add_integer("lastUnitAsk", lastUnitAsk);
        capabilities.add_integer("lastQuantity", bridgeState.lastQuantity);
        capabilities.add_integer("lastBefore", bridgeState.lastBefore);
        capabilities.add_integer("lastAfter", bridgeState.lastAfter);
        capabilities.add_string("reason", lastMessage);
        return 1;
    } catch (...) {
        return 0;
    }
}
