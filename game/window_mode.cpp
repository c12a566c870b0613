// windowMode: whether the merchant window is buying or selling. The mode byte is not reflected, so
// it is trusted only while the two reflected properties around it are where the known layout has
// them.
#include "game/guarded_memory.hpp"
#include "game/object_liveness.hpp"
#include "game/reflection_layout.hpp"
#include "lua_bridge/call_conventions.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"
#include "previews/on_game_thread.hpp"

namespace {

constexpr wchar_t kWindowClass[] = L"/Script/DuneSandbox.VendingMachineWindow";
constexpr int32_t kLowerAnchorOffset = 1208;
constexpr int32_t kLowerAnchorSize = 8;
constexpr int32_t kUpperAnchorOffset = 1224;
constexpr uintptr_t kModeOffset = 1216;
constexpr uint8_t kModeBuying = 1;
constexpr uint8_t kModeSelling = 2;

int refuse(const Lua& lua, const char* message) { return reply_refusal(lua, RefusalValue::Nil, message); }

// Only the offset: the upper anchor's size is not part of the known layout.
bool has_upper_anchor(RC::Unreal::UStruct* windowClass) {
    RC::Unreal::FProperty* property = find_property_by_name(windowClass, L"m_BuySellQuantityDialogContentClass");
    return property && property->GetOffset_Internal() == kUpperAnchorOffset;
}

int read_window_mode(const Lua& lua) {
    if (!on_game_thread() || !bridgeState.purchaseHooksReady || !arguments_match(lua, {ArgumentType::Integer})) {
        return refuse(lua, "A live merchant window is required.");
    }
    const auto window = static_cast<uintptr_t>(read_arguments<1>(lua, {ArgumentType::Integer})[0].integer);
    RC::Unreal::UClass* windowClass = find_class_by_path(kWindowClass);
    if (!is_object_header_readable(window) ||
        !is_live_object(reinterpret_cast<RC::Unreal::UObject*>(window), windowClass) || !windowClass) {
        return refuse(lua, "The merchant window layout changed.");
    }
    if (!has_property_layout(windowClass, L"m_CurrentSelectedItemData", kLowerAnchorOffset, kLowerAnchorSize)) {
        return refuse(lua, "The merchant window layout changed.");
    }
    if (!has_upper_anchor(windowClass)) return refuse(lua, "The merchant mode anchor changed.");
    uint8_t mode = 0;
    if (!read_guarded(window + kModeOffset, &mode, 1)) return refuse(lua, "The merchant mode is unavailable.");
    if (mode == kModeBuying) return reply_string(lua, "buy");
    if (mode == kModeSelling) return reply_string(lua, "sell");
    return refuse(lua, "The merchant mode is unavailable.");
}

}  // namespace

int lua_window_mode(const Lua& lua) {
    return reply_guarded(lua, RefusalValue::Nil, "The merchant mode could not be read.",
                         [&] { return read_window_mode(lua); });
}
