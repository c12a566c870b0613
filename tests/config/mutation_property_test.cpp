// Random mutations of valid configuration texts: each call either installs exactly what the text
// describes or refuses and leaves every live table and flag byte for byte as it was. What a text
// describes is read here with regular expressions and the C++ library's conversions; names are
// resolved as the game resolves them (tested on their own elsewhere).
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "config/name_identity.hpp"
#include "tests/config/config_fixture.hpp"

namespace {

using namespace configtest;

// Each grammar gets this many mutated texts.
constexpr int kTrialsPerGrammar = 1500;
// A fixed seed makes std::mt19937 give the same texts on every run, so a failing trial can be
// reproduced from its trace.
constexpr unsigned kSeed = 20240605;

// Splits on line feeds with no empty last line after a final line feed: "a\n" gives {"a"}, "\n"
// gives {""}, "a\n\n" gives {"a", ""}, and "" gives none. An empty line then fails every row
// pattern, which models the grammars' one-final-line-feed rule.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// ---- What a text describes; nothing when it is not a valid text of its grammar -------------------

std::optional<LiveConfiguration> described_catalog(const std::string& text, LiveConfiguration live) {
    // regex_match must cover the whole line, so any carriage return, NUL, sign or space refuses
    // the text. Two digits keep stoi far from overflow.
    static const std::regex row("([A-Za-z0-9_]{1,128}):([0-9]{1,2})");
    std::map<NameKey, uint8_t> table;
    for (const std::string& line : lines_of(text)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) return std::nullopt;
        const int mask = std::stoi(m[2]);
        const auto key = resolve_item_name(m[1].str());
        // emplace returns false for a key already present, so a second row for the same item, in
        // any letter case, refuses the text. The empty text yields an empty catalog.
        if (mask < 1 || mask > 63 || !key || !table.emplace(*key, static_cast<uint8_t>(mask)).second) return std::nullopt;
    }
    live.exchangeCatalog.assign(table.begin(), table.end());
    return live;
}

std::optional<LiveConfiguration> described_prices(const std::string& text, LiveConfiguration live, NameKey solaris) {
    // Ten digits can exceed int32, so stoll reads the price and the range 1 to 2147483647 is
    // checked before the cast.
    static const std::regex row("([A-Za-z0-9_]{1,128}):([0-9]{1,10})");
    std::map<NameKey, int32_t> table;
    for (const std::string& line : lines_of(text)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) return std::nullopt;
        const long long price = std::stoll(m[2]);
        const auto key = resolve_item_name(m[1].str());
        if (price < 1 || price > 2147483647 || !key || !table.emplace(*key, static_cast<int32_t>(price)).second) {
            return std::nullopt;
        }
    }
    live.priceCatalog.assign(table.begin(), table.end());
    // An empty text clears the catalog and leaves no currency, as the currency tests show:
    // currencyIdentity is 0 after "" and the looked-up key otherwise.
    live.currencyIdentity = text.empty() ? 0 : solaris;
    return live;
}

