// main.dll in the simulated game under the loader's own threads: start_mod on the injection
// thread, on_unreal_init on the init thread, on_lua_start on the update thread, Lua reaching the
// game only through ExecuteInGameThread actions that ProcessEvent runs, and hot reload on the update
// thread while the game thread goes on. Runs as `sim.exe -nobattleye --gtest_filter=*UnderLoader*`.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "sim/name_keys.hpp"
#include "sim/native_functions.hpp"
#include "sim/shop_actions.hpp"
#include "sim/world_content.hpp"
#include "sim/world_readings.hpp"
#include "tests/purchase/module_in_game.hpp"
#include "tests/support/test_paths.hpp"

namespace {

using purchasetest::address;
using purchasetest::SimulatedWorldHolder;
using RC::Unreal::UObject;
using standin::LoaderThread;
using standin::LuaValue;
using testsupport::Reply;

const Reply kTrue{LuaValue::of(true)};
constexpr char kTeardownWaits[] = "teardown waits for the game thread to leave the module";
constexpr size_t kPreviewItemOffset = 144;
constexpr size_t kItemGradeOffset = 489;

class ModuleUnderLoader : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.loaded());
        standin::run_on_loader_thread(LoaderThread::Injection, [this] { standin::start_cpp_mod(module.mod()); });
        standin::run_on_loader_thread(LoaderThread::Init, [this] { standin::fire_unreal_init(module.mod()); });
        standin::run_on_loader_thread(LoaderThread::Update, [this] { start_lua(module.mod()); });
        ASSERT_FALSE(standin::get_global(state, "TVQExchangeNative").is_nil());
    }
    void TearDown() override {
        standin::discard_game_thread_actions();
        if (state) standin::delete_lua_state(state);
    }

    void start_lua(standin::LoadedCppMod& mod) {
        luaStartedOnUpdateThread = GetCurrentThreadId() == standin::loader_thread_id(LoaderThread::Update);
        state = standin::new_lua_state();
        RC::LuaMadeSimple::Lua lua(state);
        standin::fire_lua_start(mod, L"TVQ_Vaviviz_Direct", lua, lua, lua, nullptr);
    }
    void stop_lua() {
        standin::delete_lua_state(state);
        state = nullptr;
    }

    Reply call(const char* function, const std::vector<LuaValue>& arguments = {}) {
        const LuaValue table = standin::get_global(state, "TVQExchangeNative");
        return standin::call_function(state, testsupport::field(table, function), arguments);
    }
    // What the game does all the time: call ProcessEvent, whose pre-hook runs the queued actions.
    void engine_tick() { world().localCharacter->ProcessEvent(nullptr, nullptr); }
    // A Lua action: ExecuteInGameThread, then the next ProcessEvent.
    Reply in_game(const char* function, const std::vector<LuaValue>& arguments = {}) {
        Reply reply;
        standin::execute_in_game_thread([&] { reply = call(function, arguments); });
        engine_tick();
        return reply;
    }

    standin::LuaModsControl lua_control() {
        return {[this] { stop_lua(); }, [this](standin::LoadedCppMod& mod) { start_lua(mod); }};
    }
    std::wstring dll_path() const { return module.directory() + L"\\main.dll"; }
    // The loader's hot reload, started on its update thread; `reloaded` tells how it ended.
    standin::LoaderJob* start_hot_reload(bool& reloaded) {
        return standin::start_on_loader_thread(LoaderThread::Update, [this, &reloaded] {
            DWORD error = 0;
            reloaded = standin::hot_reload_cpp_mod(module.mod(), dll_path(), lua_control(), &error);
        });
    }
    bool hot_reload() {
        bool reloaded = false;
        standin::wait_for_loader_job(start_hot_reload(reloaded));
        return reloaded && state != nullptr;
    }

    const sim::SimulatedWorld& world() const { return holder.world; }
    UObject* local() const { return world().localCharacter; }
    UObject* merchant() const { return world().merchants[0]; }
    static NameKey ingot() { return sim::name_key(sim::kPlastanium); }
    uint64_t held_stack() const { return sim::inventory(local()).at(0).databaseId; }
    bool log_has(const std::string& line) const {
        return module.log_text().find("[TVQ Vaviviz native] " + line + "\r\n") != std::string::npos;
    }
    static uint8_t grade_of(const UObject* preview) {
        const auto item = standin::field_at<uint64_t>(const_cast<UObject*>(preview), kPreviewItemOffset);
        return *reinterpret_cast<const uint8_t*>(item + kItemGradeOffset);
    }

    // Activates, installs a price catalog and a neutral policy, and buys ten ingots to sell.
    void activate_and_configure(const char* prices) {
        ASSERT_EQ(in_game("activate"), kTrue) << module.log_text();
        ASSERT_EQ(in_game("configurePrices", {LuaValue::of(prices)}), kTrue);
        ASSERT_EQ(in_game("configurePolicy", {LuaValue::of("*:1:1:0:0")}), kTrue);
        ASSERT_TRUE(sim::buy(local(), merchant(), ingot(), 10));
    }

    SimulatedWorldHolder holder;
    testsupport::LoadedModule module{L"loader-threads"};
    lua_State* state = nullptr;
    bool luaStartedOnUpdateThread = false;
};

