#pragma once
// What the configuration tests share: game names, a fixture that makes the calls legal, and a
// snapshot of everything a configure call may change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/name_key.hpp"
#include "hooks/purchase_scope.hpp"
#include "host/unreal.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"
#include "standin/ue4ss/standin.hpp"
#include "tests/support/lua_reply.hpp"

namespace configtest {

using standin::LuaValue;
using testsupport::Reply;

// Adds a name to the game's table as the game would, and returns its key.
inline NameKey add_game_name(const std::string& text) {
    const std::wstring wide(text.begin(), text.end());
    const RC::Unreal::FName name(wide.c_str(), RC::Unreal::FNAME_Add);
    return name_key_of(name);
}

inline void clear_configuration() {
    bridgeState.exchangeCatalog.clear();
    bridgeState.priceCatalog.clear();
    bridgeState.merchantPolicy.clear();
    bridgeState.currencyIdentity = 0;
    bridgeState.policyActive = 0;
    bridgeState.buyPolicyActive = 0;
    defaultPolicy = MerchantPolicyEntry{1.0, 1.0, 0, 0};
}

// Every byte a configure call may change, in a form that compares regardless of hash order.
struct LiveConfiguration {
    std::vector<std::pair<NameKey, uint8_t>> exchangeCatalog;
    std::vector<std::pair<NameKey, int32_t>> priceCatalog;
    std::vector<std::pair<NameKey, std::vector<unsigned char>>> merchantPolicy;
    NameKey currencyIdentity;
    std::vector<unsigned char> defaultPolicy;
    uint8_t policyActive;
    uint8_t buyPolicyActive;

    friend bool operator==(const LiveConfiguration&, const LiveConfiguration&) = default;
};

inline std::vector<unsigned char> bytes_of(const MerchantPolicyEntry& entry) {
    std::vector<unsigned char> bytes(sizeof entry);
    std::memcpy(bytes.data(), &entry, sizeof entry);
    return bytes;
}

template <class Table>
auto sorted_entries(const Table& table) {
    std::vector<std::pair<NameKey, typename Table::mapped_type>> entries(table.begin(), table.end());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

inline LiveConfiguration live_configuration() {
    LiveConfiguration live{};
    live.exchangeCatalog = sorted_entries(bridgeState.exchangeCatalog);
    live.priceCatalog = sorted_entries(bridgeState.priceCatalog);
    for (const auto& [key, entry] : sorted_entries(bridgeState.merchantPolicy)) {
        live.merchantPolicy.emplace_back(key, bytes_of(entry));
    }
    live.currencyIdentity = bridgeState.currencyIdentity;
    live.defaultPolicy = bytes_of(defaultPolicy);
    live.policyActive = bridgeState.policyActive;
    live.buyPolicyActive = bridgeState.buyPolicyActive;
    return live;
}

// The game is up, this thread is its game thread, both detour groups are installed, no purchase
// is in flight and nothing is configured.
class ConfigureFixture : public testing::Test {
protected:
    void SetUp() override {
        standin::make_current_thread_game_thread();
        bridgeState.gameReady = 1;
        bridgeState.purchaseHooksReady = 1;
        bridgeState.salesHooksReady = 1;
        reset_purchase_scope();
        purchase_nesting() = 0;
        clear_configuration();
    }
    void TearDown() override {
        reset_purchase_scope();
        purchase_nesting() = 0;
        clear_configuration();
        bridgeState.gameReady = 0;
        bridgeState.purchaseHooksReady = 0;
        bridgeState.salesHooksReady = 0;
        standin::delete_lua_state(state);
    }

    Reply call(RC::LuaMadeSimple::Lua::LuaFunction function, const std::vector<LuaValue>& arguments) {
        return standin::call_function(state, LuaValue::of(function), arguments);
    }
    Reply call(RC::LuaMadeSimple::Lua::LuaFunction function, const std::string& text) {
        return call(function, {LuaValue::of(text)});
    }

    lua_State* state = standin::new_lua_state();
};

// The reply expected from a configure call: true, or false and this message.
inline testing::AssertionResult replied(const Reply& reply, const char* message) {
    if (!message) {
        if (reply == Reply{LuaValue::of(true)}) return testing::AssertionSuccess();
        if (reply.size() == 2 && reply[1].kind == LuaValue::Kind::String) {
            return testing::AssertionFailure() << "refused: \"" << reply[1].string << "\"";
        }
        return testing::AssertionFailure() << "expected a single true, got " << reply.size() << " values";
    }
    return testsupport::is_false_refusal(reply, message);
}

}  // namespace configtest