// stod reports how many characters it read, so "1.2.3" reads 3 of 5 and is refused, while "."
// throws and is refused too. The refused kinds (limits or not configured) are not told apart here,
// since the property only checks that a refusal leaves the state unchanged.
std::optional<double> factor_of(const std::string& field) {
    try {
        size_t used = 0;
        const double value = std::stod(field, &used);
        if (used != field.size() || !(value >= 0.000001 && value <= 1e9)) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<LiveConfiguration> described_policy(const std::string& text, LiveConfiguration live) {
    static const std::regex row("(\\*|[A-Za-z0-9_]{1,128}):([0-9.]{1,32}):([0-9.]{1,32}):([0-9]{1,10}):([0-9]{1,10})");
    // The empty text is refused outright, matching the size reply the policy gives it.
    if (text.empty()) return std::nullopt;
    std::map<NameKey, MerchantPolicyEntry> table;
    std::optional<MerchantPolicyEntry> defaults;
    for (const std::string& line : lines_of(text)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) return std::nullopt;
        const auto buy = factor_of(m[2]);
        const auto sell = factor_of(m[3]);
        const long long buyPrice = std::stoll(m[4]);
        const long long sellPrice = std::stoll(m[5]);
        if (!buy || !sell || buyPrice > 1000000000 || sellPrice > 1000000000) return std::nullopt;
        const MerchantPolicyEntry entry{*buy, *sell, static_cast<int32_t>(buyPrice), static_cast<int32_t>(sellPrice)};
        if (m[1] == "*") {
            // A second default row, or a default row with either price nonzero, refuses the text.
            if (defaults || buyPrice != 0 || sellPrice != 0) return std::nullopt;
            defaults = entry;
            continue;
        }
        const auto key = resolve_item_name(m[1].str());
        if (!key || !table.emplace(*key, entry).second) return std::nullopt;
    }
    if (!defaults) return std::nullopt;
    // The unit-ask flag is on when the default's unit-ask factor is not 1, or when any item row
    // has a unit-ask factor other than 1 or a nonzero unit-ask price.
    bool changesUnitAsk = defaults->buyFactor != 1.0;
    live.merchantPolicy.clear();
    for (const auto& [key, entry] : table) {
        live.merchantPolicy.emplace_back(key, bytes_of(entry));
        changesUnitAsk = changesUnitAsk || entry.buyFactor != 1.0 || entry.buyUnitPrice != 0;
    }
    live.defaultPolicy = bytes_of(*defaults);
    live.policyActive = 1;
    live.buyPolicyActive = changesUnitAsk ? 1 : 0;
    return live;
}

// ---- Mutations -------------------------------------------------------------------------------------

class Mutator {
public:
    explicit Mutator(unsigned seed) : m_random(seed) {}

    // Applies one to three mutations in turn, each to the result of the one before.
    std::string mutate(std::string text, const std::vector<std::string>& spareLines) {
        const int count = 1 + pick(3);
        for (int i = 0; i < count; ++i) mutate_once(text, spareLines);
        return text;
    }
    // Guards bound 0, for which the distribution's range 0 to bound - 1 would be empty.
    size_t pick(size_t bound) { return bound == 0 ? 0 : std::uniform_int_distribution<size_t>(0, bound - 1)(m_random); }

private:
    char any_character() {
        // The NUL is appended as a char because a string literal would end at it when it is turned
        // into a std::string.
        static const std::string alphabet = std::string(":\n\r .*_-+e0123456789AZaqxz") + '\0' + "\xff";
        return alphabet[pick(alphabet.size())];
    }
    void mutate_once(std::string& text, const std::vector<std::string>& spareLines) {
        // at may equal the size, so insertions can land at the end; the cases that read text[at]
        // check the bound first.
        const size_t at = pick(text.size() + 1);
        switch (pick(8)) {
            case 0: if (at < text.size()) text.erase(at, 1); break;
            case 1: text.insert(at, 1, any_character()); break;
            case 2: if (at < text.size()) text[at] = any_character(); break;
            // XOR with 0x20 flips an ASCII letter's case, which must not change which item a name
            // resolves to.
            case 3: if (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]))) text[at] ^= 0x20; break;
            case 4: text.resize(at); break;
            // A line feed is added only when the text does not already end in one, so the spare
            // line becomes a new row.
            case 5: text += (text.empty() || text.back() == '\n' ? "" : "\n") + spareLines[pick(spareLines.size())]; break;
            case 6: {  // repeat one line at the end
                const std::vector<std::string> lines = lines_of(text);
                if (!lines.empty()) text += "\n" + lines[pick(lines.size())];
                break;
            }
            // The eighth case rewrites one digit, producing out-of-range masks and prices, leading
            // zeros and zero values.
            default: if (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) text[at] = static_cast<char>('0' + pick(10)); break;
        }
    }
    std::mt19937 m_random;
};

// ---- The property -----------------------------------------------------------------------------

struct Grammar {
    const char* name;
    RC::LuaMadeSimple::Lua::LuaFunction function;
    std::vector<std::string> seeds;  // valid texts
    std::vector<std::string> spareLines;
};