TEST_F(ModuleUnderLoader, NativeFunctionsActOnlyFromTheGameThread) {
    // Called straight from the update thread, as a Lua mod's main.lua would: refused.
    Reply direct;
    standin::run_on_loader_thread(LoaderThread::Update, [&] { direct = call("activate"); });
    EXPECT_TRUE(testsupport::is_nil_refusal(direct, "Native merchant activation requires the game thread."));
    // Queued with ExecuteInGameThread, it runs in the next ProcessEvent, on the game thread.
    Reply queued;
    standin::execute_in_game_thread([&] { queued = call("activate"); });
    EXPECT_TRUE(queued.empty());
    engine_tick();
    EXPECT_EQ(queued, kTrue) << module.log_text();
}

// Called from the update thread once everything is ready, where lastMessage says so: each refusal
// says why, instead of reporting the module ready.
TEST_F(ModuleUnderLoader, RefusalsOffTheGameThreadSayTheGameThreadIsRequired) {
    activate_and_configure("Plastanium_Ingot:400");
    const int64_t character = reinterpret_cast<int64_t>(local());
    const struct {
        const char* function;
        std::vector<LuaValue> arguments;
        const char* message;
    } cases[] = {
        {"beginPurchase", {LuaValue::of(character), LuaValue::of("Plastanium_Ingot"), LuaValue::of(3)},
         "Native graded purchases require the game thread."},
        {"setPreviewGrade", {LuaValue::of(int64_t{0x10000}), LuaValue::of(3)},
         "Shop preview grades must be set on the game thread."},
        {"configureCatalog", {LuaValue::of("Plastanium_Ingot:3")}, "Native merchant configuration requires the game thread."},
        {"configurePrices", {LuaValue::of("Plastanium_Ingot:400")}, "Native merchant configuration requires the game thread."},
    };
    for (const auto& c : cases) {
        Reply reply;
        standin::run_on_loader_thread(LoaderThread::Update, [&] { reply = call(c.function, c.arguments); });
        ASSERT_EQ(reply.size(), 2u) << c.function;
        EXPECT_EQ(reply[1], LuaValue::of(c.message)) << c.function << ": " << reply[1].string;
    }
}

// A Lua action run by the session gate's ProcessEvent, inside the sell-quote detour, replaces the
// price catalog several times. The detour prices the sale from the catalog in force when it
// began, never from the freed one.
TEST_F(ModuleUnderLoader, PricesReplacedByALuaActionInsideTheDetourDoNotReachIt) {
    // A floor below the merchant's 240 ask, so that the reference in force shows in the sale.
    activate_and_configure("Plastanium_Ingot:400");
    Reply replies[8];
    standin::execute_in_game_thread([&] {
        for (int round = 0; round < 8; ++round) {
            std::string text;
            for (const wchar_t* name : {sim::kSpice, sim::kWaterFlask, sim::kPlastanium, sim::kStillsuit}) {
                text += testsupport::narrow(name) + ":" + std::to_string(5000 + 1000 * round) + "\n";
            }
            replies[round] = call("configurePrices", {LuaValue::of(text)});
        }
    });
    const int64_t funds = sim::funds(local());

    // The game's own code asks for the quote: no ProcessEvent before the detour's session gate.
    ASSERT_TRUE(sim::game_sell_shop_items(local(), merchant(), held_stack(), 5));

    EXPECT_EQ(standin::pending_game_thread_actions(), 0u);
    for (const Reply& reply : replies) EXPECT_EQ(reply, kTrue);
    // Half of the 400 reference per unit, the catalog in force when the quote began (the replaced
    // ones would pay the 240 ask, the most the floor pays).
    EXPECT_EQ(sim::funds(local()), funds + 5 * 200);
}

