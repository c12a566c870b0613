/*
 * Builds three configuration texts at their largest row counts and measures the bare cost of
 * handling them. maximal_texts makes each row name a fixed-length padded string, registers it in
 * the engine's name table, and appends name plus fields to the text. bare_configuration copies the
 * text, splits it into lines, finds each row's name and inserts its key into a hash map. The names
 * must be added before bare_configuration looks them up.
 */
#include "bench/maximal_texts.hpp"

#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "config/name_key.hpp"
#include "config/text_rules.hpp"
#include "host/unreal.hpp"

namespace bench {

namespace {

// Distinct names of the given length: a numbered prefix padded with letters.
std::string padded_name(const char* prefix, int i, size_t length) {
    // Five-digit row number after the prefix, e.g. "Tpl00007", then padded with 'x' to the exact
    // length.
    char head[32];
    std::snprintf(head, sizeof head, "%s%05d", prefix, i);
    std::string name(head);
    name.resize(length, 'x');
    return name;
}

void add_row(MaximalText& text, const std::string& name, const char* fields) {
    text.names.emplace_back(name.begin(), name.end());
    // Constructed only for its side effect of adding the name to the engine's table.
    const RC::Unreal::FName added(text.names.back().c_str(), RC::Unreal::FNAME_Add);
    text.text += name + fields;
}

}  // namespace

std::vector<MaximalText> maximal_texts() {
    const RC::Unreal::FName currency(L"Solaris", RC::Unreal::FNAME_Add);
    std::vector<MaximalText> texts(3);
    texts[0].function = "configureCatalog";
    // 16384 rows of 124 + 4 bytes make exactly 2 MiB.
    for (int i = 0; i < 16384; ++i) add_row(texts[0], padded_name("Tpl", i, 124), ":63\n");
    texts[1].function = "configurePrices";
    for (int i = 0; i < 8192; ++i) add_row(texts[1], padded_name("Price", i, 128), ":2147483647\n");
    texts[2].function = "configurePolicy";
    texts[2].text = "*:1.25:0.8:0:0\n";
    for (int i = 0; i < 8192; ++i) {
        add_row(texts[2], padded_name("Policy", i, 128), ":0.000125:1000000000:1000000000:0000000001\n");
    }
    return texts;
}

size_t bare_configuration(const MaximalText& text) {
    const std::string copy(text.text);
    std::unordered_map<NameKey, uint64_t> table;
    LineReader lines(copy);
    std::string_view line;
    size_t row = 0;
    while (lines.next(line)) {
        // The '*' default row has no name, so it is skipped without advancing row; names are
        // indexed by named rows only.
        if (line.front() == '*') continue;
        // Find-only lookup; every name was added by maximal_texts beforehand.
        const RC::Unreal::FName name(text.names[row].c_str(), RC::Unreal::FNAME_Find);
        table.emplace(name_key_of(name), line.size());
        ++row;
    }
    return table.size();
}

}  // namespace bench
