// describe: what a shop entry sells, at which price, with how much stock. Reads only.
#include "config/name_identity.hpp"
#include "game/guarded_memory.hpp"
#include "game/object_liveness.hpp"
#include "lua_bridge/call_conventions.hpp"
#include "lua_bridge/lua_table_builder.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"
#include "previews/on_game_thread.hpp"
#include "previews/shop_preview.hpp"

namespace {

// Checked readable before the liveness test, so a bad address is refused without that test
// touching an unmapped or guard page.
constexpr size_t kShopItemReadableBytes = 200;
// Limits on values a reply may carry: prices up to one billion and stock from -1 to one million
// pass, anything outside is refused.
constexpr uint32_t kHighestShownPrice = 1000000000;
constexpr int32_t kLowestStock = -1;
constexpr int32_t kHighestStock = 1000000;

int refuse(const Lua& lua, const char* message) { return reply_refusal(lua, RefusalValue::Nil, message); }

int describe_shop_item(const Lua& lua) {
    // The class lookup and the liveness test use game objects, so they run only on the game thread
    // once direct purchase is ready.
    if (!bridgeState.directPurchaseReady || !on_game_thread()) {
        return refuse(lua, "The Exchange identity query requires the game thread.");
    }
    if (!arguments_match(lua, {ArgumentType::Integer})) return refuse(lua, "Pass one ShopItemGuiData address.");
    const int64_t address = read_arguments<1>(lua, {ArgumentType::Integer})[0].integer;
    // Small and unaligned addresses are refused before any memory query; 0x20008 passes, 0x2000C
    // does not.
    if (address < 0x10000 || address % 8 != 0) return refuse(lua, "Invalid shop address.");
    const auto shop = static_cast<uint64_t>(address);
    if (!is_readable_range(static_cast<uintptr_t>(shop), kShopItemReadableBytes)) {
        return refuse(lua, "Shop item is no longer readable.");
    }
    if (!is_live_object(reinterpret_cast<RC::Unreal::UObject*>(shop),
                        find_class_by_path(L"/Script/DuneSandbox.ShopItemGuiData"))) {
        return refuse(lua, "Object is not a live ShopItemGuiData.");
    }
    uint64_t item = 0;
    NameKey templateName = 0;
    // The item pointer comes from the entry and the template name from the item, both through the
    // guard; an unaligned item stops before the second read.
    if (!read_guarded_value(shop + kPreviewItemOffset, item) || item % 8 != 0 ||
        !read_guarded_value(item + kItemTemplateOffset, templateName)) {
        return refuse(lua, "Shop template identity is unavailable.");
    }
    char identifier[kIdentifierBufferSize] = {};
    // The 64-bit name key is passed as its low and high 32-bit halves.
    if (!name_to_identifier(static_cast<uint32_t>(templateName), static_cast<uint32_t>(templateName >> 32), identifier,
                            sizeof identifier)) {
        return refuse(lua, "Shop template name is invalid.");
    }
    uint32_t price = 0;
    int32_t stock = 0;
    uint8_t grade = 0;
    if (!read_guarded_value(shop + kPreviewPriceOffset, price) || !read_guarded_value(shop + kPreviewStockOffset, stock) ||
        !read_guarded_value(item + kItemGradeOffset, grade) || grade > kHighestGrade || price > kHighestShownPrice ||
        stock < kLowestStock || stock > kHighestStock) {
        return refuse(lua, "Shop price or stock is outside the supported range.");
    }
    uint64_t itemAgain = 0;
    NameKey templateAgain = 0;
    // Item and template are read again after price, stock and grade; a difference means the entry
    // changed meanwhile and the values may not belong together.
    if (!read_guarded_value(shop + kPreviewItemOffset, itemAgain) || itemAgain != item ||
        !read_guarded_value(item + kItemTemplateOffset, templateAgain) || templateAgain != templateName) {
        return refuse(lua, "Shop item changed during the identity query.");
    }

    const LuaTableBuilder reply(lua, 9);
    reply.add_string("id", identifier);
    reply.add_integer("shopAddress", address);
    reply.add_integer("itemAddress", static_cast<int64_t>(item));
    reply.add_bool("readOnly", true);
    // Tells Lua whether the purchase hooks are ready, while quality is still filled from the
    // item's grade.
    reply.add_bool("gradeAvailable", bridgeState.purchaseHooksReady != 0);
    reply.add_integer("quality", grade);
    reply.add_integer("price", price);
    reply.add_integer("currentStock", stock);
    return 1;
}

}  // namespace

int lua_describe(const Lua& lua) {
    // Wraps the query in reply_guarded with a nil refusal, so a failure inside it reaches Lua as
    // one of the two messages rather than ending the caller.
    return reply_guarded(lua, RefusalValue::Nil, "The shop identity query could not read the current game interface.",
                         "The shop identity query failed.", [&] { return describe_shop_item(lua); });
}
