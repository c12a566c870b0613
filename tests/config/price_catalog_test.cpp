// configurePrices: the row grammar, its messages in check order, limits, the currency identity
// and the call gate, all through the Lua function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/price_catalog.hpp"
#include "config/text_rules.hpp"
#include "tests/config/config_fixture.hpp"

namespace {

using namespace configtest;
using Prices = std::vector<std::pair<NameKey, int32_t>>;

// Reply texts the cases below expect; the case table shows which check yields each one.
constexpr const char* kInvalidCatalog = "The merchant price catalog is invalid.";
constexpr const char* kIdentity = "A merchant price identity is invalid.";
constexpr const char* kInvalidPrice = "A merchant reference price is invalid.";
constexpr const char* kOutsideLimit = "A merchant reference price is outside its limit.";
constexpr const char* kNotLoaded = "A merchant item is not loaded.";
constexpr const char* kDuplicate = "The price catalog contains duplicate or excessive entries.";

// Names are registered once per suite and the keys shared by every case; "Solaris" is the key
// expected as currency identity after any accepted catalog.
class PriceCatalogTest : public ConfigureFixture {
protected:
    static void SetUpTestSuite() {
        s_solaris = add_game_name("Solaris");
        s_rifle = add_game_name("Rifle");
        s_helmet = add_game_name("Helmet");
        s_longest = add_game_name(std::string(128, 'Q'));
    }
    // Runs lua_configure_prices with the text as its one argument and returns its reply.
    Reply configure(const std::string& text) { return call(&lua_configure_prices, text); }
    // A catalog in force before each case, so that a failure can be seen to leave it alone.
    void install_previous() {
        ASSERT_TRUE(replied(configure("Helmet:40"), nullptr));
        // Snapshot of the whole live configuration, compared after every rejected text.
        previous = live_configuration();
    }

    static inline NameKey s_solaris, s_rifle, s_helmet, s_longest;
    LiveConfiguration previous;
};

struct PriceCase {
    const char* label;
    std::string text;
    const char* message;  // nullptr: accepted
    Prices table;         // the catalog after an accepted text
};

TEST_F(PriceCatalogTest, RowsAreJudgedInTheirStatedOrder) {
    const std::string q128(128, 'Q');
    // Each row fixes which check speaks first: "Unknown:0" gets the limit message, not the loading
    // one, so the price range is judged before the name is looked up; "Rifle:5\r" fails as a price
    // because the carriage return stays in the line; "00000000000" has eleven digits and fails the
    // form, while "9999999999" has ten and fails only the limit.
    const std::vector<PriceCase> cases = {
        {"one row", "Rifle:2500", nullptr, {{s_rifle, 2500}}},
        {"final line feed", "Rifle:2500\n", nullptr, {{s_rifle, 2500}}},
        {"two rows", "Rifle:2500\nhelmet:7", nullptr, {{s_rifle, 2500}, {s_helmet, 7}}},
        {"largest price", "Rifle:2147483647", nullptr, {{s_rifle, 2147483647}}},
        {"leading zeros", "Rifle:00001", nullptr, {{s_rifle, 1}}},
        {"128-character name", q128 + ":5", nullptr, {{s_longest, 5}}},
        {"only a line feed", "\n", kIdentity, {}},
        {"two final line feeds", "Rifle:1\n\n", kIdentity, {}},
        {"no colon", "Rifle", kIdentity, {}},
        {"colon first", ":5", kIdentity, {}},
        {"129-character name", q128 + "Q:5", kIdentity, {}},
        {"second colon", "Rifle:5:5", kIdentity, {}},
        {"carriage return line feed", "Rifle:5\r\nHelmet:5", kInvalidPrice, {}},
        {"hyphen in name", "Ri-fle:5", kInvalidPrice, {}},
        {"space in name", "Ri fle:5", kInvalidPrice, {}},
        {"empty price", "Rifle:", kInvalidPrice, {}},
        {"eleven digits", "Rifle:12345678901", kInvalidPrice, {}},
        {"eleven zeros", "Rifle:00000000000", kInvalidPrice, {}},
        {"signed price", "Rifle:+5", kInvalidPrice, {}},
        {"decimal price", "Rifle:5.0", kInvalidPrice, {}},
        {"price 0", "Rifle:0", kOutsideLimit, {}},
        {"one above the largest", "Rifle:2147483648", kOutsideLimit, {}},
        {"ten nines", "Rifle:9999999999", kOutsideLimit, {}},
        {"limit before loading", "Unknown:0", kOutsideLimit, {}},
        {"unknown item", "Unknown:5", kNotLoaded, {}},
        {"the empty name", "None:5", kNotLoaded, {}},
        {"same item twice", "Rifle:5\nRifle:5", kDuplicate, {}},
        {"twice in other letter case", "Rifle:5\nRIFLE:6", kDuplicate, {}},
        {"bad row after good ones", "Rifle:5\nHelmet:6\nRifle:0", kOutsideLimit, {}},
    };
    for (const PriceCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Reinstalled each round, so every case starts from the same "Helmet:40" catalog.
        install_previous();
        // replied compares the reply with the expected message; nullptr means success.
        EXPECT_TRUE(replied(configure(c.text), c.message));
        if (c.message) {
            // After a rejection nothing changes, not even rows judged valid before the bad one, as
            // in "bad row after good ones".
            EXPECT_EQ(live_configuration(), previous);
        } else {
            // sorted_entries puts the catalog in order, so the expected tables need not follow
            // storage order.
            EXPECT_EQ(sorted_entries(bridgeState.priceCatalog), c.table);
            EXPECT_EQ(bridgeState.currencyIdentity, s_solaris);
        }
    }
}

TEST_F(PriceCatalogTest, TheEmptyTextClearsCatalogAndCurrency) {
    install_previous();
    ASSERT_EQ(bridgeState.currencyIdentity, s_solaris);
    // The empty text is accepted and, unlike any other accepted text, sets the currency identity
    // to 0 along with clearing the catalog.
    EXPECT_TRUE(replied(configure(""), nullptr));
    EXPECT_TRUE(bridgeState.priceCatalog.empty());
    EXPECT_EQ(bridgeState.currencyIdentity, 0u);
}

TEST_F(PriceCatalogTest, LimitsOnEntriesAndTextLength) {
    std::string full;
    Prices expected;
    // 8192 rows with prices 1 to 8192 fill the catalog; one more row, even of an unknown-free
    // loaded name, draws the duplicate-or-excessive message.
    for (int i = 0; i < 8192; ++i) {
        const std::string name = "PriceItem" + std::to_string(i);
        expected.emplace_back(add_game_name(name), i + 1);
        full += name + ":" + std::to_string(i + 1) + "\n";
    }
    add_game_name("PriceItemExtra");
    install_previous();
    EXPECT_TRUE(replied(configure(full + "PriceItemExtra:1"), kDuplicate));
    // One byte over kMaxConfigurationTextBytes is refused as a whole catalog before any row is
    // read.
    EXPECT_TRUE(replied(configure(std::string(kMaxConfigurationTextBytes + 1, 'x')), kInvalidCatalog));
    EXPECT_EQ(live_configuration(), previous);

    // Exactly 8192 rows are accepted; expected is sorted because sorted_entries returns the
    // catalog in order.
    EXPECT_TRUE(replied(configure(full), nullptr));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_entries(bridgeState.priceCatalog), expected);

