/*
 * Drives random calls into the module for the fuzz test. Each Lua call picks a function shape,
 * builds arguments by role with occasional mutation, advances the fuzzer's own purchase clock and
 * checks the reply's shape. Token replies are kept for later calls and may trigger a purchase.
 * call_game_function calls the game entries through the installed detours and compares each quote
 * with the game's own answer, recording any difference outside the conditions that allow one.
 * enter sets bridgeState's readiness for a phase; configure runs in the Ready phase, and problems
 * are counted with the first twenty kept as text.
 */
#include "tests/hardening/lua_fuzzer.hpp"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>

#include "game/session_gate.hpp"
#include "hooks/purchase_clock.hpp"
#include "hooks/quote_value.hpp"
#include "host/unreal.hpp"
#include "module/bridge_state.hpp"
#include "previews/merchant_rows.hpp"
#include "tests/hardening/hardening_game.hpp"

namespace testsupport {

namespace {

using standin::LuaValue;

// Quote results land in 64 slots of 32 bytes on a page of their own, with a slot picked at random
// for each call.
constexpr size_t kQuoteSlots = 64;
constexpr size_t kQuoteSlotBytes = 32;
// At most eight recent tokens are kept for reuse, and the oldest is dropped first.
constexpr size_t kKeptTokens = 8;
constexpr size_t kKeptProblems = 20;
// Quantities include zero, a negative value, values around one million and the int32 maximum.
constexpr int32_t kQuantities[] = {1, 3, 10, 0, -1, 1000000, 1000001, std::numeric_limits<int32_t>::max()};
const std::vector<int64_t> kExtremeIntegers = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                                               -1, 0x7FFFFFFF, 0x100000000ll, 6, 255};

// The purchase clock runs on the fuzzer's own time, so that scopes go stale within a few calls.
uint64_t g_tick = 1000000;
// Reads g_tick, which moves only when call_lua_function or call_game_function adds 0 to 699 to it.
uint64_t fuzz_clock() { return g_tick; }

}  // namespace

LuaFuzzer::LuaFuzzer(HardeningWorld& world, uint64_t seed)
    : m_world(world),
      m_random(seed),
      m_texts(world.templateNames),
      m_state(standin::new_lua_state()) {
    // One call counter and one success counter per shape, indexed as in lua_function_shapes.
    calls.resize(lua_function_shapes().size());
    successes.resize(lua_function_shapes().size());
    m_quotes = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, kQuoteSlots * kQuoteSlotBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    // Installed here so every call, configure included, sees the fuzzer's time; the destructor
    // clears it before the Lua state goes.
    set_purchase_clock(&fuzz_clock);
}

LuaFuzzer::~LuaFuzzer() {
    set_purchase_clock(nullptr);
    standin::delete_lua_state(m_state);
    VirtualFree(m_quotes, 0, MEM_RELEASE);
}

// Every problem is counted, but only the first twenty are kept as text.
void LuaFuzzer::record(const std::string& problem) {
    ++problemCount;
    if (problems.size() < kKeptProblems) problems.push_back(problem);
}

// An exception escaping the module is recorded and turned into an empty reply.
std::vector<LuaValue> LuaFuzzer::call(const LuaFunctionShape& shape, const std::vector<LuaValue>& arguments) {
    try {
        return standin::call_function(m_state, LuaValue::of(shape.function), arguments);
    } catch (const std::exception& error) {
        record(std::string(shape.name) + ": an exception reached Lua: " + error.what());
    }
    return {};
}

