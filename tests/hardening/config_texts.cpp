/*
 * Builds configuration texts for three row grammars from a RandomSource. valid() shuffles the
 * loaded names, keeps a random prefix and writes one row per name: mostly ordinary values, and
 * edge values from fixed lists in 15% of rows. mutated() starts from such a text, sometimes adds a
 * row for an unloaded name, and then applies one to three random edits; 5% of the time it returns
 * random bytes instead. template_name and merchant_name give argument strings that are mostly
 * valid, with some malformed ones mixed in.
 */
#include "tests/hardening/config_texts.hpp"

#include <algorithm>
#include <cctype>

namespace testsupport {

namespace {

// Catalog edge values beside the plain 1 + below(63): leading zeros, zero, values above 63 and a
// non-number.
const std::vector<std::string> kMasks = {"1", "63", "7", "07", "42", "0", "00", "64", "063", "99", "x"};
// Price edge values include zero, 2147483647 (the largest int32), one past it and an eleven-digit
// value.
const std::vector<std::string> kPrices = {"1", "90", "101", "2500", "2147483647", "0", "2147483648", "99999999999"};
const std::vector<std::string> kFactors = {"1", "1.5", "2", "0.5", ".5", "2.", "000.25", "0.000001", "1000000000",
                                           "1.1", "0.0000001", "0", "1.2.3", ".", "1000000001", "3"};
// "0" fills three of the eight entries, so unit prices of zero stay common even among edge values.
const std::vector<std::string> kUnitPrices = {"0", "0", "0", "40", "500", "1000000000", "1000000001", "12345678901"};
const std::vector<std::string> kMerchants = {"TradingPost_Vendor1", "TradingPost_Vendor2", "TradingPost_Vendor3",
                                             "TradingPost_Vendor4", "Exchange_Replacement_Vendor"};
// random_byte indexes with the size minus one, so the terminating NUL is never chosen from this
// table.
constexpr char kMutationBytes[] = ":\n\r .*-_09azAZ\t\x7f";

// Rows are joined by line feeds, with a trailing one only on request. No rows give "" or "\n".
std::string join_rows(const std::vector<std::string>& rows, bool finalLineFeed) {
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i) text += '\n';
        text += rows[i];
    }
    if (finalLineFeed) text += '\n';
    return text;
}

char random_byte(RandomSource& random) {
    // 70% of bytes come from the separators, digits and letters the grammars use; the rest can be
    // any byte, NUL included.
    if (random.percent(70)) return kMutationBytes[random.below(sizeof kMutationBytes - 1)];
    return static_cast<char>(random.below(256));
}

void mutate_once(std::string& text, RandomSource& random) {
    // at runs from 0 to size inclusive, so inserts can append. Edits that need an existing byte
    // check or clamp it.
    const size_t at = text.empty() ? 0 : random.below(text.size() + 1);
    switch (random.below(7)) {
    case 0:
        if (!text.empty()) text[std::min(at, text.size() - 1)] = random_byte(random);
        break;
    case 1:
        if (at < text.size()) text.erase(at, 1 + random.below(4));
        break;
    case 2:
        text.insert(at, 1, random_byte(random));
        break;
    case 3: {  // a row twice
        // With no line feed, find returns npos and the whole text is appended again after a line
        // feed.
        const size_t end = text.find('\n');
        text += '\n' + text.substr(0, end);
        break;
    }
    case 4:
        text.insert(at, "\n\n");
        break;
    case 5:
        text.insert(at, std::string(129 + random.below(3), 'Q'));
        break;
    default:
        // at equal to the size leaves the text as it is; any smaller at truncates it, possibly to
        // empty.
        text.resize(at);
        break;
    }
}

}  // namespace

std::string ConfigTexts::row(Grammar grammar, const std::string& name, RandomSource& random) const {
    switch (grammar) {
    case Grammar::Catalog:
        // 85% of rows take 1 + below(63); the others take a catalog edge value.
        return name + ":" + (random.percent(85) ? std::to_string(1 + random.below(63)) : random.pick(kMasks));
    case Grammar::Prices:
        return name + ":" + (random.percent(85) ? std::to_string(1 + random.below(5000)) : random.pick(kPrices));
    case Grammar::Policy:
    default: {
        const bool plain = random.percent(85);
        const std::string buyFactor = plain ? random.pick(std::vector<std::string>{"1", "2", "1.1", "0.5", "1"})
                                            : random.pick(kFactors);
        const std::string sellFactor = plain ? random.pick(std::vector<std::string>{"1", "1.25", "0.5"})
                                             : random.pick(kFactors);
        const std::string buyPrice = plain ? random.pick(std::vector<std::string>{"0", "0", "500"})
                                           : random.pick(kUnitPrices);
        const std::string sellPrice = plain ? random.pick(std::vector<std::string>{"0", "0", "40"})
                                            : random.pick(kUnitPrices);
        return name + ":" + buyFactor + ":" + sellFactor + ":" + buyPrice + ":" + sellPrice;
    }
    }
}

std::string ConfigTexts::valid(Grammar grammar, RandomSource& random) const {
    std::vector<std::string> names = m_names;
    // A Fisher-Yates shuffle followed by a random length from 0 to all names yields a random
    // subset in which each name appears at most once.
    for (size_t i = names.size(); i > 1; --i) std::swap(names[i - 1], names[random.below(i)]);
    names.resize(random.below(names.size() + 1));
    std::vector<std::string> rows;
    for (const std::string& name : names) rows.push_back(row(grammar, name, random));
    if (grammar == Grammar::Policy) {
        // The policy gets its "*" default row at a random position, ends included. Its buy factor
        // is "1" about 75% of the time and "1.5" otherwise.
        const std::string defaults = random.percent(50) ? "*:1:1:0:0" : "*:" + std::string(random.percent(50) ? "1.5" : "1") + ":1:0:0";
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(random.below(rows.size() + 1)), defaults);
    }
    return join_rows(rows, random.percent(30));
}

std::string ConfigTexts::mutated(Grammar grammar, RandomSource& random) const {
    if (random.percent(5)) {
        std::string noise(random.below(300), '\0');
        for (char& c : noise) c = random_byte(random);
        return noise;
    }
    std::string text = valid(grammar, random);
    // The unknown-name row is added before the edits, so the edits can also land in it.
    if (random.percent(20)) text += '\n' + row(grammar, random.percent(50) ? "Item_Unknown" : "None", random);
    const uint64_t mutations = 1 + random.below(3);
    for (uint64_t i = 0; i < mutations; ++i) mutate_once(text, random);
    return text;
}

std::string ConfigTexts::template_name(RandomSource& random) const {
    switch (random.below(8)) {
    case 0: {
        // In 1 of 8 calls a loaded name is lower-cased; in 5 of 8 a loaded name is returned as it
        // is.
        std::string lowered = random.pick(m_names);
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lowered;
    }
    case 1:
        return random.pick(std::vector<std::string>{"Item_Unknown", "None", "", "Item-Rifle", "Item Rifle"});
    case 2:
        // A name of 128 or 129 letters.
        return std::string(128 + random.below(2), 'A');
    default:
        return random.pick(m_names);
    }
}

std::string merchant_name(RandomSource& random) {
    // In 1 of 6 calls the name is malformed or unknown; otherwise it is one of the five names in
    // kMerchants.
    switch (random.below(6)) {
    case 0:
        return random.pick(std::vector<std::string>{"tradingpost_vendor1", "TradingPost_Vendor5", "", "Vendor"});
    default:
        return random.pick(kMerchants);
    }
}

}  // namespace testsupport
