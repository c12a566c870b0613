// configureCatalog: the row grammar, its messages in check order, limits, the purchase rule and
// the call gate, all through the Lua function.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/exchange_catalog.hpp"
#include "config/text_rules.hpp"
#include "tests/config/config_fixture.hpp"

namespace {

using namespace configtest;
using Catalog = std::vector<std::pair<NameKey, uint8_t>>;

// The replies lua_configure_catalog gives, each tied to one check; a case's expected message names
// the first check its text fails, so two texts that are both wrong in different ways tell which
// check runs first.
constexpr const char* kMalformed = "An Exchange catalog row is malformed.";
constexpr const char* kInvalid = "An Exchange catalog name or grade mask is invalid.";
constexpr const char* kOutOfRange = "An Exchange catalog grade mask is out of range.";
constexpr const char* kNotLoaded = "An Exchange catalog template is not loaded.";
constexpr const char* kDuplicate = "The native Exchange catalog contains duplicate or excessive entries.";
constexpr const char* kTooLarge = "The native Exchange catalog is too large.";
constexpr const char* kBusy = "The Exchange catalog cannot change during a purchase.";

// 124 characters, so that "NAME:63\n" is 128 bytes and 16384 such rows fill the text limit.
std::string long_template_name(int i) {
    // Sixteen bytes hold "Tpl" plus five digits and the NUL; every index used here, up to 16384,
    // fits in five digits, so each name is 8 + 116 = 124 characters, e.g. i = 42 gives "Tpl00042"
    // followed by 116 'x'.
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "Tpl%05d", i);
    return prefix + std::string(116, 'x');
}

class ExchangeCatalogTest : public ConfigureFixture {
protected:
    // Runs once before the suite, so the four keys in the static members are shared by every test
    // here and each name is added to the game's name table only once.
    static void SetUpTestSuite() {
        s_rifle = add_game_name("Rifle");
        s_helmet = add_game_name("Helmet");
        s_ammo3 = add_game_name("Ammo_3");
        // 128 characters is the longest name the grammar accepts; the "129-character name" cases
        // below are refused as malformed.
        s_longest = add_game_name(std::string(128, 'Q'));
    }
    Reply configure(const std::string& text) { return call(&lua_configure_catalog, text); }
    // Installs the one-row catalog "Helmet:1" and snapshots the whole live configuration, so a
    // refused text can be checked to leave every table and flag as they were. An ASSERT failure
    // here returns only from this helper, not from the calling test.
    void install_previous() {
        ASSERT_TRUE(replied(configure("Helmet:1"), nullptr));
        previous = live_configuration();
    }

    static inline NameKey s_rifle, s_helmet, s_ammo3, s_longest;
    LiveConfiguration previous;
};

// One row of a table-driven test: the text sent, the reply expected, and for accepted texts the
// catalog that must result.
struct CatalogCase {
    const char* label;
    std::string text;
    const char* message;  // nullptr: accepted
    Catalog table;        // the catalog after an accepted text
};