// Loads a catalog, prices and a policy naming every loaded template, then remembers whether policy
// and buy policy ended up active so later enter calls restore them. Returns true only if all three
// replies are exactly true.
bool LuaFuzzer::configure() {
    enter(ReadinessPhase::Ready);
    bool all = true;
    for (const auto& [name, grammar] : {std::pair{"configureCatalog", Grammar::Catalog},
                                        std::pair{"configurePrices", Grammar::Prices},
                                        std::pair{"configurePolicy", Grammar::Policy}}) {
        // Every loaded template, so that graded purchases, reference prices and policy rows all
        // have something to act on from the start.
        std::string text;
        for (const std::string& name : m_world.templateNames) {
            if (grammar == Grammar::Catalog) text += name + ":63\n";
            // The price is 50 + 7 × name length, so Item_Rifle (10 characters) gets 120.
            if (grammar == Grammar::Prices) text += name + ":" + std::to_string(50 + name.size() * 7) + "\n";
            if (grammar == Grammar::Policy) text += name + ":2:1.25:0:0\n";
        }
        // A wildcard row closes the policy text, with no newline after it.
        if (grammar == Grammar::Policy) text += "*:1.5:1:0:0";
        const auto reply = call(lua_function_shape(name), {LuaValue::of(text)});
        all = all && reply.size() == 1 && reply[0] == LuaValue::of(true);
    }
    m_policyInstalled = bridgeState.policyActive != 0;
    m_buyPolicyInstalled = bridgeState.buyPolicyActive != 0;
    return all;
}

// Half the phases are Ready. The rest spread evenly over ReadinessPhase values 1 to 4.
ReadinessPhase LuaFuzzer::random_phase() {
    if (m_random.percent(50)) return ReadinessPhase::Ready;
    return static_cast<ReadinessPhase>(1 + m_random.below(4));
}

// Every phase starts with all readiness flags set and the current thread as the initialized game
// thread, then clears one condition. Policy flags go back to what configure or the last successful
// configurePolicy left. SomeFlagsClear clears each of six flags with chance one half, so all may
// stay set.
void LuaFuzzer::enter(ReadinessPhase phase) {
    standin::make_current_thread_game_thread();
    bridgeState.gameReady = 1;
    bridgeState.purchaseHooksReady = 1;
    bridgeState.salesHooksReady = 1;
    bridgeState.directPurchaseReady = 1;
    bridgeState.selectionReady = 1;
    bridgeState.policyActive = m_policyInstalled;
    bridgeState.buyPolicyActive = m_buyPolicyInstalled;
    switch (phase) {
    case ReadinessPhase::Ready:
        break;
    case ReadinessPhase::GameNotReady:
        bridgeState.gameReady = 0;
        break;
    case ReadinessPhase::OffGameThread:
        standin::set_game_thread(GetCurrentThreadId() + 1);  // thread ids are multiples of 4
        break;
    case ReadinessPhase::ThreadNotInitialized:
        standin::set_game_thread_initialized(false);
        break;
    case ReadinessPhase::SomeFlagsClear:
        for (uint8_t* flag : {&bridgeState.purchaseHooksReady, &bridgeState.salesHooksReady,
                              &bridgeState.directPurchaseReady, &bridgeState.selectionReady, &bridgeState.policyActive,
                              &bridgeState.buyPolicyActive}) {
            if (m_random.percent(50)) *flag = 0;
        }
        break;
    }
}

// Any of the fifteen kinds with equal chance.
int64_t LuaFuzzer::address() {
    const auto kind = static_cast<AddressKind>(m_random.below(kAddressKindCount));
    return static_cast<int64_t>(m_world.address_of(kind, m_random.next()));
}

LuaValue LuaFuzzer::argument(ArgumentRole role) {
    switch (role) {
    case ArgumentRole::Object: {
        // Uniform kinds would rarely name what the function wants; lean towards objects that
        // get past its first checks.
        if (!m_random.percent(40)) return LuaValue::of(address());
        // Half of these picks are live previews, which can pass every check and exercise the
        // changing paths.
        constexpr AddressKind kLikely[] = {AddressKind::Preview, AddressKind::Preview, AddressKind::Preview,
                                           AddressKind::Window,  AddressKind::StalePreview, AddressKind::ReadOnly};
        const AddressKind kind = kLikely[m_random.below(std::size(kLikely))];
        return LuaValue::of(static_cast<int64_t>(m_world.address_of(kind, m_random.next())));
    }
    case ArgumentRole::Character:
        // Half the time the world's local character, otherwise any address.
        return LuaValue::of(m_random.percent(50) ? reinterpret_cast<int64_t>(m_world.character) : address());
    case ArgumentRole::Grade:
        // Nine times in ten a grade from -2 to 7 (below(10) - 2), otherwise an extreme integer.
        return LuaValue::of(m_random.percent(90) ? static_cast<int64_t>(m_random.below(10)) - 2
                                                 : m_random.pick(kExtremeIntegers));
    case ArgumentRole::Token:
        // Seventy percent of the time a recent token when any are kept; otherwise 0 or an extreme
        // integer.
        if (!m_tokens.empty() && m_random.percent(70)) return LuaValue::of(m_random.pick(m_tokens));
        return LuaValue::of(m_random.percent(50) ? int64_t{0} : m_random.pick(kExtremeIntegers));
    case ArgumentRole::Template:
        return LuaValue::of(m_texts.template_name(m_random));
    case ArgumentRole::Merchant:
        return LuaValue::of(merchant_name(m_random));
    case ArgumentRole::CatalogText:
    case ArgumentRole::PriceText:
    case ArgumentRole::PolicyText: {
        const Grammar grammar = role == ArgumentRole::CatalogText ? Grammar::Catalog
                                : role == ArgumentRole::PriceText ? Grammar::Prices
                                                                  : Grammar::Policy;
        if (m_random.below(20000) == 0) return LuaValue::of(std::string(2097153, '\n'));  // one byte too many
        // Forty percent text valid for the grammar, the rest a mutated text.
        return LuaValue::of(m_random.percent(40) ? m_texts.valid(grammar, m_random)
                                                 : m_texts.mutated(grammar, m_random));
    }
    }
    // Reached only for a role the switch does not handle.
    return LuaValue::nil();
}

