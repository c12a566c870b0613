// configurePolicy: the five-field grammar, number forms, the default row, the install of the
// flags, limits and the call gate, all through the Lua function.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/merchant_policy.hpp"
#include "config/text_rules.hpp"
#include "hooks/purchase_clock.hpp"
#include "tests/config/config_fixture.hpp"

namespace {

using namespace configtest;

// Replies of lua_configure_policy; unlike the catalog, a call refused by its gate gets kIdle, not
// the current status.
constexpr const char* kIdle = "Merchant customization requires an idle local game session.";
constexpr const char* kSize = "Invalid merchant customization size.";
constexpr const char* kRow = "Invalid merchant customization row.";
constexpr const char* kNumber = "Invalid merchant customization number.";
constexpr const char* kLimits = "Merchant customization exceeds its limits.";
constexpr const char* kDefault = "Invalid default merchant customization.";
constexpr const char* kItem = "Invalid merchant item identity.";
constexpr const char* kNotLoaded = "A merchant item is not loaded.";
constexpr const char* kDuplicate = "Duplicate or excessive merchant customization entries.";
constexpr const char* kMissing = "Default merchant customization is missing.";
constexpr const char* kNotConfigured = "Merchant customization could not be configured.";

// What an accepted text installs.
struct Installed {
    std::vector<std::pair<NameKey, MerchantPolicyEntry>> rows;
    MerchantPolicyEntry defaults;
    bool buyPolicyActive;
};

// The live configuration after installing onto `before`: every other table and field unchanged.
LiveConfiguration expected_live(LiveConfiguration live, const Installed& installed) {
    live.merchantPolicy.clear();
    for (const auto& [key, entry] : installed.rows) live.merchantPolicy.emplace_back(key, bytes_of(entry));
    // Sorted, so the expectation does not depend on the order in which rows appear in the text.
    std::sort(live.merchantPolicy.begin(), live.merchantPolicy.end());
    live.defaultPolicy = bytes_of(installed.defaults);
    live.policyActive = 1;
    live.buyPolicyActive = installed.buyPolicyActive ? 1 : 0;
    return live;
}

class MerchantPolicyTest : public ConfigureFixture {
protected:
    // Runs once for the suite; names stay in the game's name table, so every test shares these
    // keys.
    static void SetUpTestSuite() {
        s_rifle = add_game_name("Rifle");
        s_helmet = add_game_name("Helmet");
        s_longest = add_game_name(std::string(128, 'Q'));
    }
    Reply configure(const std::string& text) { return call(&lua_configure_policy, text); }
    // A policy in force before each case whose every field differs from the neutral one.
    void install_previous() {
        // The default row has factors 1.5 and 0.75, so buyPolicyActive is 1 here; "default row
        // alone" must switch it back to 0, which shows the flag is recomputed on each install.
        ASSERT_TRUE(replied(configure("*:1.5:0.75:0:0\nHelmet:2:1:10:20"), nullptr));
        previous = live_configuration();
    }