TEST_F(ExchangeCatalogTest, RowsAreJudgedInTheirStatedOrder) {
    const std::string q128(128, 'Q');
    // The order of checks follows from pairs of cases: "129 characters before a bad mask" is
    // malformed, not invalid; "bad name before a zero mask" is invalid, not out of range; "range
    // before loading" (Unknown:99) is out of range, not unloaded. Rows are judged one at a time:
    // in "Unknown:5\nRifle:5\nRifle:0" the first row already fails as not loaded, and in "bad row
    // after good ones" the third row fails its range before it could count as a duplicate of the
    // first. Name matching ignores letter case, so "rIFLE" resolves to Rifle.
    const std::vector<CatalogCase> cases = {
        {"empty text clears", "", nullptr, {}},
        {"one row", "Rifle:7", nullptr, {{s_rifle, 7}}},
        {"final line feed", "Rifle:7\n", nullptr, {{s_rifle, 7}}},
        {"two rows", "Rifle:7\nHelmet:63", nullptr, {{s_rifle, 7}, {s_helmet, 63}}},
        {"leading zero", "Rifle:07", nullptr, {{s_rifle, 7}}},
        {"mask 1", "Rifle:1", nullptr, {{s_rifle, 1}}},
        {"other letter case", "rIFLE:2", nullptr, {{s_rifle, 2}}},
        {"numbered name", "ammo_3:4", nullptr, {{s_ammo3, 4}}},
        {"128-character name", q128 + ":5", nullptr, {{s_longest, 5}}},
        {"two final line feeds", "Rifle:7\n\n", kMalformed, {}},
        {"only a line feed", "\n", kMalformed, {}},
        {"empty row inside", "Rifle:7\n\nHelmet:3", kMalformed, {}},
        {"leading line feed", "\nRifle:7", kMalformed, {}},
        {"no colon", "Rifle7", kMalformed, {}},
        {"colon first", ":7", kMalformed, {}},
        {"129-character name", q128 + "Q:5", kMalformed, {}},
        {"second colon", "Rifle:7:1", kMalformed, {}},
        {"double colon", "Rifle::7", kMalformed, {}},
        {"129 characters before a bad mask", q128 + "Q:x", kMalformed, {}},
        {"carriage return line feed", "Rifle:7\r\nHelmet:3\r\n", kInvalid, {}},
        {"empty mask", "Rifle:", kInvalid, {}},
        {"three digits", "Rifle:063", kInvalid, {}},
        {"signed mask", "Rifle:+7", kInvalid, {}},
        {"space in mask", "Rifle: 7", kInvalid, {}},
        {"space in name", "Rifle :7", kInvalid, {}},
        {"hyphen in name", "Ri-fle:7", kInvalid, {}},
        {"bad name before a zero mask", "Ri-fle:0", kInvalid, {}},
        {"mask 0", "Rifle:0", kOutOfRange, {}},
        {"mask 00", "Rifle:00", kOutOfRange, {}},
        {"mask 64", "Rifle:64", kOutOfRange, {}},
        {"range before loading", "Unknown:99", kOutOfRange, {}},
        {"unknown template", "Unknown:5", kNotLoaded, {}},
        {"the empty name", "None:5", kNotLoaded, {}},
        {"number the game prints otherwise", "Ammo_03:5", kNotLoaded, {}},
        {"same row twice", "Rifle:5\nRifle:5", kDuplicate, {}},
        {"twice in other letter case", "Rifle:5\nRIFLE:3", kDuplicate, {}},
        {"numbered name twice", "Ammo_3:5\nAMMO_3:5", kDuplicate, {}},
        {"first bad row decides", "Unknown:5\nRifle:5\nRifle:0", kNotLoaded, {}},
        {"bad row after good ones", "Rifle:5\nHelmet:3\nRifle:64", kOutOfRange, {}},
    };
    // Reinstalling the previous catalog before each case keeps the cases independent, since an
    // accepted case replaces the live catalog.
    for (const CatalogCase& c : cases) {
        SCOPED_TRACE(c.label);
        install_previous();
        EXPECT_TRUE(replied(configure(c.text), c.message));
        if (c.message) {
            EXPECT_EQ(live_configuration(), previous);
        } else {
            // The live catalog is sorted first, so only the set of rows matters, not the order the
            // text listed them in.
            EXPECT_EQ(sorted_entries(bridgeState.exchangeCatalog), c.table);
        }
    }
}

// The loader's view of a Lua text ends at its first NUL; the text is judged whole all the same,
// so what follows a NUL is never dropped and counts towards the size limit.
TEST_F(ExchangeCatalogTest, ATextHoldingANulIsJudgedWhole) {
    const std::string tail = "anything";
    // "Rifle:7\0anything" is one row whose mask holds a NUL, so it is invalid; "Rifle:7\n\0" has a
    // second row that is a lone NUL with no colon, so it is malformed. The last case is 7 bytes
    // before its NUL but one past the limit in all.
    const std::vector<CatalogCase> cases = {
        {"NUL after a good row", std::string("Rifle:7\0", 8) + tail, kInvalid, {}},
        {"NUL inside a name", std::string("Ri\0fle:7", 9), kInvalid, {}},
        {"NUL as a whole row", std::string("Rifle:7\n\0", 9), kMalformed, {}},
        {"NUL starting a row", std::string("Rifle:7\n\0", 9) + tail, kMalformed, {}},
        {"short before the NUL, too large in all", std::string("Rifle:7\0", 8) + std::string(kMaxConfigurationTextBytes, 'x'),
         kTooLarge, {}},
    };
    for (const CatalogCase& c : cases) {
        SCOPED_TRACE(c.label);
        install_previous();
        EXPECT_TRUE(replied(configure(c.text), c.message));
        EXPECT_EQ(live_configuration(), previous);
    }
}

