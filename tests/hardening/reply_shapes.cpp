/*
 * Holds a table of shape entries and checks replies against them. Each entry pairs a registered
 * Lua global's native function with the argument roles needed to make up a call and the form its
 * reply must take. lua_function_shapes builds the table on first use, looking each function up
 * through registration, and lua_function_shape finds an entry by its short name.
 * reply_shape_problem sorts a reply by how many values it has: one value goes to the success check
 * and two go to the refusal check. is_success separates a real success from previewBuyPrice's
 * single false.
 */
#include "tests/hardening/reply_shapes.hpp"

#include <stdexcept>
#include <string_view>

#include "lua_bridge/registration.hpp"

namespace testsupport {

namespace {

using standin::LuaValue;
using Kind = LuaValue::Kind;
using R = ArgumentRole;

// A refusal message must be a non-empty string that ends in a period and holds only printable
// ASCII (0x20 to 0x7E). For example, "No." passes and "no" is not a sentence. An empty result
// means the message passed.
std::string message_problem(const LuaValue& message) {
    if (message.kind != Kind::String) return "the message is not a string";
    if (message.string.empty() || message.string.back() != '.') return "the message is not a sentence: " + message.string;
    for (const char c : message.string) {
        if (c < 0x20 || c > 0x7E) return "the message is not plain text";
    }
    return {};
}

// Judges the lone value of a one-value reply against the entry's success kind. Table also compares
// the field count with tableFields, so features must answer with exactly 4 fields. The trailing
// return is reached only for a value outside the enumeration.
std::string success_problem(const LuaFunctionShape& shape, const LuaValue& value) {
    switch (shape.success) {
    case SuccessShape::True:
        return value == LuaValue::of(true) ? "" : "success is not true";
    // Either boolean is accepted here; is_success is what tells previewBuyPrice's false apart from
    // true.
    case SuccessShape::TrueOrSingleFalse:
        return value.kind == Kind::Boolean ? "" : "the answer is not a boolean";
    case SuccessShape::Token:
        // Zero is rejected for a token but accepted for a count.
        return value.kind == Kind::Integer && value.integer > 0 ? "" : "the token is not a positive integer";
    case SuccessShape::Count:
        return value.kind == Kind::Integer && value.integer >= 0 ? "" : "the count is not a whole number";
    case SuccessShape::Mode:
        return value == LuaValue::of("buy") || value == LuaValue::of("sell") ? "" : "the mode is neither buy nor sell";
    case SuccessShape::Table:
        if (value.kind != Kind::Table) return "success is not a table";
        return value.table->fields.size() == shape.tableFields ? "" : "the table has the wrong number of fields";
    }
    return "unknown shape";
}

// Each function as the loader calls it: through what registration hands Lua.
Lua::LuaFunction registered(const char* global) {
    Lua::LuaFunction function = registered_native_function(global);
    // Throws out_of_range naming the global when registration hands back no function, so the table
    // is never built with an empty entry.
    if (!function) throw std::out_of_range(global);
    return function;
}

}  // namespace

const std::vector<LuaFunctionShape>& lua_function_shapes() {
    // A static local is initialised on the first call, and if a lookup throws, the next call tries
    // again. The columns follow the struct: name, function, argument roles, refusesWithNil,
    // success shape, table field count, canRefuse. capabilities is the one entry that cannot
    // refuse.
    static const std::vector<LuaFunctionShape> shapes = {
        {"activate", registered("TVQDirectVavivizActivate"), {}, true, SuccessShape::True, 0, true},
        {"features", registered("TVQExchangeNativeFeatures"), {}, true, SuccessShape::Table, 4, true},
        {"describe", registered("TVQExchangeNativeDescribe"), {R::Object}, true, SuccessShape::Table, 8, true},
        {"capabilities", registered("TVQExchangeNativeCapabilities"), {}, true, SuccessShape::Table, 14, false},
        {"beginPurchase", registered("TVQExchangeNativeBeginPurchase"), {R::Character, R::Template, R::Grade}, true, SuccessShape::Token, 0, true},
        {"endPurchase", registered("TVQExchangeNativeEndPurchase"), {R::Token}, false, SuccessShape::True, 0, true},
        {"setPreviewGrade", registered("TVQExchangeNativeSetPreviewGrade"), {R::Object, R::Grade}, false, SuccessShape::True, 0, true},
        {"previewBuyPrice", registered("TVQExchangeNativePreviewBuyPrice"), {R::Object, R::Character, R::Merchant}, false,
         SuccessShape::TrueOrSingleFalse, 0, true},
        {"restorePreviewGrades", registered("TVQExchangeNativeRestorePreviewGrades"), {}, false, SuccessShape::Count, 0, true},
        {"windowMode", registered("TVQExchangeNativeWindowMode"), {R::Object}, true, SuccessShape::Mode, 0, true},
        {"configureCatalog", registered("TVQExchangeNativeConfigureCatalog"), {R::CatalogText}, false, SuccessShape::True, 0, true},
        {"configurePrices", registered("TVQExchangeNativeConfigurePrices"), {R::PriceText}, false, SuccessShape::True, 0, true},
        {"configurePolicy", registered("TVQExchangeNativeConfigurePolicy"), {R::PolicyText}, false, SuccessShape::True, 0, true},
    };
    return shapes;
}

// Searches linearly by short name (for example "describe", not the Lua global) and throws
// out_of_range carrying the name when nothing matches.
const LuaFunctionShape& lua_function_shape(const char* name) {
    for (const LuaFunctionShape& shape : lua_function_shapes()) {
        if (std::string_view(shape.name) == name) return shape;
    }
    throw std::out_of_range(name);
}

std::string reply_shape_problem(const LuaFunctionShape& shape, const std::vector<LuaValue>& reply) {
    // A one-value reply is judged as a success before canRefuse matters. Any other count except
    // two, including an empty reply, is a problem.
    if (reply.size() == 1) return success_problem(shape, reply[0]);
    if (reply.size() != 2) return "a reply of " + std::to_string(reply.size()) + " values";
    if (!shape.canRefuse) return "a refusal from a function that cannot refuse";
    const LuaValue& first = reply[0];
    // The refusal's first value is nil for entries with refusesWithNil (the queries) and false for
    // all others.
    const bool rightFirst = shape.refusesWithNil ? first.kind == Kind::Nil : first == LuaValue::of(false);
    if (!rightFirst) return "a refusal led by the wrong value";
    return message_problem(reply[1]);
}

bool is_success(const LuaFunctionShape& shape, const std::vector<LuaValue>& reply) {
    // For previewBuyPrice a single false is well-formed but not a success. Every other one-value
    // reply counts as a success here, whether or not its value has the right shape.
    return reply.size() == 1 && !(shape.success == SuccessShape::TrueOrSingleFalse && reply[0] == LuaValue::of(false));
}

}  // namespace testsupport