    static inline NameKey s_rifle, s_helmet, s_longest;
    LiveConfiguration previous;
};

// The text sent, the reply expected, and for accepted texts what the install must leave.
struct PolicyCase {
    const char* label;
    std::string text;
    const char* message;               // nullptr: accepted
    std::optional<Installed> installed;  // what an accepted text installs
};

// The fields of the neutral default row "*:1:1:0:0": both factors 1, both prices 0.
constexpr MerchantPolicyEntry kNeutral{1.0, 1.0, 0, 0};

TEST_F(MerchantPolicyTest, RowsAreJudgedInTheirStatedOrder) {
    const std::string d = "*:1:1:0:0\n";
    const std::string q128(128, 'Q');
    // buyPolicyActive is set only by a unit-ask factor other than 1 or a nonzero unit-ask price,
    // in any row: "*:1.5:1:0:0" and "Rifle:1:1:5:0" set it, while a buy-back factor 0.5 or
    // buy-back price 7 do not. Check order follows from pairs: "1.2.3" alone is a limits refusal,
    // but with "." in the next field the conversion failure wins, so every field converts before
    // limits are checked; "*:0:1:5:0" fails limits before the default-row rule; and a missing
    // default row is reported only after every row has been checked.
    const std::vector<PolicyCase> cases = {
        {"default row alone", "*:1:1:0:0", nullptr, Installed{{}, kNeutral, false}},
        {"final line feed", d, nullptr, Installed{{}, kNeutral, false}},
        {"default unit-ask factor", "*:1.5:1:0:0", nullptr, Installed{{}, {1.5, 1.0, 0, 0}, true}},
        {"default buy-back factor only", "*:1:0.5:0:0", nullptr, Installed{{}, {1.0, 0.5, 0, 0}, false}},
        {"default row last", "Rifle:1:2:0:0\n*:1:1:0:0", nullptr, Installed{{{s_rifle, {1, 2, 0, 0}}}, kNeutral, false}},
        {"row with a unit-ask factor", d + "rifle:0.9:1:0:0", nullptr,
         Installed{{{s_rifle, {0.9, 1, 0, 0}}}, kNeutral, true}},
        {"row with a unit-ask price", d + "Rifle:1:1:5:0", nullptr, Installed{{{s_rifle, {1, 1, 5, 0}}}, kNeutral, true}},
        {"row with a buy-back price", d + "Rifle:1:1:0:7", nullptr, Installed{{{s_rifle, {1, 1, 0, 7}}}, kNeutral, false}},
        {"factor forms", d + "Rifle:1.:.5:0:0\nHelmet:000.25:0.000001:0:0", nullptr,
         Installed{{{s_rifle, {1, 0.5, 0, 0}}, {s_helmet, {0.25, 0.000001, 0, 0}}}, kNeutral, true}},
        {"largest values in ten digits", d + "Rifle:1000000000:1000000000:1000000000:1000000000", nullptr,
         Installed{{{s_rifle, {1e9, 1e9, 1000000000, 1000000000}}}, kNeutral, true}},
        {"128-character item", d + q128 + ":1:1:0:0", nullptr, Installed{{{s_longest, kNeutral}}, kNeutral, false}},
        {"only a line feed", "\n", kRow, std::nullopt},
        {"two final line feeds", d + "\n", kRow, std::nullopt},
        {"four fields", d + "Rifle:1:1:0", kRow, std::nullopt},
        {"empty fifth field", d + "Rifle:1:1:0:", kRow, std::nullopt},
        {"six fields", d + "Rifle:1:1:0:0:0", kRow, std::nullopt},
        {"one field", "*", kRow, std::nullopt},
        {"carriage return line feed", "*:1:1:0:0\r\n", kNumber, std::nullopt},
        {"empty factor", d + "Rifle::1:0:0", kNumber, std::nullopt},
        {"33-character factor", d + "Rifle:" + std::string(33, '1') + ":1:0:0", kNumber, std::nullopt},
        {"signed factor", d + "Rifle:+1:1:0:0", kNumber, std::nullopt},
        {"exponent", d + "Rifle:1e3:1:0:0", kNumber, std::nullopt},
        {"comma", d + "Rifle:1,5:1:0:0", kNumber, std::nullopt},
        {"empty price", d + "Rifle:1:1::0", kNumber, std::nullopt},
        {"11-digit price", d + "Rifle:1:1:10000000000:0", kNumber, std::nullopt},
        {"decimal price", d + "Rifle:1:1:1.0:0", kNumber, std::nullopt},
        {"second point", d + "Rifle:1.2.3:1:0:0", kLimits, std::nullopt},
        {"factor 0.0000001", d + "Rifle:1:0.0000001:0:0", kLimits, std::nullopt},
        {"factor 0", d + "Rifle:0:1:0:0", kLimits, std::nullopt},
        {"factor above a billion", d + "Rifle:1000000000.1:1:0:0", kLimits, std::nullopt},
        {"price 1000000001", d + "Rifle:1:1:1000000001:0", kLimits, std::nullopt},
        {"price 9999999999", d + "Rifle:1:1:0:9999999999", kLimits, std::nullopt},
        {"lone point", d + "Rifle:.:1:0:0", kNotConfigured, std::nullopt},
        {"two points", d + "Rifle:1:..:0:0", kNotConfigured, std::nullopt},
        {"points convert before limits", d + "Rifle:1.2.3:.:0:0", kNotConfigured, std::nullopt},
        {"limits before the default rules", "*:0:1:5:0", kLimits, std::nullopt},
        {"second default row", d + "*:1:1:0:0", kDefault, std::nullopt},
        {"default unit-ask price", "*:1:1:5:0", kDefault, std::nullopt},
        {"default buy-back price", "*:1:1:0:1", kDefault, std::nullopt},
        {"empty item", d + ":1:1:0:0", kItem, std::nullopt},
        {"two stars", d + "**:1:1:0:0", kItem, std::nullopt},
        {"hyphen in item", d + "Ri-fle:1:1:0:0", kItem, std::nullopt},
        {"129-character item", d + q128 + "Q:1:1:0:0", kItem, std::nullopt},
        {"unknown item", d + "Unknown:1:1:0:0", kNotLoaded, std::nullopt},
        {"the empty name", d + "None:1:1:0:0", kNotLoaded, std::nullopt},
        {"same item twice", d + "Rifle:1:1:0:0\nRifle:1:1:0:0", kDuplicate, std::nullopt},
        {"twice in other letter case", d + "Rifle:1:1:0:0\nRIFLE:2:1:0:0", kDuplicate, std::nullopt},
        {"no default row", "Rifle:1:1:0:0\nHelmet:1:1:0:0", kMissing, std::nullopt},
        {"every row is checked before the default", "Rifle:1:1:0:0\nUnknown:1:1:0:0", kNotLoaded, std::nullopt},
    };
    // Each case starts from the policy install_previous puts in force, so accepted cases are
    // compared against a known starting state.
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.label);
        install_previous();
        EXPECT_TRUE(replied(configure(c.text), c.message));
        if (c.message) {
            EXPECT_EQ(live_configuration(), previous);
        } else if (c.installed) {
            EXPECT_EQ(live_configuration(), expected_live(previous, *c.installed));
        }
    }
}