class MutatedTexts : public ConfigureFixture {
protected:
    static void SetUpTestSuite() {
        s_solaris = add_game_name("Solaris");
        for (const char* name : {"Rifle", "Helmet", "Medkit", "Visor", "Boots", "Ammo_3"}) add_game_name(name);
    }

    // Chooses the model by the function pointer; any function other than the two catalogs is
    // modelled as the policy.
    std::optional<LiveConfiguration> described(const Grammar& grammar, const std::string& text,
                                               const LiveConfiguration& live) {
        if (grammar.function == &lua_configure_catalog) return described_catalog(text, live);
        if (grammar.function == &lua_configure_prices) return described_prices(text, live, s_solaris);
        return described_policy(text, live);
    }

    void run(const Grammar& grammar) {
        Mutator mutator(kSeed);
        int accepted = 0;
        for (int trial = 0; trial < kTrialsPerGrammar; ++trial) {
            // One trial in four first installs a valid seed, so the state a mutation starts from
            // keeps changing and refusals are checked against varied tables.
            if (mutator.pick(4) == 0) {
                ASSERT_TRUE(replied(call(grammar.function, grammar.seeds[mutator.pick(grammar.seeds.size())]), nullptr));
            }
            const std::string text = mutator.mutate(grammar.seeds[mutator.pick(grammar.seeds.size())], grammar.spareLines);
            const LiveConfiguration before = live_configuration();
            const std::optional<LiveConfiguration> expected = described(grammar, text, before);
            const Reply reply = call(grammar.function, text);
            SCOPED_TRACE(testing::Message() << grammar.name << " trial " << trial << " text \"" << text << "\"");
            if (expected) {
                ASSERT_TRUE(replied(reply, nullptr));
                ASSERT_EQ(live_configuration(), *expected);
                ++accepted;
            } else {
                // A refusal must be exactly two Lua values, false and a string, whatever check
                // failed.
                ASSERT_EQ(reply.size(), 2u);
                ASSERT_EQ(reply[0], LuaValue::of(false));
                ASSERT_EQ(reply[1].kind, LuaValue::Kind::String);
                ASSERT_EQ(live_configuration(), before);
            }
        }
        // The mutations must leave enough valid texts for the success half to mean something.
        EXPECT_GT(accepted, kTrialsPerGrammar / 20) << grammar.name;
    }

    static inline NameKey s_solaris;
};

// Seeds cover a final line feed, a leading zero and mixed letter case; "Unknown:1" as a spare line
// gives rows that fail only by name.
TEST_F(MutatedTexts, ExchangeCatalog) {
    run({"catalog",
         &lua_configure_catalog,
         {"Rifle:7\nHelmet:63\nMedkit:1\n", "Visor:07", "rifle:3\nBOOTS:12\nAmmo_3:5"},
         {"Visor:2", "Boots:63", "Medkit:10", "Unknown:1"}});
}

// "Boots:2147483648" is one above the largest price allowed, so appending it refuses the text.
TEST_F(MutatedTexts, PriceCatalog) {
    run({"prices",
         &lua_configure_prices,
         {"Rifle:2500\nHelmet:1\nMedkit:2147483647\n", "Visor:00001\nBoots:42", "ammo_3:999"},
         {"Visor:2", "Boots:2147483648", "Medkit:10", "Unknown:1"}});
}

// The spare "*:1:1:0:0" makes a second default row in every seed; "Medkit:.:1:0:0" fails
// conversion.
TEST_F(MutatedTexts, MerchantPolicy) {
    run({"policy",
         &lua_configure_policy,
         {"*:1:1:0:0\nRifle:1.5:0.75:100:0\nHelmet:.5:2.:0:25\n", "Medkit:1:1:0:0\n*:0.000001:1000000000:0:0",
          "*:1.25:1:0:0", "*:1:1:0:0\nAmmo_3:1:0.5:0:1000000000"},
         {"Visor:2:1:0:0", "Boots:1:1:0:0", "*:1:1:0:0", "Medkit:.:1:0:0", "Unknown:1:1:0:0"}});
}

}  // namespace
