// A Lua state whose script side is another process: registration and chunks travel to the
// interpreter, calls and game requests travel back and are answered here.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "standin/ue4ss/lua_state.hpp"
#include "standin/ue4ss/remote_lua.hpp"
#include "tests/remote_lua/pipe_pair.hpp"
#include "tests/support/loaded_module.hpp"

namespace {

using namespace testsupport;
using RC::LuaMadeSimple::Lua;
using standin::LineChannel;
using standin::LuaValue;

// Adds two integers; refuses anything else the way the module's functions do.
int add_integers(const Lua& lua) {
    // Refusals return two values, false and a message, which the conversation test sees as "return
    // f sPass%20two%20integers.".
    if (lua.get_stack_size() != 2 || !lua.is_integer(1) || !lua.is_integer(2)) {
        lua.set_bool(false);
        lua.set_string("Pass two integers.");
        return 2;
    }
    const int64_t second = lua.get_integer(2);
    const int64_t first = lua.get_integer(1);
    lua.set_integer(first + second);
    return 1;
}

std::vector<LuaValue> game_requests(const std::vector<LuaValue>& request) {
    // Only funds is known. Any other name throws, and the thrown text reaches the interpreter as
    // an error reply, as the "game sfly" exchange shows.
    if (request[0].string == "funds") return {LuaValue::of(100)};
    throw std::runtime_error("no such request");
}

// The interpreter's side of a conversation: each line it sends and the line it expects back.
struct Exchange {
    std::string sent;
    std::string expected;
};

class RemoteLink : public testing::Test {
protected:
    void TearDown() override { standin::delete_lua_state(state); }

    // Answers every command with "ok" and keeps what it was sent, until `last` arrives.
    std::function<void(LineChannel&)> accept_until(const std::string& last) {
        // Every line, including the one matching last, is recorded and answered ok before the
        // prefix check, so the final command also succeeds.
        return [this, last](LineChannel& channel) {
            std::string line;
            while (channel.read_line(line)) {
                received.push_back(line);
                channel.write_line("ok");
                if (line.rfind(last, 0) == 0) return;
            }
        };
    }