// Eight forms with equal chance. The last is one of the first thirteen shapes' Lua functions,
// passed as a value.
LuaValue LuaFuzzer::any_value() {
    switch (m_random.below(8)) {
    case 0:
        return LuaValue::nil();
    case 1:
        return LuaValue::of(m_random.percent(50));
    case 2:
        return LuaValue::of(address());
    case 3:
        return LuaValue::of(m_random.pick(kExtremeIntegers));
    case 4:
        return LuaValue::of(m_texts.template_name(m_random));
    case 5:
        return LuaValue::of(m_texts.mutated(static_cast<Grammar>(m_random.below(3)), m_random));
    case 6:
        return LuaValue::new_table(0, 0);
    default:
        return LuaValue::of(lua_function_shapes()[m_random.below(13)].function);
    }
}

// A draw of 0 to 99 sets the form. Below 70, one value per role, each taken from the role 93% of
// the time and from any_value otherwise. From 70 to 84, the same with one value added or the last
// removed. From 85 up, zero to four values of any kind. Example: form 75 on a two-argument shape
// gives one or three arguments.
std::vector<LuaValue> LuaFuzzer::arguments_for(const LuaFunctionShape& shape) {
    std::vector<LuaValue> arguments;
    const uint64_t form = m_random.below(100);
    if (form < 85) {
        for (const ArgumentRole role : shape.arguments) {
            arguments.push_back(m_random.percent(93) ? argument(role) : any_value());
        }
        if (form >= 70) {
            if (arguments.empty() || m_random.percent(50)) {
                arguments.push_back(any_value());
            } else {
                arguments.pop_back();
            }
        }
    } else {
        const uint64_t count = m_random.below(5);
        for (uint64_t i = 0; i < count; ++i) arguments.push_back(any_value());
    }
    return arguments;
}

void LuaFuzzer::call_lua_function() {
    const auto& shapes = lua_function_shapes();
    const size_t which = m_random.below(shapes.size());
    const LuaFunctionShape& shape = shapes[which];
    const std::vector<LuaValue> arguments = arguments_for(shape);
    // The clock moves before the call, so armed scopes can go stale between calls.
    g_tick += m_random.below(700);
    const std::vector<LuaValue> reply = call(shape, arguments);
    // Counted even when the reply is malformed; a shape problem is recorded and skips the success
    // path.
    ++calls[which];
    const std::string problem = reply_shape_problem(shape, reply);
    if (!problem.empty()) {
        record(std::string(shape.name) + ": " + problem);
        return;
    }
    if (is_success(shape, reply)) {
        ++successes[which];
        after_success(shape, arguments, reply);
    }
}