// The same inside the unit-quote detour, whose session gate runs while it applies the policy: a
// Lua action replaces the policy several times; the purchase is priced by the policy in force
// when the quote began.
TEST_F(ModuleUnderLoader, APolicyReplacedByALuaActionInsideTheDetourDoesNotReachIt) {
    activate_and_configure("Plastanium_Ingot:1000");
    ASSERT_EQ(in_game("configurePolicy", {LuaValue::of("*:1:1:0:0\nPlastanium_Ingot:2:1:0:0")}), kTrue);
    Reply replies[8];
    standin::execute_in_game_thread([&] {
        for (int round = 0; round < 8; ++round) {
            std::string text = "*:1:1:0:0\n";
            for (const wchar_t* name : {sim::kSpice, sim::kWaterFlask, sim::kPlastanium, sim::kStillsuit}) {
                text += testsupport::narrow(name) + ":" + std::to_string(3 + round) + ":1:" +
                        std::to_string(7000 + round) + ":0\n";
            }
            replies[round] = call("configurePolicy", {LuaValue::of(text)});
        }
    });
    const int64_t funds = sim::funds(local());
    const uint64_t templateId = ingot();

    // The game's own purchase code asks for the unit price: no ProcessEvent before the detour.
    game_purchase_entry(local(), merchant(), &templateId, 1);

    EXPECT_EQ(standin::pending_game_thread_actions(), 0u);
    for (const Reply& reply : replies) EXPECT_EQ(reply, kTrue);
    // Twice the game's 240 ask, the policy in force when the quote began.
    EXPECT_EQ(sim::funds(local()), funds - 480);
}

// The loader reloads the module on its update thread while the game thread is inside the
// sell-quote detour, with a grade shown in a preview. Teardown waits for the detour to leave; the
// detour puts the preview back as it leaves; the sale completes; the reloaded module works.
TEST_F(ModuleUnderLoader, HotReloadWhileTheGameThreadIsInsideADetour) {
    activate_and_configure("Plastanium_Ingot:400");
    UObject* preview = sim::preview(world().merchants[3], sim::name_key(sim::kCombatKnife));
    ASSERT_NE(preview, nullptr);
    const uint8_t shownBefore = grade_of(preview);
    ASSERT_EQ(in_game("setPreviewGrade", {address(preview), LuaValue::of(5)}), kTrue);
    ASSERT_EQ(grade_of(preview), 5);

    standin::LoaderJob* reload = nullptr;
    bool reloaded = false;
    bool teardownWaited = false;
    standin::execute_in_game_thread([&] {
        reload = start_hot_reload(reloaded);
        // Stay inside the detour until teardown has to wait for it (or, without that wait, until
        // the reload is over).
        for (int i = 0; i < 60000 && !standin::loader_job_finished(reload); ++i) {
            if ((teardownWaited = log_has(kTeardownWaits))) break;
            Sleep(1);
        }
    });
    const int64_t funds = sim::funds(local());
    ASSERT_TRUE(sim::game_sell_shop_items(local(), merchant(), held_stack(), 5));
    ASSERT_NE(reload, nullptr);
    standin::wait_for_loader_job(reload);

    EXPECT_TRUE(teardownWaited);
    EXPECT_TRUE(reloaded);
    EXPECT_EQ(sim::funds(local()), funds + 5 * 200);
    EXPECT_EQ(grade_of(preview), shownBefore);
    // The reloaded module starts from nothing and activates again.
    EXPECT_EQ(in_game("activate"), kTrue) << module.log_text();
}

// The game thread stays inside the sell-quote detour for as long as the reload goes on, as when it
// is blocked on something the loader holds. Teardown stops waiting after its bound and keeps the
// module loaded with its hooks disabled but in place, so the thread finishes the sale through them
// and puts the preview back; the reloaded module refuses to claim the hooks it cannot have.
TEST_F(ModuleUnderLoader, HotReloadGivesUpOnAGameThreadThatStaysInsideWithoutFreeingItsCode) {
    activate_and_configure("Plastanium_Ingot:400");
    UObject* preview = sim::preview(world().merchants[3], sim::name_key(sim::kCombatKnife));
    ASSERT_NE(preview, nullptr);
    const uint8_t shownBefore = grade_of(preview);
    ASSERT_EQ(in_game("setPreviewGrade", {address(preview), LuaValue::of(5)}), kTrue);

    standin::LoaderJob* reload = nullptr;
    bool reloaded = false;
    standin::execute_in_game_thread([&] {
        reload = start_hot_reload(reloaded);
        // Inside the detour until the reload has finished, the old module's code run here after.
        for (int i = 0; i < 60000 && !standin::loader_job_finished(reload); ++i) Sleep(1);
    });
    const int64_t funds = sim::funds(local());
    ASSERT_TRUE(sim::game_sell_shop_items(local(), merchant(), held_stack(), 5));
    ASSERT_NE(reload, nullptr);
    standin::wait_for_loader_job(reload);

    EXPECT_TRUE(reloaded);
    EXPECT_TRUE(log_has("teardown stopped waiting: the module stays loaded with its hooks disabled")) << module.log_text();
    // The detour the thread was in still applied the fair floor of 400 * 0.5 per unit.
    EXPECT_EQ(sim::funds(local()), funds + 5 * 200);
    EXPECT_EQ(grade_of(preview), shownBefore);
    // The hooks are disabled: the game's own price again.
    const int64_t before = sim::funds(local());
    ASSERT_TRUE(sim::sell(local(), merchant(), held_stack(), 1));
    EXPECT_LT(sim::funds(local()) - before, 200);
    const Reply refused = in_game("activate");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[1].string, "The native sell quote is already owned.") << module.log_text();
}