    PipePair pipes;
    // The remote state writes through the loader end and answers game requests with game_requests.
    lua_State* state = standin::new_remote_lua_state(pipes.loader(), game_requests);
    // Declared after state, so it wraps an already created state.
    Lua lua{state};
    std::vector<std::string> received;
};

TEST_F(RemoteLink, TheModulesRegistrationAndItsTableChunkRunInTheInterpreter) {
    LoadedModule module(L"remote_registration");
    ASSERT_TRUE(module.loaded());
    standin::start_cpp_mod(module.mod());
    {
        // The fake stops after the first exec line. The braces make it join before the checks
        // below, so received is complete when they read it.
        FakeInterpreter interpreter(pipes, accept_until("exec "));
        standin::fire_lua_start(module.mod(), L"TVQ_Vaviviz_Direct", lua, lua, lua, nullptr);
    }
    // 13 register commands plus the exec carrying the table chunk; 13 also matches the registered
    // function count checked below.
    ASSERT_EQ(received.size(), 14u);
    EXPECT_EQ(received.front(), "register sTVQDirectVavivizActivate");
    EXPECT_EQ(received[12], "register sTVQExchangeNativeConfigurePolicy");
    std::string chunk;
    // substr(6) drops "exec " and the s tag, leaving the percent-encoded chunk text to decode.
    ASSERT_TRUE(standin::decode_remote_text(received.back().substr(6), chunk));
    EXPECT_EQ(chunk.size(), 597u);
    EXPECT_EQ(chunk.rfind("TVQExchangeNative={activate=TVQDirectVavivizActivate,", 0), 0u);
    EXPECT_EQ(standin::registered_function_count(state), 13u);
    // The table lives in the interpreter only.
    EXPECT_TRUE(standin::get_global(state, "TVQExchangeNative").is_nil());
    EXPECT_NE(module.log_text().find("TVQ Vaviviz Lua bridge registered"), std::string::npos);
}

struct BrokenRegistration {
    const char* name;
    const char* failingCommand;  // the command the interpreter refuses, or closes the link at
    bool closeLink;
};

class RegistrationFailure : public RemoteLink, public testing::WithParamInterface<BrokenRegistration> {};

TEST_P(RegistrationFailure, IsALuaErrorThatTheModuleLogs) {
    const BrokenRegistration& c = GetParam();
    LoadedModule module(L"remote_failure");
    ASSERT_TRUE(module.loaded());
    standin::start_cpp_mod(module.mod());
    {
        FakeInterpreter interpreter(pipes, [&](LineChannel& channel) {
            std::string line;
            while (channel.read_line(line)) {
                // Commands before the failing one are accepted. At the failing one, the fake
                // either closes its ends or answers with an encoded syntax error, and then stops
                // reading.
                if (line.rfind(c.failingCommand, 0) != 0) {
                    channel.write_line("ok");
                } else if (c.closeLink) {
                    pipes.close_interpreter_end();
                    return;
                } else {
                    channel.write_line("error s%5Bstring%20%22chunk%22%5D:1:%20syntax%20error");
                    return;
                }
            }
        });
        standin::fire_lua_start(module.mod(), L"TVQ_Vaviviz_Direct", lua, lua, lua, nullptr);
    }
    // Every way of failing ends with the same line in the module's log.
    EXPECT_NE(module.log_text().find("Lua identity bridge registration failed"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Failures, RegistrationFailure,
                         testing::Values(BrokenRegistration{"FirstRegisterRefused", "register sTVQDirect", false},
                                         BrokenRegistration{"ChunkRefused", "exec ", false},
                                         BrokenRegistration{"LinkClosedAtTheChunk", "exec ", true}),
                         [](const testing::TestParamInfo<BrokenRegistration>& info) { return info.param.name; });

TEST_F(RemoteLink, ServesCallsAndGameRequestsUntilDone) {
    // The interpreter writes each sent line and reads back the reply, which must match exactly.
    // Text in replies is percent-encoded, so %20 is a space. The last exchange holds a malformed
    // message, yet serving goes on.
    const std::vector<Exchange> conversation{
        {"call sAdd i2 i3", "return i5"},
        {"call sAdd sx o", "return f sPass%20two%20integers."},
        {"call sMissing", "error scall:%20Missing%20is%20not%20a%20registered%20function"},
        {"call i1", "error scall:%20the%20first%20value%20must%20be%20the%20function's%20name"},
        {"game sfunds", "return i100"},
        {"game sfly", "error sno%20such%20request"},
        {"game", "error sgame:%20the%20first%20value%20must%20be%20the%20request's%20name"},
        {"jump", "error sunknown%20request:%20jump"},
        {"call sAdd i1 i", "error sthe%20Lua%20interpreter%20sent%20a%20malformed%20message"},
    };
    std::vector<std::string> replies;
    standin::RemoteServeOutcome outcome;
    {
        FakeInterpreter interpreter(pipes, [&](LineChannel& channel) {
            std::string line;
            // The first line is the register command for Add, answered ok so that registration
            // completes before serving starts.
            channel.read_line(line);  // register
            channel.write_line("ok");
            channel.read_line(line);  // serve
            for (const Exchange& exchange : conversation) {
                channel.write_line(exchange.sent);
                channel.read_line(line);
                replies.push_back(line);
            }
            // done ends serving, and its integer becomes the outcome's exit code.
            channel.write_line("done i3");
        });
        lua.register_function("Add", add_integers);
        outcome = standin::serve_remote_lua(state);
    }
    ASSERT_EQ(replies.size(), conversation.size());
    for (size_t i = 0; i < conversation.size(); ++i) EXPECT_EQ(replies[i], conversation[i].expected) << conversation[i].sent;
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 3);
}

TEST_F(RemoteLink, ACommandServesCallsWhileItWaitsForItsAnswer) {
    std::string reply;
    {
        FakeInterpreter interpreter(pipes, [&](LineChannel& channel) {
            std::string line;
            channel.read_line(line);  // register
            channel.write_line("ok");
            channel.read_line(line);  // start
            // While send_remote_command waits for start's answer, the interpreter calls Add. That
            // call must be answered with 42 (20 + 22) before the ok that completes the command.
            channel.write_line("call sAdd i20 i22");
            channel.read_line(reply);
            channel.write_line("ok");
        });
        lua.register_function("Add", add_integers);
        std::string problem;
        EXPECT_TRUE(standin::send_remote_command(state, "start", {LuaValue::of("TVQ_Vaviviz_Direct")}, &problem));
    }
    EXPECT_EQ(reply, "return i42");
}

struct CommandAnswer {
    const char* name;
    const char* answer;  // null: the interpreter closes the link instead
    const char* problem;
};

class CommandFailure : public RemoteLink, public testing::WithParamInterface<CommandAnswer> {};

TEST_P(CommandFailure, GivesTheReason) {
    const CommandAnswer& c = GetParam();
    std::string problem;
    bool sent = true;
    {
        FakeInterpreter interpreter(pipes, [&](LineChannel& channel) {
            std::string line;
            channel.read_line(line);
            if (c.answer) {
                channel.write_line(c.answer);
            } else {
                pipes.close_interpreter_end();
            }
        });
        // A non-ok answer or a closed link makes the command fail, and problem is filled with the
        // decoded reason.
        sent = standin::send_remote_command(state, "start", {LuaValue::of("Mod")}, &problem);
    }
    EXPECT_FALSE(sent);
    EXPECT_EQ(problem, c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CommandFailure,
    testing::Values(CommandAnswer{"Error", "error sScripts/main.lua:3:%20boom", "Scripts/main.lua:3: boom"},
                    CommandAnswer{"ErrorWithoutText", "error", "the Lua interpreter reported an error"},
                    CommandAnswer{"DoneInstead", "done i0", "the Lua interpreter sent an answer nobody asked for"},
                    CommandAnswer{"LinkClosed", nullptr, "the Lua interpreter closed the link"}),
    [](const testing::TestParamInfo<CommandAnswer>& info) { return info.param.name; });

TEST_F(RemoteLink, ServingEndsWhenTheInterpreterGoesAway) {
    standin::RemoteServeOutcome outcome;
    {
        FakeInterpreter interpreter(pipes, [&](LineChannel& channel) {
            std::string line;
            channel.read_line(line);  // serve
            // Closing the interpreter's ends right after the serve command leaves the outcome
            // unfinished, with the closed-link problem.
            pipes.close_interpreter_end();
        });
        outcome = standin::serve_remote_lua(state);
    }
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(outcome.problem, "the Lua interpreter closed the link");
}

// Holds the thread on which add_integers_noting_thread last ran; the test that reads it sets it to
// 0 first.
DWORD g_addedOn = 0;

int add_integers_noting_thread(const Lua& lua) {
    g_addedOn = GetCurrentThreadId();
    return add_integers(lua);
}

// ExecuteInGameThread from the interpreter: the action waits for the game's next ProcessEvent and
// its calls are served there, on the game thread, while the update thread waits for the game.
TEST_F(RemoteLink, AnActionRunsInTheNextProcessEventAndItsCallsOnTheGameThread) {
    standin::reset_world();
    // The test's own thread becomes the game thread, so the ProcessEvent below runs here while
    // serving runs on the update thread.
    standin::make_current_thread_game_thread();
    RC::Unreal::UObject* object =
        standin::spawn_object(standin::define_class(L"/Script/CoreUObject.Object"), nullptr, 0x40);
    lua_State* updateState = standin::new_remote_lua_state(pipes.loader(), [&](const std::vector<LuaValue>&) {
        // Each game request makes the game thread call ProcessEvent, and that call is where a
        // pending action gets to run.
        standin::run_on_game_thread([&] { object->ProcessEvent(nullptr, nullptr); });
        return std::vector<LuaValue>{};
    });
    std::vector<std::string> lines;
    standin::RemoteServeOutcome outcome;
    g_addedOn = 0;
    {
        FakeInterpreter interpreter(pipes, [&](LineChannel& channel) {
            std::string line;
            channel.read_line(line);  // register
            channel.write_line("ok");
            channel.read_line(line);  // serve
            // action i7 is answered with a plain return at once. The game tick request then
            // triggers ProcessEvent, which sends run i7. The Add call made inside the action is
            // answered 3 (1 + 2). After the action's ok, the tick's own return follows.
            channel.write_line("action i7");
            channel.read_line(line);
            lines.push_back(line);
            channel.write_line("game stick");
            channel.read_line(line);  // the game's ProcessEvent runs the action
            lines.push_back(line);
            channel.write_line("call sAdd i1 i2");
            channel.read_line(line);
            lines.push_back(line);
            channel.write_line("ok");
            channel.read_line(line);  // the tick's own answer
            lines.push_back(line);
            channel.write_line("done i0");
        });
        // Serving runs on the update loader thread, and Add is registered from there as well.
        standin::run_on_loader_thread(standin::LoaderThread::Update, [&] {
            RC::LuaMadeSimple::Lua(updateState).register_function("Add", add_integers_noting_thread);
            outcome = standin::serve_remote_lua(updateState);
        });
    }
    standin::delete_lua_state(updateState);
    standin::reset_world();
    EXPECT_TRUE(outcome.finished) << outcome.problem;
    EXPECT_EQ(lines, (std::vector<std::string>{"return", "run i7", "return i3", "return"}));
    // Add ran on the test's own thread, the one made the game thread, and not on the update
    // thread.
    EXPECT_EQ(g_addedOn, GetCurrentThreadId());
}

TEST_F(RemoteLink, ClosingTheModsStateForgetsItsNativeFunctions) {
    std::string sent;
    {
        FakeInterpreter interpreter(pipes, [&](LineChannel& channel) {
            std::string line;
            channel.read_line(line);  // register
            channel.write_line("ok");
            // The second line read is the command that close_remote_lua_mod sends.
            channel.read_line(sent);
            channel.write_line("ok");
        });
        lua.register_function("Add", add_integers);
        std::string problem;
        EXPECT_TRUE(standin::close_remote_lua_mod(state, &problem)) << problem;
    }
    EXPECT_EQ(sent, "close");
    // After closing, Add is no longer a global in the loader's state.
    EXPECT_TRUE(standin::get_global(state, "Add").is_nil());
}

TEST(LineChannel, JoinsPartialWritesDropsCarriageReturnsAndRefusesOverlongLines) {
    PipePair pipes;
    std::vector<std::string> lines;
    {
        FakeInterpreter writer(pipes, [&](LineChannel&) {
            DWORD put = 0;
            // Lines arrive split across writes and one ends in CRLF; the reader must join the
            // pieces and drop the CR.
            const std::string parts[] = {"fir", "st\r\nsec", "ond\nthird\n"};
            for (const std::string& part : parts) {
                WriteFile(pipes.interpreter_output(), part.data(), static_cast<DWORD>(part.size()), &put, nullptr);
            }
            // A line one byte longer than the limit, then a short one the reader must not reach.
            const std::string chunk(64 * 1024, 'x');
            // 64 KiB chunks are written until the count reaches kRemoteLineLimit, and the x
            // written next takes the line past it.
            for (size_t sent = 0; sent < standin::kRemoteLineLimit; sent += chunk.size()) {
                WriteFile(pipes.interpreter_output(), chunk.data(), static_cast<DWORD>(chunk.size()), &put, nullptr);
            }
            WriteFile(pipes.interpreter_output(), "x\nafter\n", 8, &put, nullptr);
            pipes.close_interpreter_end();
        });
        std::string line;
        while (pipes.loader().read_line(line)) lines.push_back(line);
    }
    // Reading stops at the over-long line, so "after" is never returned and only three lines come
    // back.
    ASSERT_EQ(lines.size(), 3u) << "an over-long line was accepted";
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third"}));
}

}  // namespace
