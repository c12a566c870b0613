/*
 * Finds the first shaped entry for a quote's function, vendor row and template and overwrites only
 * the figures that entry sets.
 */
#include "sim/quote_shape.hpp"

#include "sim/game_state.hpp"

namespace sim {

void shape_quote(QuoteFunction function, const void* row, NameKey templateName, QuoteValue& quote) {
    for (const ShapedQuotes& shaped : game_state().quoteShapes) {
        if (shaped.function != function || shaped.row != row || shaped.templateName != templateName) continue;
        if (shaped.shape.status) quote.status = *shaped.shape.status;
        if (shaped.shape.currency) quote.currency = *shaped.shape.currency;
        if (shaped.shape.amount) quote.amount = *shaped.shape.amount;
        // Only the first matching entry applies.
        return;
    }
}

}  // namespace sim