// 16384 rows of 128 bytes make exactly the text limit, while 16385 rows of "NAME:1\n" are 127
// bytes each, 2080895 bytes in all, which fits the text yet holds one entry too many.
TEST_F(ExchangeCatalogTest, TheWholeTextLimitAndTheEntryLimitMeet) {
    std::string full;
    std::string oneMore;
    Catalog expected;
    // The loop runs 16385 times; index 16384 goes only into oneMore, so its extra row is a loaded
    // template and the refusal can only come from the entry count.
    for (int i = 0; i <= 16384; ++i) {
        const std::string name = long_template_name(i);
        const NameKey key = add_game_name(name);
        if (i < 16384) {
            full += name + ":63\n";
            expected.emplace_back(key, 63);
        }
        oneMore += name + ":1\n";
    }
    ASSERT_EQ(full.size(), kMaxConfigurationTextBytes);
    ASSERT_LT(oneMore.size(), kMaxConfigurationTextBytes);

    install_previous();
    // One byte over the limit is refused by size before any row is read.
    EXPECT_TRUE(replied(configure(full + "x"), kTooLarge));
    // This text is under the size limit, so it is refused by the entry limit, which shares its
    // message with duplicate rows.
    EXPECT_TRUE(replied(configure(oneMore), kDuplicate));
    EXPECT_EQ(live_configuration(), previous);

    // The full text ends in a line feed, which the grammar allows once, so all 16384 rows are
    // accepted.
    EXPECT_TRUE(replied(configure(full), nullptr));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_entries(bridgeState.exchangeCatalog), expected);
}

TEST_F(ExchangeCatalogTest, DuringAPurchaseOnlyTheSameCatalogIsAccepted) {
    ASSERT_TRUE(replied(configure("Rifle:7\nHelmet:3"), nullptr));
    const LiveConfiguration before = live_configuration();
    // A purchase counts as running either when the nesting count is nonzero, i.e. inside the
    // purchase call, or when the purchase scope is armed; each way is tried on its own.
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "inside the purchase call" : "scope armed");
        reset_purchase_scope();
        purchase_nesting() = nested ? 1 : 0;
        current_purchase_scope().active = nested ? 0 : 1;

        // Same entries in another order, letter case and with a final line feed count as the same
        // catalog and are accepted while a purchase runs.
        EXPECT_TRUE(replied(configure("Helmet:3\nrifle:7\n"), nullptr));
        // A missing row, a changed mask, an extra row and the empty text all change the catalog
        // and are refused as busy.
        for (const char* changed : {"Rifle:7", "Rifle:7\nHelmet:2", "Rifle:7\nHelmet:3\nAmmo_3:1", ""}) {
            EXPECT_TRUE(replied(configure(changed), kBusy)) << changed;
        }
        // Grammar and range checks come before the purchase comparison, so a bad mask reports out
        // of range rather than busy.
        EXPECT_TRUE(replied(configure("Rifle:7\nHelmet:64"), kOutOfRange));
        EXPECT_EQ(live_configuration(), before);
    }
    // With both purchase markers cleared, the empty text clears the catalog again.
    reset_purchase_scope();
    purchase_nesting() = 0;
    EXPECT_TRUE(replied(configure(""), nullptr));
    EXPECT_TRUE(bridgeState.exchangeCatalog.empty());
}

TEST_F(ExchangeCatalogTest, OutsideItsGateTheReplyIsTheCurrentStatus) {
    install_previous();
    const char* const status = "Status text of this moment.";
    // lastMessage is swapped for a known text so replies outside the gate can be told apart, and
    // restored before the test ends.
    const char* const saved = lastMessage;
    lastMessage = status;
    // No argument, a number, and two strings each fail the argument check and get the current
    // status, not a catalog message.
    const Reply badArguments[] = {
        call(&lua_configure_catalog, std::vector<LuaValue>{}),
        call(&lua_configure_catalog, {LuaValue::of(5)}),
        call(&lua_configure_catalog, {LuaValue::of("Rifle:7"), LuaValue::of("Rifle:7")}),
    };
    for (const Reply& reply : badArguments) EXPECT_TRUE(replied(reply, status));

    bridgeState.purchaseHooksReady = 0;
    EXPECT_TRUE(replied(configure("Rifle:7"), status));
    bridgeState.purchaseHooksReady = 1;
    bridgeState.salesHooksReady = 0;
    EXPECT_TRUE(replied(configure("Rifle:7"), nullptr));  // the catalog needs only the purchase detours
    // The catalog is reinstalled because the call just above replaced it with "Rifle:7".
    install_previous();
    bridgeState.gameReady = 0;
    EXPECT_TRUE(replied(configure("Rifle:7"), status));
    bridgeState.gameReady = 1;
    // A thread id other than the caller's makes the call come from outside the game thread.
    standin::set_game_thread(GetCurrentThreadId() + 1);
    EXPECT_TRUE(replied(configure("Rifle:7"), status));
    standin::make_current_thread_game_thread();
    // The game thread counts as unknown until it has been initialized, and that too closes the
    // gate.
    standin::set_game_thread_initialized(false);
    EXPECT_TRUE(replied(configure("Rifle:7"), status));
    standin::make_current_thread_game_thread();

    lastMessage = saved;
    EXPECT_EQ(live_configuration(), previous);
}

}  // namespace
