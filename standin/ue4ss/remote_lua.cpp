// The loader's half of a Lua state that lives in another process: forwarding registration and
// chunks, and serving the interpreter's calls of native functions and its game requests.
#include <exception>
#include <stdexcept>

#include "standin/ue4ss/lua_state.hpp"
#include "standin/ue4ss/remote_lua.hpp"

namespace standin {
namespace {

// Drives the loader's end of the line protocol for a Lua state whose script runs in another
// process. send_remote_command and serve_remote_lua each write one line and then hand the reading
// to next_answer. next_answer keeps serving the interpreter's call, game and action requests,
// answering each with return or error, until an ok, error or done arrives. The RemoteLink stored
// in the state carries the channel, the game handler and the count of queued actions, and
// close_remote_lua_mod resets that count only after the interpreter accepted the close.
constexpr char kBrokenLink[] = "the Lua interpreter closed the link";
constexpr char kMalformed[] = "the Lua interpreter sent a malformed message";
constexpr char kUnexpected[] = "the Lua interpreter sent an answer nobody asked for";

// The text of an error answer is its first value when that is a string, such as "boom" from "error
// sboom"; otherwise the fallback is used, also for an answer with no values.
std::string first_text(const RemoteMessage& message, const char* fallback) {
    if (!message.values.empty() && message.values[0].kind == LuaValue::Kind::String) return message.values[0].string;
    return fallback;
}

bool reply(LineChannel& channel, std::string_view verb, const std::vector<LuaValue>& values) {
    return channel.write_line(format_remote_message(verb, values));
}

bool reply_error(LineChannel& channel, const std::string& text) {
    return reply(channel, "error", {LuaValue::of(text)});
}

// A native function, as a call from the interpreter reaches it.
bool serve_call(lua_State* state, LineChannel& channel, const RemoteMessage& request) {
    // A call names its function first; a missing or non-string name is answered with an error and
    // serving goes on.
    if (request.values.empty() || request.values[0].kind != LuaValue::Kind::String) {
        return reply_error(channel, "call: the first value must be the function's name");
    }
    // Only a global that holds a callable function value can be called; a name this state lacks,
    // or a global of another kind, gets an error answer.
    const LuaValue function = get_global(state, request.values[0].string);
    if (function.kind != LuaValue::Kind::Function || !function.function) {
        return reply_error(channel, "call: " + request.values[0].string + " is not a registered function");
    }
    // Everything after the name is the argument list: "call Foo i1 sx" passes 1 and "x".
    const std::vector<LuaValue> arguments(request.values.begin() + 1, request.values.end());
    std::vector<LuaValue> results;
    // A std::exception from the native function becomes an error answer instead of leaving the
    // serving loop; the function's results are returned in order.
    try {
        results = call_function(state, function, arguments);
    } catch (const std::exception& error) {
        return reply_error(channel, error.what());
    }
    return reply(channel, "return", results);
}

bool serve_game(LineChannel& channel, const RemoteMessage& request, const GameRequestHandler& game) {
    if (request.values.empty() || request.values[0].kind != LuaValue::Kind::String) {
        return reply_error(channel, "game: the first value must be the request's name");
    }
    if (!game) return reply_error(channel, "game: this loader has no game to ask");
    std::vector<LuaValue> results;
    try {
        // The handler sees every value, the request's name included: "game spawn s/Game/A" passes
        // "spawn" and "/Game/A".
        results = game(request.values);
    } catch (const std::exception& error) {
        return reply_error(channel, error.what());
    }
    return reply(channel, "return", results);
}

// ExecuteInGameThread from the interpreter: the next ProcessEvent asks it to run the action, and
// serves the action's calls on the thread that runs it.
bool serve_action(lua_State* state, LineChannel& channel, const RemoteMessage& request) {
    if (request.values.size() != 1 || request.values[0].kind != LuaValue::Kind::Integer) {
        return reply_error(channel, "action: pass the action's number");
    }
    const int64_t id = request.values[0].integer;
    // Counted before queuing; close_remote_lua_mod resets the count.
    ++state->remote->gameThreadRequests;
    // This only queues the action, and the interpreter gets an empty return at once. When a later
    // ProcessEvent runs the action, the run command blocks that thread while it serves the
    // action's own requests. A refusal or a broken link then surfaces there as std::runtime_error.
    execute_in_game_thread([state, id] {
        std::string problem;
        if (!send_remote_command(state, "run", {LuaValue::of(id)}, &problem)) {
            throw std::runtime_error("a Lua action failed: " + problem);
        }
    });
    return reply(channel, "return", {});
}

// Answers requests until a message that is not a request arrives (ok, error or done): true with
// that message, false with a problem when the link broke.
bool next_answer(lua_State* state, RemoteMessage& answer, std::string& problem) {
    RemoteLink& link = *state->remote;
    std::string line;
    for (;;) {
        if (!link.channel.read_line(line)) {
            problem = kBrokenLink;
            return false;
        }
        // Holds whether the reply was written; false means the link can no longer be written and
        // the loop ends.
        bool answered = false;
        // A line that does not parse is refused and the loop reads the next one, so one bad
        // message does not end the exchange.
        if (!parse_remote_message(line, answer)) {
            answered = reply_error(link.channel, kMalformed);
        } else if (answer.verb == "call") {
            answered = serve_call(state, link.channel, answer);
        } else if (answer.verb == "game") {
            answered = serve_game(link.channel, answer, link.game);
        } else if (answer.verb == "action") {
            answered = serve_action(state, link.channel, answer);
        } else if (answer.verb == "ok" || answer.verb == "error" || answer.verb == "done") {
            return true;
        } else {
            answered = reply_error(link.channel, "unknown request: " + answer.verb);
        }
        if (!answered) {
            problem = kBrokenLink;
            return false;
        }
    }
}

}  // namespace

lua_State* new_remote_lua_state(LineChannel& channel, GameRequestHandler game) {
    lua_State* state = new_lua_state();
    state->remote = std::make_shared<RemoteLink>(RemoteLink{channel, std::move(game)});
    return state;
}

bool send_remote_command(lua_State* state, std::string_view verb, const std::vector<LuaValue>& values,
                         std::string* problem) {
    std::string why;
    RemoteMessage answer;
    // Every failing branch leaves its reason in why; next_answer fills it itself when the link
    // breaks.
    if (!state || !state->remote) {
        why = "not a remote Lua state";
    } else if (!state->remote->channel.write_line(format_remote_message(verb, values))) {
        why = kBrokenLink;
    } else if (next_answer(state, answer, why)) {
        if (answer.verb == "ok") return true;
        // An answer of done to a command is unexpected and fails with kUnexpected.
        why = answer.verb == "error" ? first_text(answer, "the Lua interpreter reported an error") : kUnexpected;
    }
    if (problem) *problem = why;
    return false;
}

RemoteServeOutcome serve_remote_lua(lua_State* state) {
    RemoteServeOutcome outcome;
    RemoteMessage answer;
    if (!state || !state->remote) {
        outcome.problem = "not a remote Lua state";
    } else if (!state->remote->channel.write_line("serve")) {
        outcome.problem = kBrokenLink;
    } else if (next_answer(state, answer, outcome.problem)) {
        if (answer.verb == "done") {
            outcome.finished = true;
            // A done without an integer first value counts as exit code 1; ok or error in place of
            // done is unexpected.
            const bool hasCode = !answer.values.empty() && answer.values[0].kind == LuaValue::Kind::Integer;
            outcome.exitCode = hasCode ? answer.values[0].integer : 1;
        } else {
            outcome.problem = kUnexpected;
        }
    }
    return outcome;
}

bool close_remote_lua_mod(lua_State* state, std::string* problem) {
    // Local state is cleared only after the interpreter answered ok. On failure the globals and
    // the count stay, and reaching the next line means the state and its link exist.
    if (!send_remote_command(state, "close", {}, problem)) return false;
    state->globals.clear();
    state->remote->gameThreadRequests = 0;
    return true;
}

// Zero for a null or local state.
size_t game_thread_requests(lua_State* state) { return state && state->remote ? state->remote->gameThreadRequests : 0; }

void forward_register_function(lua_State* state, const std::string& name) {
    std::string problem;
    // Any refusal or broken link becomes std::runtime_error carrying the problem text.
    if (!send_remote_command(state, "register", {LuaValue::of(name)}, &problem)) throw std::runtime_error(problem);
}

void forward_chunk(lua_State* state, std::string_view chunk) {
    std::string problem;
    if (!send_remote_command(state, "exec", {LuaValue::of(std::string(chunk))}, &problem)) {
        throw std::runtime_error(problem);
    }
}

}  // namespace standin