// Eight thousand one hundred ninety-two item rows plus the default row fill the entry limit; one
// more row is refused as excessive.
TEST_F(MerchantPolicyTest, LimitsOnEntriesAndTextLength) {
    std::string full = "*:1:1:0:0\n";
    Installed installed{{}, kNeutral, false};
    // Each row gets a distinct buy-back price i, so a row lost or swapped in the install would
    // show up in the comparison; buy-back prices leave buyPolicyActive at 0.
    for (int i = 0; i < 8192; ++i) {
        const std::string name = "PolicyItem" + std::to_string(i);
        installed.rows.emplace_back(add_game_name(name), MerchantPolicyEntry{1, 1, 0, i});
        full += name + ":1:1:0:" + std::to_string(i) + "\n";
    }
    // The extra name is loaded, so the 8193rd row fails only for its count, not as an unknown
    // item.
    add_game_name("PolicyItemExtra");
    install_previous();
    // Unlike the catalog, an empty policy text is refused by size rather than clearing anything.
    EXPECT_TRUE(replied(configure(""), kSize));
    EXPECT_TRUE(replied(configure(std::string(kMaxConfigurationTextBytes + 1, '*')), kSize));
    EXPECT_TRUE(replied(configure(full + "PolicyItemExtra:1:1:0:0"), kDuplicate));
    EXPECT_EQ(live_configuration(), previous);

    // The full text is accepted; its final line feed is allowed.
    EXPECT_TRUE(replied(configure(full), nullptr));
    EXPECT_EQ(live_configuration(), expected_live(previous, installed));
}

TEST_F(MerchantPolicyTest, OnlyAnIdleGameThreadWithTheSalesDetoursMayConfigure) {
    install_previous();
    // Bad arguments get kIdle as well, the same reply as every other gate failure here.
    EXPECT_TRUE(replied(call(&lua_configure_policy, std::vector<LuaValue>{}), kIdle));
    EXPECT_TRUE(replied(call(&lua_configure_policy, {LuaValue::of(1)}), kIdle));
    EXPECT_TRUE(replied(call(&lua_configure_policy, {LuaValue::of("*:1:1:0:0"), LuaValue::of("x")}), kIdle));

    set_purchase_clock(+[]() -> uint64_t { return 1000000; });  // the armed scope stays fresh
    current_purchase_scope().active = 1;
    current_purchase_scope().beginTick = purchase_clock_now();
    EXPECT_TRUE(replied(configure("*:1:1:0:0"), kIdle));
    // The scope and the clock are reset so the next gate checks start from no purchase.
    reset_purchase_scope();
    set_purchase_clock(nullptr);
    purchase_nesting() = 1;
    EXPECT_TRUE(replied(configure("*:1:1:0:0"), kIdle));
    purchase_nesting() = 0;
    bridgeState.salesHooksReady = 0;
    EXPECT_TRUE(replied(configure("*:1:1:0:0"), kIdle));
    bridgeState.salesHooksReady = 1;
    bridgeState.gameReady = 0;
    EXPECT_TRUE(replied(configure("*:1:1:0:0"), kIdle));
    bridgeState.gameReady = 1;
    standin::set_game_thread(GetCurrentThreadId() + 1);
    EXPECT_TRUE(replied(configure("*:1:1:0:0"), kIdle));
    standin::make_current_thread_game_thread();
    EXPECT_EQ(live_configuration(), previous);

    bridgeState.purchaseHooksReady = 0;  // the policy needs only the sales detours
    EXPECT_TRUE(replied(configure("*:1:1:0:0"), nullptr));
    // The neutral default with no item rows replaces the previous policy and clears
    // buyPolicyActive.
    EXPECT_EQ(live_configuration(), expected_live(previous, Installed{{}, kNeutral, false}));
}

}  // namespace
