// A game that misbehaves under the module. While the Lua functions and the detours run on the game
// thread, another thread decommits, re-protects and rewrites the shop previews, their items, the
// merchants' vendor rows, the quote and grant buffers and the player's objects, and the game thread
// replaces the vendor table object now and then. In the second test the game calls its hooked
// functions from a thread of its own while the game thread configures the module. Nothing may
// fault (a fault ends this binary); loops are bounded and nothing is timed.
//
// Runs with -nobattleye.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "game/guarded_memory.hpp"
#include "hooks/purchase_detours.hpp"
#include "hooks/purchase_scope.hpp"
#include "hooks/quote_detours.hpp"
#include "module/bridge_state.hpp"
#include "previews/merchant_rows.hpp"
#include "tests/hardening/caught_faults.hpp"
#include "tests/hardening/config_texts.hpp"
#include "tests/hardening/hardening_game.hpp"
#include "tests/hardening/hardening_world.hpp"
#include "tests/hardening/page_storm.hpp"
#include "tests/hardening/reply_shapes.hpp"

namespace {

using namespace testsupport;
using standin::LuaValue;

// Every StormPage covers one 4 KiB page starting at its base.
constexpr size_t kPage = 0x1000;
// The storm changes memory every second game step. With 60000 steps, start() receives 30000 and 2.
constexpr uint64_t kGameSteps = 60000;
constexpr uint64_t kStepsPerChange = 2;
// The vendor table is replaced 120 times over the run, and the policy and prices are reconfigured
// 150 times.
constexpr uint64_t kStepsPerTableSwap = 500;
constexpr uint64_t kStepsPerConfiguration = 400;

// ---- The game's functions, written to survive memory that vanishes under them ------------------

NameKey g_currency = 0;
uint8_t* g_description = nullptr;  // the item description the purchase hands its grant
uint8_t* g_grantResult = nullptr;

QuoteValue* stormy_sell_quote(QuoteValue* out, void*, uint64_t, void*, void*, uint64_t, int32_t, uint64_t,
                              int32_t quantity, uint64_t) {
    const QuoteValue quote{g_currency, 0, {}, 60 * (quantity > 0 ? quantity : 0)};
    write_guarded(reinterpret_cast<uintptr_t>(out), &quote, sizeof quote);
    return out;
}

QuoteValue* stormy_unit_quote(QuoteValue* out, void*, void*, void*, void*, bool) {
    const QuoteValue quote{g_currency, 0, {}, 240};
    write_guarded(reinterpret_cast<uintptr_t>(out), &quote, sizeof quote);
    return out;
}

// Marks byte 32 of a 48-byte result, the same layout the hardening game's item_grant uses for a
// granted item.
void* stormy_grant(void* result, void*, void*, void*, uint8_t, void*) {
    uint8_t bytes[48] = {};
    bytes[32] = 1;
    write_guarded(reinterpret_cast<uintptr_t>(result), bytes, sizeof bytes);
    return result;
}

// The purchase entry hands its grant a description in memory the storm may take away; the grant
// is reached through its detour, as when the detour is installed.
void stormy_purchase(void* character, void* vendor, const uint64_t* templateId, int32_t quantity) {
    NameKey name = 0;
    // If the storm has taken the template id away, the purchase does nothing.
    if (!read_guarded(reinterpret_cast<uintptr_t>(templateId), &name, sizeof name)) return;
    // Name at byte 0 and quantity at byte 8 follow the game's 24-byte Description; the grade at
    // byte 20 stays zero.
    uint8_t description[24] = {};
    std::memcpy(description, &name, sizeof name);
    std::memcpy(description + 8, &quantity, sizeof quantity);
    write_guarded(reinterpret_cast<uintptr_t>(g_description), description, sizeof description);
    // The grant is handed g_description rather than the local copy, so the detour reads memory the
    // storm can rewrite or decommit.
    item_grant_detour(g_grantResult, vendor, character, g_description, hardening_game::kPurchaseGrantKind, nullptr);
}

// ---- Field rewrites of the storm -------------------------------------------------------------

template <class T>
void put(uint8_t* base, size_t offset, T value) {
    // memcpy stores the field at any offset without needing an aligned typed pointer.
    std::memcpy(base + offset, &value, sizeof value);
}

// Item addresses taken from the previews, plus one reserved address whose memory is never
// committed.
struct Targets {
    std::vector<uint64_t> items;
    uint64_t unreadable = 0;
};

StormPage preview_page(uint64_t preview, const Targets& targets) {
    // The lambda captures targets by reference, so the Targets must outlive the storm; the fixture
    // member does.
    return {reinterpret_cast<uint8_t*>(preview), kPage, [&targets](uint8_t* base, RandomSource& random) {
                // An item pointer can become a real item, a real item plus 4, the unreadable
                // address or null.
                const uint64_t choices[] = {targets.items[random.below(targets.items.size())],
                                            targets.items[random.below(targets.items.size())] + 4, targets.unreadable,
                                            0};
                // 60% of rewrites change the item pointer; the rest write a random price.
                if (random.percent(60)) {
                    put<uint64_t>(base, kPreviewItemOffset, choices[random.below(std::size(choices))]);
                } else {
                    put<int32_t>(base, kPreviewPriceOffset, static_cast<int32_t>(random.next()));
                }
            }};
}

StormPage item_page(uint64_t item, const std::vector<NameKey>& templates) {
    return {reinterpret_cast<uint8_t*>(item), kPage, [&templates](uint8_t* base, RandomSource& random) {
                // Each rewrite changes one field: a grade from 0 to 7, a template key (zero 20% of
                // the time) or an owner of 0 or 8.
                switch (random.below(3)) {
                case 0:
                    put<uint8_t>(base, kItemGradeOffset, static_cast<uint8_t>(random.below(8)));
                    break;
                case 1:
                    put<NameKey>(base, kItemTemplateOffset, random.percent(80) ? templates[random.below(templates.size())] : 0);
                    break;
                default:
                    put<uint64_t>(base, kItemOwnerOffset, random.percent(50) ? 0 : 8);
                    break;
                }
            }};
}

StormPage noise_page(uint8_t* base, size_t bytes) {
    return {base, kPage, [bytes](uint8_t* at, RandomSource& random) {
                // Only the first `bytes` bytes of the page are changed, so `bytes` must be nonzero
                // and must fit within the page.
                at[random.below(bytes)] = static_cast<uint8_t>(random.next());
            }};
}

class GameStorm : public testing::Test {
protected:
    void SetUp() override {
        // Recorded before the module does any work, so TearDown can check that no name entries
        // were added.
        namesAtStart = standin::name_entry_count();
        bridgeState.sellQuoteTrampoline = reinterpret_cast<void*>(&stormy_sell_quote);
        bridgeState.unitQuoteCall = reinterpret_cast<void*>(&stormy_unit_quote);
        bridgeState.grantTrampoline = reinterpret_cast<void*>(&stormy_grant);
        bridgeState.purchaseEntryTrampoline = reinterpret_cast<void*>(&stormy_purchase);
        bridgeState.vendorRowLookup = reinterpret_cast<void*>(&hardening_game::row_lookup);
        bridgeState.directPurchaseReady = 1;
        g_currency = world.solaris;
        // One 192 KiB allocation split at 64 KiB steps gives three page-aligned regions: the quote
        // slots, the description and the grant result. Their storm pages never overlap.
        buffers = static_cast<uint8_t*>(VirtualAlloc(nullptr, 3 * 0x10000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        quotes = buffers;
        g_description = buffers + 0x10000;
        g_grantResult = buffers + 0x20000;
        // A second set of merchant rows, for the vendor tables that replace the first.
        for (const auto& [name, row] : world.rowsByName) {
            // One committed row allocation per merchant name. These become the rows of the
            // replacement tables.
            ownRows.push_back(VirtualAlloc(nullptr, kVendorRowBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
            otherRows[name] = reinterpret_cast<uint64_t>(ownRows.back());
        }
        previews = world.addresses[static_cast<size_t>(AddressKind::Preview)];
        for (const uint64_t preview : previews) targets.items.push_back(world.item_of(preview));
        targets.unreadable = world.address_of(AddressKind::Reserved, 0);
        for (const auto& [function, text] : {std::pair{"configureCatalog", "Item_Rifle:63\nItem_Knife:7"},
                                             std::pair{"configurePrices", "Item_Rifle:101\nItem_Knife:33"},
                                             std::pair{"configurePolicy", "Item_Rifle:2:1:0:0\n*:1.5:1.25:0:0"}}) {
            // An ASSERT inside SetUp stops the test before the storm if the starting configuration
            // is refused.
            ASSERT_EQ(call(function, {LuaValue::of(text)}), Reply{LuaValue::of(true)});
        }
    }
    void TearDown() override {
        // The world's names were all made before; whatever the module looked up, it only found.
        EXPECT_EQ(standin::name_entry_count(), namesAtStart);
        // The extra row allocations are released with VirtualFree, since VirtualAlloc made them.
        for (void* row : ownRows) VirtualFree(row, 0, MEM_RELEASE);
        VirtualFree(buffers, 0, MEM_RELEASE);
        reset_purchase_scope();
        bridgeState.unitQuoteCall = nullptr;
        standin::delete_lua_state(state);
    }

    using Reply = std::vector<LuaValue>;
    // Checks every reply against the function's declared shape. A mismatch is recorded as a
    // non-fatal failure and the reply is still returned, so the storm loop keeps running.
    Reply call(const char* function, const std::vector<LuaValue>& arguments) {
        const LuaFunctionShape& shape = lua_function_shape(function);
        Reply reply = standin::call_function(state, LuaValue::of(shape.function), arguments);
        const std::string problem = reply_shape_problem(shape, reply);
        if (!problem.empty()) ADD_FAILURE() << function << ": " << problem;
        return reply;
    }

    // A new vendor table object at the table's path, whose rows are the other set.
    void replace_vendor_table() {
        standin::UObject* old = world.vendorTable;
        // Reads the class pointer held by the old object, so the replacement is of the same class.
        auto* dataTable = reinterpret_cast<standin::UClass*>(standin::field_at<void*>(old, 0x10));
        // The new object is spawned at the path before the old one is freed, so an object is
        // always registered at the path during the swap.
        world.vendorTable = standin::spawn_object(dataTable, kVendorTablePath, 0x100);
        // After the swap, otherRows holds the row set that is no longer in use; the storm keeps
        // rewriting both sets.
        std::swap(world.rowsByName, otherRows);
        hardening_game::set_vendor_rows(world.vendorTable, world.rowsByName);
        standin::free_object(old);
    }

    HardeningWorld world;
    size_t namesAtStart = 0;
    lua_State* state = standin::new_lua_state();
    uint8_t* buffers = nullptr;
    uint8_t* quotes = nullptr;
    std::map<NameKey, uint64_t> otherRows;
    std::vector<void*> ownRows;
    std::vector<uint64_t> previews;
    Targets targets;
};

TEST_F(GameStorm, FreedAndReprotectedObjectsUnderTheDetoursAndLuaFunctionsGiveRefusalsNotFaults) {
    std::vector<StormPage> pages;
    // Every preview gets a page, even when two previews share one item.
    for (const uint64_t preview : previews) pages.push_back(preview_page(preview, targets));
    // Each page once: two previews share an item.
    std::set<uint64_t> items(targets.items.begin(), targets.items.end());
    for (const uint64_t item : items) pages.push_back(item_page(item, world.templateKeys));
    // Both row sets are stormed, including the one the current table does not use.
    for (const auto& rows : {world.rowsByName, otherRows}) {
        for (const auto& [name, row] : rows) pages.push_back(noise_page(reinterpret_cast<uint8_t*>(row), kVendorRowBytes));
    }
    pages.push_back(noise_page(quotes, 64));
    pages.push_back(noise_page(g_description, 24));
    pages.push_back(noise_page(g_grantResult, 48));
    // The template ids the purchase reads are stormed too, so stormy_purchase can find them
    // unreadable.
    pages.push_back(noise_page(reinterpret_cast<uint8_t*>(const_cast<uint64_t*>(world.templateIds)), 48));
    for (standin::UObject* object : {world.character, world.controller}) {
        pages.push_back({reinterpret_cast<uint8_t*>(object), kPage, [](uint8_t* base, RandomSource& random) {
                             // The role byte keeps the value 3 in 80% of rewrites and takes a
                             // random byte otherwise.
                             base[GameWorld::kRoleOffset] = random.percent(80) ? 3 : static_cast<uint8_t>(random.next());
                         }});
    }

    // A fixed seed repeats the game thread's sequence of calls; the storm has a seed of its own.
    RandomSource random(0x57041);
    ConfigTexts texts(world.templateNames);
    const auto character = reinterpret_cast<int64_t>(world.character);
    const std::vector<std::string> merchants = {"TradingPost_Vendor1", "Exchange_Replacement_Vendor"};
    uint64_t refusals = 0;
    // Built on this thread before the storm starts, so it counts only faults taken here by the
    // detours and Lua functions.
    const CaughtFaults caught;
    PageStorm storm(pages, 0xF4EE);
    storm.start(kGameSteps / kStepsPerChange, kStepsPerChange);
    for (uint64_t step = 0; step < kGameSteps; ++step) {
        const auto preview = static_cast<int64_t>(previews[random.below(previews.size())]);
        const uint64_t item = targets.items[random.below(targets.items.size())];
        // One of the first five rows, taken from the row set in use at this step.
        const uint64_t row = std::next(world.rowsByName.begin(), static_cast<std::ptrdiff_t>(random.below(5)))->second;
        // One of two 32-byte quote slots, both inside the 64 bytes the quote noise page rewrites.
        auto* quote = reinterpret_cast<QuoteValue*>(quotes + 32 * random.below(2));
        Reply reply;
        // Cases 0 to 3 call Lua functions, 4 and 5 (two ninths) the sell quote detour, 6 the unit
        // quote detour, and 7 and 8 a managed purchase.
        switch (random.below(9)) {
        case 0:
            reply = call("describe", {LuaValue::of(preview)});
            break;
        case 1:
            reply = call("setPreviewGrade", {LuaValue::of(preview), LuaValue::of(static_cast<int64_t>(random.below(6)))});
            break;
        case 2:
            reply = call("previewBuyPrice", {LuaValue::of(preview), LuaValue::of(character), LuaValue::of(random.pick(merchants))});
            break;
        case 3:
            reply = call(random.percent(10) ? "restorePreviewGrades" : "windowMode",
                         {LuaValue::of(static_cast<int64_t>(world.windows[random.below(world.windows.size())]))});
            break;
        case 4:
        case 5:
            sell_quote_detour(quote, world.character, 3, reinterpret_cast<void*>(row), reinterpret_cast<void*>(item), 6, 7,
                              8, static_cast<int32_t>(random.below(12)), 10);
            break;
        case 6:
            // row + 16 and row + 48 are passed as the tags and buy-items arguments, the same
            // offsets the second test uses.
            unit_quote_detour(quote, world.character, reinterpret_cast<void*>(row + 16), reinterpret_cast<void*>(row + 48),
                              reinterpret_cast<void*>(item), true);
            break;
        default: {
            const size_t which = random.below(2);  // Item_Rifle or Item_Knife, both graded
            // The purchase asks for 2 while the detour is called with 1. endPurchase is called
            // only when beginPurchase returned a single token value.
            const Reply token =
                call("beginPurchase", {LuaValue::of(character), LuaValue::of(world.templateNames[which]), LuaValue::of(2)});
            managed_purchase_detour(world.character, world.vendorTable, world.templateIds + which, 1);
            if (token.size() == 1) reply = call("endPurchase", {token[0]});
            break;
        }
        }
        // A two-value reply is counted as a refusal. Steps that called only a detour leave the
        // reply empty.
        refusals += reply.size() == 2;
        // The table is replaced on steps 499, 999 and so on, between calls and never during one.
        if (step % kStepsPerTableSwap == kStepsPerTableSwap - 1) replace_vendor_table();
        if (step % kStepsPerConfiguration == kStepsPerConfiguration - 1) {
            // Only valid texts are used here, so the configuration keeps changing while the storm
            // runs.
            call("configurePolicy", {LuaValue::of(texts.valid(Grammar::Policy, random))});
            call("configurePrices", {LuaValue::of(texts.valid(Grammar::Prices, random))});
        }
        storm.step();
    }
    // The storm is stopped before the final checks.
    storm.stop();
    std::printf("%llu steps, %llu refusals, %llu faults caught by guards; storm: %llu decommits, %llu protection "
                "changes, %llu field rewrites\n",
                static_cast<unsigned long long>(kGameSteps), static_cast<unsigned long long>(refusals),
                static_cast<unsigned long long>(caught.count()),
                static_cast<unsigned long long>(storm.decommits), static_cast<unsigned long long>(storm.protections),
                static_cast<unsigned long long>(storm.rewrites));
    // At least one change must have happened, or the run exercised nothing.
    EXPECT_GT(storm.decommits + storm.protections + storm.rewrites, 0u);
    // With the game's memory back, the registries are emptied and what can be restored is.
    EXPECT_EQ(call("restorePreviewGrades", {}).size(), 1u);
    // Each beginPurchase must have been balanced, including those whose token was lost.
    EXPECT_EQ(purchase_nesting(), 0);
}

// ---- Hooked functions called from a thread of the game's own --------------------------------

constexpr uint64_t kConfigurationSteps = 3000;
// The other thread makes 8000 calls while the game thread makes 3000 steps; the wait below keeps
// both at the same share of their work.
constexpr uint64_t kOtherThreadSteps = 8000;
// Caps each wait, so a stalled game thread cannot hang the other thread.
constexpr uint64_t kWaitLimit = 1000000;

TEST(GameThreads, HookedFunctionsCalledOffTheGameThreadPassThroughWhileTheGameThreadConfigures) {
    HardeningWorld world;
    const size_t names = standin::name_entry_count();
    // Unlike the storm test, the real detours are installed over the hardening game's functions.
    ASSERT_TRUE(world.install_detours());
    lua_State* state = standin::new_lua_state();
    const auto configure = [&](const char* function, const std::string& text) {
        const LuaFunctionShape& shape = lua_function_shape(function);
        const auto reply = standin::call_function(state, LuaValue::of(shape.function), {LuaValue::of(text)});
        const std::string problem = reply_shape_problem(shape, reply);
        if (!problem.empty()) ADD_FAILURE() << function << ": " << problem;
    };
    configure("configurePrices", "Item_Rifle:101\nItem_Water:5");
    configure("configurePolicy", "Item_Rifle:2:1:0:0\n*:1:1:0:0");
    configure("configureCatalog", "Item_Rifle:63");

    auto* character = static_cast<void*>(world.character);
    const uint64_t preview = world.address_of(AddressKind::Preview, 0);  // an Item_Rifle
    auto* item = reinterpret_cast<void*>(world.item_of(preview));
    // The row that belongs to TradingPost_Vendor1.
    auto* row = reinterpret_cast<void*>(world.rowsByName.at(PreviewWorld::name_key(L"TradingPost_Vendor1")));
    auto* tags = static_cast<char*>(row) + 16;
    auto* buyItems = static_cast<char*>(row) + 48;
    const uint64_t* rifle = world.templateIds + 0;
    const uint64_t* water = world.templateIds + 2;  // not in the catalog

    std::atomic<uint64_t> gameSteps{0};
    std::atomic<bool> gameDone{false};
    std::atomic<bool> catalogSettled{false};
    uint64_t passedUnchanged = 0;
    uint64_t changedOffThread = 0;
    uint64_t grantsAsked = 0;
    const uint64_t grantsBefore = hardening_game::grant_count();
    std::thread gameOwnThread([&] {
        QuoteValue out{};
        QuoteValue own{};
        alignas(16) uint8_t result[48] = {};
        uint8_t description[24] = {};
        // The description asks for Item_Water: its name at byte 0 and a little-endian quantity of
        // 1 at byte 8.
        std::memcpy(description, water, sizeof(NameKey));
        description[8] = 1;
        for (uint64_t i = 0; i < kOtherThreadSteps; ++i) {
            // Call i waits until gameSteps reaches i × 3000 / 8000. For example, call 4000 waits
            // for 1500 game steps, unless the wait limit is reached or the game thread has
            // finished.
            for (uint64_t wait = 0; wait < kWaitLimit && !gameDone.load() &&
                                    gameSteps.load() * kOtherThreadSteps < i * kConfigurationSteps;
                 ++wait) {
                SwitchToThread();
            }
            // Each of the four cases runs 2000 times. Cases 0 and 1 together give the 4000
            // comparisons that passedUnchanged is checked against.
            switch (i % 4) {
            case 0:
                hardening_game::sell_quote(&out, character, 3, row, item, 6, 7, 8, 1, 10);
                // The direct call passes through the installed detour, while the trampoline
                // reaches the game's own code. Equal output bytes count as a pass-through.
                reinterpret_cast<SellQuoteFunction>(bridgeState.sellQuoteTrampoline)(&own, character, 3, row, item, 6,
                                                                                     7, 8, 1, 10);
                (std::memcmp(&out, &own, sizeof out) == 0 ? passedUnchanged : changedOffThread) += 1;
                break;
            case 1:
                hardening_game::unit_quote(&out, character, tags, buyItems, item, true);
                reinterpret_cast<UnitQuoteFunction>(bridgeState.unitQuoteCall)(&own, character, tags, buyItems, item,
                                                                               true);
                (std::memcmp(&out, &own, sizeof out) == 0 ? passedUnchanged : changedOffThread) += 1;
                break;
            case 2:
                // Quantity 1 makes the game's grant count this call. The final check requires
                // every one of them to reach the game.
                hardening_game::item_grant(result, nullptr, character, description, 22, nullptr);
                ++grantsAsked;
                break;
            default:
                // Off the game thread the purchase detour refuses every purchase without looking
                // at the catalog, so the game may buy while the game thread replaces it.
                hardening_game::purchase_entry(character, world.vendorTable, water, 1);
                hardening_game::purchase_entry(character, world.vendorTable, rifle, 1);
                break;
            }
        }
    });

    RandomSource random(0x7EAD);
    ConfigTexts texts(world.templateNames);
    QuoteValue out{};
    for (uint64_t step = 0; step < kConfigurationSteps; ++step) {
        // From the midpoint on, the catalog is fixed at Item_Rifle:63 and no longer configured.
        if (step == kConfigurationSteps / 2) {
            configure("configureCatalog", "Item_Rifle:63");
            catalogSettled = true;
        }
        switch (random.below(5)) {
        case 0:
            if (!catalogSettled.load()) {
                configure("configureCatalog", random.percent(50) ? texts.valid(Grammar::Catalog, random)
                                                                 : texts.mutated(Grammar::Catalog, random));
            }
            break;
        case 1:
            configure("configurePrices", random.percent(50) ? texts.valid(Grammar::Prices, random)
                                                            : texts.mutated(Grammar::Prices, random));
            break;
        case 2:
            configure("configurePolicy", random.percent(50) ? texts.valid(Grammar::Policy, random)
                                                            : texts.mutated(Grammar::Policy, random));
            break;
        case 3:
            // The same quotes called on the game thread, where the detours may change the result.
            hardening_game::sell_quote(&out, character, 3, row, item, 6, 7, 8, 1, 10);
            hardening_game::unit_quote(&out, character, tags, buyItems, item, true);
            break;
        default:
            // A new table only when step is a multiple of 50 and this case is drawn. The old
            // object is left in place.
            if (step % 50 == 0) {
                // A new vendor table object, answering for the same rows.
                standin::UObject* old = world.vendorTable;
                auto* dataTable = reinterpret_cast<standin::UClass*>(standin::field_at<void*>(old, 0x10));
                world.vendorTable = standin::spawn_object(dataTable, kVendorTablePath, 0x100);
                hardening_game::set_vendor_rows(world.vendorTable, world.rowsByName);
            }
            break;
        }
        // Publishing each finished step lets the other thread continue.
        gameSteps.fetch_add(1);
    }
    // Releases any wait still pending, so the join cannot block on pacing.
    gameDone = true;
    gameOwnThread.join();
    standin::delete_lua_state(state);

    EXPECT_EQ(standin::name_entry_count(), names);
    EXPECT_EQ(changedOffThread, 0u);
    EXPECT_EQ(passedUnchanged, kOtherThreadSteps / 2);
    // Every grant asked for off the game thread reached the game. The purchases made there added
    // no grants.
    EXPECT_EQ(hardening_game::grant_count() - grantsBefore, grantsAsked);
}

}  // namespace