// The game thread asks for sell quotes without pause, in and out of the detour, while the loader
// reloads the module again and again: the hooks go and the DLL is freed while the thread may be
// anywhere between the hook's jump and the detour's return. Every quote is the floor or the game's
// own, and the process lives.
TEST_F(ModuleUnderLoader, HotReloadsWhileTheGameThreadKeepsEnteringTheDetour) {
    activate_and_configure("Plastanium_Ingot:400");
    sim::QuoteValue gameQuote{};
    void* row = sim::vendor_row(merchant());
    ASSERT_NE(row, nullptr);
    void* item = sim::inventory(local()).at(0).item;
    for (int reload = 1; reload <= 5; ++reload) {
        SCOPED_TRACE(reload);
        bool reloaded = false;
        standin::LoaderJob* job = nullptr;
        sim::QuoteValue first{};
        ASSERT_EQ(game_sell_quote(&first, local(), 0, row, item, 0, 0, 0, 1, 0), &first);
        ASSERT_EQ(first.amount, 200);
        int64_t floored = 0;
        int64_t asked = 0;
        // The reload starts once the thread is well into entering the detour over and over.
        while (job == nullptr || !standin::loader_job_finished(job)) {
            sim::QuoteValue quote{};
            ASSERT_EQ(game_sell_quote(&quote, local(), 0, row, item, 0, 0, 0, 1, 0), &quote);
            ASSERT_EQ(quote.status, sim::kQuoteOk);
            if (quote.amount == 200) {
                ++floored;
            } else {
                gameQuote = quote;
                ++asked;
            }
            if (job == nullptr && floored == 1000) {
                job = start_hot_reload(reloaded);
            }
        }
        standin::wait_for_loader_job(job);
        ASSERT_TRUE(reloaded);
        EXPECT_TRUE(asked == 0 || gameQuote.amount < 200) << gameQuote.amount;
        ASSERT_EQ(in_game("activate"), kTrue) << module.log_text();
        ASSERT_EQ(in_game("configurePrices", {LuaValue::of("Plastanium_Ingot:400")}), kTrue);
        ASSERT_EQ(in_game("configurePolicy", {LuaValue::of("*:1:1:0:0")}), kTrue);
    }
    EXPECT_FALSE(log_has("teardown stopped waiting: the module stays loaded with its hooks disabled"));
}

TEST_F(ModuleUnderLoader, HotReloadTwiceAndActivateEachTime) {
    activate_and_configure("Plastanium_Ingot:1000");
    for (int reload = 1; reload <= 2; ++reload) {
        SCOPED_TRACE(reload);
        ASSERT_TRUE(hot_reload());
        EXPECT_TRUE(luaStartedOnUpdateThread);
        // Torn down, then start_mod, on_lua_start and on_unreal_init, in the loader's order.
        const std::string tail =
            std::string("[TVQ Vaviviz native] uninstalled\r\n") + testsupport::kLoaderFoundLine +
            "[TVQ Vaviviz native] constructed; independent native Vaviviz\r\n"
            "[TVQ Vaviviz native] TVQ Vaviviz Lua bridge registered\r\n"
            "[TVQ Vaviviz native] Waiting for native item interfaces.\r\n";
        const std::string log = module.log_text();
        EXPECT_TRUE(log.size() >= tail.size() && log.compare(log.size() - tail.size(), tail.size(), tail) == 0) << log;
        ASSERT_EQ(in_game("activate"), kTrue) << module.log_text();
        // References whose floor stays under the merchant's 240 ask: 150, then 225 per unit.
        ASSERT_EQ(in_game("configurePrices", {LuaValue::of("Plastanium_Ingot:" + std::to_string(150 * (reload + 1)))}),
                  kTrue);
        const int64_t funds = sim::funds(local());
        ASSERT_TRUE(sim::sell(local(), merchant(), held_stack(), 1));
        EXPECT_EQ(sim::funds(local()), funds + 75 * (reload + 1));
    }
    EXPECT_TRUE(log_has("uninstalled"));
}

}  // namespace
