#pragma once
// Texts for the three configuration grammars: valid ones built from the world's loaded template
// names, and mutations of them that break one rule or several.
#include <string>
#include <vector>

#include "tests/hardening/random_source.hpp"

namespace testsupport {

enum class Grammar { Catalog, Prices, Policy };

class ConfigTexts {
public:
    explicit ConfigTexts(std::vector<std::string> loadedNames) : m_names(std::move(loadedNames)) {}

    // Rows for a random subset of the loaded names, each once; the policy gets its default row.
    std::string valid(Grammar grammar, RandomSource& random) const;
    // A valid text changed in one to three places, or a text of random bytes.
    std::string mutated(Grammar grammar, RandomSource& random) const;
    // A template argument: loaded, in another letter case, unknown, empty, too long or not an
    // identifier.
    std::string template_name(RandomSource& random) const;

private:
    std::string row(Grammar grammar, const std::string& name, RandomSource& random) const;

    std::vector<std::string> m_names;
};

// A merchant argument: one of the five, in another case, or another row name.
std::string merchant_name(RandomSource& random);

}  // namespace testsupport
