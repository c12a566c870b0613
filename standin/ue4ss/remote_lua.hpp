#pragma once
// A Lua state whose script side runs in a real Lua interpreter in another process. The two ends
// talk over a pair of byte streams, one message per line:
//
//   loader -> interpreter   register <name>    define a global that calls the native function back
//                           exec <chunk>       run a chunk of Lua text there
//                           start <mod>        run the mod's Scripts/main.lua
//                           serve              hand control to the interpreter's driver
//                           run <id>           run the ExecuteInGameThread action <id> now
//                           close              the mod's Lua state is closed: forget its globals
//                                              and its queued actions
//   interpreter -> loader   ok | error <text>  answer to register, exec, start, run and close
//                           call <name> <arguments...>      a registered global was called
//                           game <verb> <arguments...>      a request to the simulated game
//                           action <id>        ExecuteInGameThread: queue action <id>
//                           done <exit code>   the driver has finished
//   loader -> interpreter   return <values...> | error <text>   answer to call, game and action
//
// Whoever reads the link serves what arrives: the update thread while it waits for the
// interpreter, the game thread while it runs an action. A native function called outside an
// action therefore runs on the update thread, as a Lua mod's main.lua does in the loader.
//
// Values are space-separated tokens: n (nil), t, f, i<decimal>, s<text>, o (a value the stand-in
// does not model, such as a float or a function), and tables as "{ key value ... }". Text is
// percent-encoded: every byte outside '!'..'~', and '%' itself, is written %XX.
//
// The native functions still run here, on the calling thread, against the stand-in's own value
// stack; only registration, chunks and the script live in the interpreter.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/ue4ss/standin_api.hpp"
#include "standin/ue4ss/lua_value.hpp"

struct lua_State;

namespace standin {

// Deepest table nesting a message may carry; deeper input is malformed rather than recursed into.
inline constexpr int kRemoteTableDepthLimit = 16;
// Longest line either end accepts: a configuration text of 2 MiB, fully escaped, fits.
inline constexpr size_t kRemoteLineLimit = 8u * 1024u * 1024u;

struct RemoteMessage {
    std::string verb;
    std::vector<LuaValue> values;
};

STANDIN_API std::string encode_remote_text(std::string_view text);
// False for a byte that should have been escaped, or a '%' not followed by two hex digits.
STANDIN_API bool decode_remote_text(std::string_view encoded, std::string& text);
// Appends " <token>..." for the value. Functions and other unmodelled values become "o".
STANDIN_API void append_remote_value(std::string& line, const LuaValue& value);
STANDIN_API std::string format_remote_message(std::string_view verb, const std::vector<LuaValue>& values);
// False for anything malformed: an empty or non-lowercase verb, an empty token, a bad number or
// escape, an unbalanced or too deep table, a nil key. `out` is then unspecified. An "o" token
// becomes a function value without a function.
STANDIN_API bool parse_remote_message(std::string_view line, RemoteMessage& out);

// Whole lines over two stream handles (pipes, or FIFOs given as standard streams).
class STANDIN_API LineChannel {
public:
    LineChannel(HANDLE input, HANDLE output);
    LineChannel(const LineChannel&) = delete;
    LineChannel& operator=(const LineChannel&) = delete;

    // False at the end of the stream, on a read error, or for a line longer than the limit.
    bool read_line(std::string& line);
    bool write_line(std::string_view line);

private:
    HANDLE m_input;
    HANDLE m_output;
    std::string m_pending;
};

// Called for each "game" request with its values (the first is the verb); the values it returns are
// the answer. A std::exception it throws becomes an "error" answer with the exception's text.
using GameRequestHandler = std::function<std::vector<LuaValue>(const std::vector<LuaValue>& request)>;

// A state whose register_function and execute_string are forwarded over the channel, which must
// outlive it. While it waits for an answer it serves the interpreter's calls of its registered
// functions and hands game requests to `game`. Delete it with delete_lua_state.
STANDIN_API lua_State* new_remote_lua_state(LineChannel& channel, GameRequestHandler game);

// Sends one command to the state's interpreter and waits for its answer: true on "ok"; false with
// the interpreter's message, or a fixed text when the link broke or the answer was malformed.
STANDIN_API bool send_remote_command(lua_State* state, std::string_view verb, const std::vector<LuaValue>& values,
                                      std::string* problem);

struct RemoteServeOutcome {
    bool finished = false;  // the driver sent "done"
    int64_t exitCode = 1;
    std::string problem;    // why serving stopped early
};

// Sends "serve" and answers requests until the interpreter sends "done" or the link breaks.
STANDIN_API RemoteServeOutcome serve_remote_lua(lua_State* state);

// Closes the Lua mod's state as the loader's hot reload does: the interpreter forgets the mod's
// globals and queued actions, and the native functions registered in the state are dropped.
STANDIN_API bool close_remote_lua_mod(lua_State* state, std::string* problem);

// ExecuteInGameThread requests the Lua mod made since its state was made or last closed: each is
// where the loader makes (g1, g2) or first makes (g3 on) a hook state for the mod.
STANDIN_API size_t game_thread_requests(lua_State* state);

// The link of a remote state; null for a local one.
struct RemoteLink {
    LineChannel& channel;
    GameRequestHandler game;
    size_t gameThreadRequests = 0;
};

// What the stand-in's Lua wrapper calls for a remote state. Both throw std::runtime_error with
// the interpreter's message, as the loader's wrapper throws on a Lua error.
void forward_register_function(lua_State* state, const std::string& name);
void forward_chunk(lua_State* state, std::string_view chunk);

}  // namespace standin