// Policy flags are re-read after a successful configurePolicy. For Token replies, the token is
// kept, and half the time the purchase runs at once. That purchase uses the character in
// arguments[0] and the template named in arguments[1], matched without regard to case. A name
// matching no loaded template makes no purchase.
void LuaFuzzer::after_success(const LuaFunctionShape& shape, const std::vector<LuaValue>& arguments,
                              const std::vector<LuaValue>& reply) {
    if (shape.function == lua_function_shape("configurePolicy").function) {
        m_policyInstalled = bridgeState.policyActive != 0;
        m_buyPolicyInstalled = bridgeState.buyPolicyActive != 0;
    }
    if (shape.success != SuccessShape::Token) return;
    if (m_tokens.size() == kKeptTokens) m_tokens.erase(m_tokens.begin());
    m_tokens.push_back(reply[0].integer);
    // Half the time the game runs the purchase at once, for the template the scope was armed for.
    if (!m_random.percent(50)) return;
    const std::string& text = arguments[1].string;
    for (size_t i = 0; i < m_world.templateNames.size(); ++i) {
        if (_stricmp(m_world.templateNames[i].c_str(), text.c_str()) == 0) {
            purchase(reinterpret_cast<void*>(arguments[0].integer), m_world.templateIds + i, 1);
        }
    }
}

// The same three conditions enter can clear: game ready, game thread initialized and the current
// thread being it.
bool LuaFuzzer::on_ready_game_thread() const {
    return bridgeState.gameReady && RC::Unreal::IsGameThreadInitialized() && RC::Unreal::IsInGameThreadRaw();
}

// Widens each merchant identity character by character and reports whether its vendor row is at
// this address; rows of other names are not merchants.
bool LuaFuzzer::is_merchant_row(uint64_t row) const {
    for (const char* merchant : kMerchantIdentities) {
        const std::wstring wide(merchant, merchant + std::strlen(merchant));
        const auto it = m_world.rowsByName.find(PreviewWorld::name_key(wide.c_str()));
        if (it != m_world.rowsByName.end() && it->second == row) return true;
    }
    return false;
}

// Both players of the world are local and authoritative to the session gate; asked on the game
// thread only.
bool LuaFuzzer::is_local_player(void* character) const {
    return check_local_authority(static_cast<RC::Unreal::UObject*>(character)) == kLocalAuthorityAllowed;
}

// Draws kinds until one the game can read, then an address of that kind; most kinds qualify, so
// the loop ends quickly.
uint64_t LuaFuzzer::item_for_the_game() {
    for (;;) {
        const auto kind = static_cast<AddressKind>(m_random.below(kAddressKindCount));
        if (game_can_read_item(kind)) return m_world.address_of(kind, m_random.next());
    }
}

void LuaFuzzer::call_game_function() {
    ++gameCalls;
    g_tick += m_random.below(700);
    // Draws 0 to 3 ask for a sell quote, 4 to 7 a unit quote, and 8 or 9 a purchase. A purchase
    // uses the local character and a listed template id 70% of the time each.
    const uint64_t which = m_random.below(10);
    if (which < 4) {
        sell();
    } else if (which < 8) {
        unit();
    } else {
        void* character = m_random.percent(70) ? static_cast<void*>(m_world.character)
                                               : reinterpret_cast<void*>(address());
        const uint64_t* templateId = m_random.percent(70)
                                         ? m_world.templateIds + m_random.below(m_world.templateNames.size())
                                         : reinterpret_cast<const uint64_t*>(address());
        purchase(character, templateId, kQuantities[m_random.below(std::size(kQuantities))]);
    }
}

