#pragma once
// The thirteen Lua functions with the arguments they take and the shape of their replies: one
// value of the function's success type, or a refusal of two values (nil for the queries, false for
// the others, then a fixed message); previewBuyPrice alone may also answer a single false.
#include <string>
#include <vector>

#include "host/lua.hpp"
#include "standin/ue4ss/lua_value.hpp"

namespace testsupport {

// What an argument position stands for, so that a well-formed call can be made up.
enum class ArgumentRole { Object, Character, Grade, Token, Template, Merchant, CatalogText, PriceText, PolicyText };

enum class SuccessShape { True, Table, Token, Count, Mode, TrueOrSingleFalse };

struct LuaFunctionShape {
    const char* name;
    RC::LuaMadeSimple::Lua::LuaFunction function;
    std::vector<ArgumentRole> arguments;
    bool refusesWithNil;
    SuccessShape success;
    size_t tableFields;  // fields of a table reply
    bool canRefuse;
};

const std::vector<LuaFunctionShape>& lua_function_shapes();
const LuaFunctionShape& lua_function_shape(const char* name);

// Empty when the reply has the function's shape; otherwise what is wrong with it.
std::string reply_shape_problem(const LuaFunctionShape& shape, const std::vector<standin::LuaValue>& reply);

// A successful reply (one value, not previewBuyPrice's single false).
bool is_success(const LuaFunctionShape& shape, const std::vector<standin::LuaValue>& reply);

}  // namespace testsupport
