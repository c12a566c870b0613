#pragma once
// A test's say over what the game's quote functions answer for one template at one vendor: every
// figure the shape sets replaces the game's own once the game has computed its quote. The real game
// answers with codes, currencies and amounts the simulated prices never produce by themselves.
#include <cstdint>
#include <optional>

#include "config/name_key.hpp"
#include "sim/quote_value.hpp"

namespace sim {

enum class QuoteFunction : uint8_t { Sell, Unit };

struct QuoteShape {
    std::optional<uint8_t> status;
    std::optional<NameKey> currency;
    std::optional<int32_t> amount;

    bool empty() const { return !status && !currency && !amount; }
};

struct ShapedQuotes {
    QuoteFunction function;
    const void* row;  // the vendor's row in the vendor table, as the quote functions are handed it
    NameKey templateName;
    QuoteShape shape;
};

// Applies the shape set for this function, row and template, if there is one.
void shape_quote(QuoteFunction function, const void* row, NameKey templateName, QuoteValue& quote);

}  // namespace sim