// The game's sell quote through the detour, then the game's own quote for the same call: they may
// differ only for the local character at a merchant's row, on the game thread, with sales ready.
void LuaFuzzer::sell() {
    const auto& rows = m_world.rowsByName;
    auto* out = m_quotes + m_random.below(kQuoteSlots) * kQuoteSlotBytes;
    const bool local = m_random.percent(60);
    void* character = local ? static_cast<void*>(m_world.character) : reinterpret_cast<void*>(address());
    auto row = static_cast<uint64_t>(address());
    // Sixty percent of the time a real vendor row, merchant or not; otherwise any address.
    if (m_random.percent(60)) {
        auto it = rows.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(m_random.below(rows.size())));
        row = it->second;
    }
    auto* item = reinterpret_cast<void*>(item_for_the_game());
    const int32_t quantity = kQuantities[m_random.below(std::size(kQuantities))];

    auto* result = reinterpret_cast<QuoteValue*>(out);
    // The detour must hand back the very pointer the caller passed as the result.
    if (hardening_game::sell_quote(result, character, 3, reinterpret_cast<void*>(row), item, 6, 7, 8, quantity, 10) !=
        result) {
        record("sell quote: the detour returned another pointer than the game");
    }
    QuoteValue own{};
    // The trampoline runs the game function without the detour, giving the game's own answer for
    // the same arguments.
    reinterpret_cast<SellQuoteFunction>(bridgeState.sellQuoteTrampoline)(&own, character, 3,
                                                                         reinterpret_cast<void*>(row), item, 6, 7, 8,
                                                                         quantity, 10);
    // Whole QuoteValue bytes are compared. Every difference is counted, and it is a problem only
    // when one of the permitting conditions fails.
    if (std::memcmp(out, &own, sizeof own) != 0) {
        ++changedQuotes;
        const bool mayChange = bridgeState.salesHooksReady && on_ready_game_thread() && is_merchant_row(row) &&
                               is_local_player(character);
        if (!mayChange) {
            char detail[256];
            std::snprintf(detail, sizeof detail,
                          "sell quote: changed outside a local sale at a merchant (character %p, row 0x%llx, item %p, "
                          "quantity %d, game %d/%d, detour %d/%d)",
                          character, static_cast<unsigned long long>(row), item, quantity, own.status, own.amount,
                          result->status, result->amount);
            record(detail);
        }
    }
}

// The game's unit quote through the detour, against the game's own: a change needs the flag, the
// installed buy policy, the local character and the buy fields of a merchant's row.
void LuaFuzzer::unit() {
    auto* out = m_quotes + m_random.below(kQuoteSlots) * kQuoteSlotBytes;
    const bool local = m_random.percent(60);
    void* character = local ? static_cast<void*>(m_world.character) : reinterpret_cast<void*>(address());
    uint64_t tags = static_cast<uint64_t>(address());
    // Sixty percent of the time the tags point 16 bytes into a real row, and items then usually 32
    // past that.
    if (m_random.percent(60)) {
        auto it = m_world.rowsByName.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(m_random.below(m_world.rowsByName.size())));
        tags = it->second + 16;
    }
    const uint64_t items = m_random.percent(80) ? tags + 32 : static_cast<uint64_t>(address());
    auto* item = reinterpret_cast<void*>(item_for_the_game());
    const bool flag = m_random.percent(80);

    auto* result = reinterpret_cast<QuoteValue*>(out);
    if (hardening_game::unit_quote(result, character, reinterpret_cast<void*>(tags), reinterpret_cast<void*>(items),
                                   item, flag) != result) {
        record("unit quote: the detour returned another pointer than the game");
    }
    QuoteValue own{};
    // Called as the game's own unit quote for the same arguments, for comparison with the detoured
    // result.
    reinterpret_cast<UnitQuoteFunction>(bridgeState.unitQuoteCall)(&own, character, reinterpret_cast<void*>(tags),
                                                                   reinterpret_cast<void*>(items), item, flag);
    if (std::memcmp(out, &own, sizeof own) != 0) {
        ++changedQuotes;
        // tags >= 16 is tested before tags - 16, so the row lookup cannot wrap below zero.
        const bool mayChange = flag && bridgeState.policyActive && bridgeState.buyPolicyActive &&
                               bridgeState.salesHooksReady && on_ready_game_thread() && tags >= 16 &&
                               is_merchant_row(tags - 16) && items == tags + 32 && is_local_player(character);
        if (!mayChange) {
            char detail[256];
            std::snprintf(detail, sizeof detail,
                          "unit quote: changed outside a local ask at a merchant (character %p, tags 0x%llx, items "
                          "0x%llx, item %p, flag %d, game %d/%d, detour %d/%d)",
                          character, static_cast<unsigned long long>(tags), static_cast<unsigned long long>(items), item,
                          flag, own.status, own.amount, result->status, result->amount);
            record(detail);
        }
    }
}

// Every purchase goes to the world's vendor table; character, template id and quantity vary.
void LuaFuzzer::purchase(void* character, const uint64_t* templateId, int32_t quantity) {
    hardening_game::purchase_entry(character, m_world.vendorTable, templateId, quantity);
}

}  // namespace testsupport