    // Ten zeros are a valid ten-digit form with value 0.
    std::string padded = "Rifle:" + std::string(10, '0');  // price 0 in a text of exactly the limit
    // Padding to exactly kMaxConfigurationTextBytes means the length passes and the first row
    // decides; its price 0 gives the limit message before the empty lines that follow are judged.
    padded += std::string(kMaxConfigurationTextBytes - padded.size(), '\n');
    EXPECT_TRUE(replied(configure(padded), kOutsideLimit));
}

TEST_F(PriceCatalogTest, OutsideItsGateTheReplySaysWhatIsMissing) {
    install_previous();
    const char* const status = "Status text of this moment.";
    const char* const saved = lastMessage;
    // The gate replies with whatever lastMessage holds, so a known text is put there to be
    // recognised.
    lastMessage = status;
    const char* const wrongArgument = "Pass the merchant price catalog as one text.";
    // No argument, a number, and a text followed by an extra nil all get the wrong-argument reply.
    EXPECT_TRUE(replied(call(&lua_configure_prices, std::vector<LuaValue>{}), wrongArgument));
    EXPECT_TRUE(replied(call(&lua_configure_prices, {LuaValue::of(1)}), wrongArgument));
    EXPECT_TRUE(replied(call(&lua_configure_prices, {LuaValue::of("Rifle:5"), LuaValue::nil()}), wrongArgument));
    // With salesHooksReady, and after it gameReady, at 0 the reply is that status text and the
    // catalog stays as it was.
    bridgeState.salesHooksReady = 0;
    EXPECT_TRUE(replied(configure("Rifle:5"), status));
    bridgeState.salesHooksReady = 1;
    bridgeState.gameReady = 0;
    EXPECT_TRUE(replied(configure(""), status));
    bridgeState.gameReady = 1;
    // A thread id other than the caller's makes this call come from outside the game thread.
    standin::set_game_thread(GetCurrentThreadId() + 1);
    EXPECT_TRUE(replied(configure(""), "Native merchant configuration requires the game thread."));
    standin::make_current_thread_game_thread();
    // Restored so later tests see the status they had before.
    lastMessage = saved;
    EXPECT_EQ(live_configuration(), previous);

    // Neither the purchase detours nor a purchase in flight matter to the prices.
    bridgeState.purchaseHooksReady = 0;
    // Purchase hooks off and a purchase scope active still allow the catalog to change.
    current_purchase_scope().active = 1;
    EXPECT_TRUE(replied(configure("Rifle:5"), nullptr));
    EXPECT_EQ(sorted_entries(bridgeState.priceCatalog), (Prices{{s_rifle, 5}}));
}

}  // namespace
