// What tests use to create states and call into them as a Lua script would.
#include <stdexcept>

#include "standin/ue4ss/lua_state.hpp"

namespace standin {

// The state owns its text blocks, and deleting it frees their pages through the CollectableTexts
// destructor.
lua_State* new_lua_state() { return new lua_State(); }
void delete_lua_state(lua_State* state) { delete state; }

// An absent global reads as nil, as in Lua.
LuaValue get_global(lua_State* state, const std::string& name) {
    const auto it = state->globals.find(name);
    return it == state->globals.end() ? LuaValue::nil() : it->second;
}

// Same rule as the chunk parser: a nil value is never kept in the map.
void set_global(lua_State* state, const std::string& name, const LuaValue& value) {
    if (value.is_nil()) {
        state->globals.erase(name);
    } else {
        state->globals[name] = value;
    }
}

std::vector<LuaValue> call_function(lua_State* state, const LuaValue& function,
                                    const std::vector<LuaValue>& arguments) {
    if (function.kind != LuaValue::Kind::Function || !function.function) {
        throw std::runtime_error("attempt to call a non-function value");
    }
    // A native call gets a fresh frame holding only its arguments.
    std::vector<LuaValue> savedStack = std::move(state->stack);
    state->stack = arguments;
    const RC::LuaMadeSimple::Lua lua(state);
    // Counts the native call while it runs and decrements even if the function throws. raise_error
    // therefore sees a nonzero depth only inside a call.
    struct CallDepth {
        lua_State* state;
        explicit CallDepth(lua_State* s) : state(s) { ++state->nativeCallDepth; }
        ~CallDepth() { --state->nativeCallDepth; }
    };
    int returned = 0;
    {
        const CallDepth depth(state);
        returned = function.function(lua);
    }
    // Back in Lua: whatever the function removed from its frame may be collected from here on.
    collect_removed_texts(state->texts);
    // The count is checked against the function's frame. On a bad count the caller's stack is
    // restored before the throw.
    if (returned < 0 || static_cast<size_t>(returned) > state->stack.size()) {
        state->stack = std::move(savedStack);
        throw std::runtime_error("native function returned more values than it pushed");
    }
    // Results are the top `returned` values in stack order. A frame of 3 values with 2 returned
    // yields values 2 and 3.
    std::vector<LuaValue> results(state->stack.end() - returned, state->stack.end());
    state->stack = std::move(savedStack);
    return results;
}

std::vector<LuaValue> call_global(lua_State* state, const std::string& name,
                                  const std::vector<LuaValue>& arguments) {
    return call_function(state, get_global(state, name), arguments);
}

void execute_chunk(lua_State* state, std::string_view chunk) { run_chunk(*state, chunk); }

std::vector<LuaValue> stack_values(lua_State* state) { return state->stack; }

// The fault is consumed by the next register_function or execute_string that it names, which then
// raises the error.
void fail_next(lua_State* state, LuaFault fault) { state->pendingFault = fault; }
size_t registered_function_count(lua_State* state) { return state->registeredFunctions; }
// Lets a test force the collection that the next allocation would otherwise trigger.
void run_lua_collector(lua_State* state) { collect_removed_texts(state->texts); }
size_t executed_chunk_count(lua_State* state) { return state->executedChunks; }

}  // namespace standin
