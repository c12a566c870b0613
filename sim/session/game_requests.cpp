/*
 * Turns a session script's game request, a list of Lua values headed by its verb, into the Lua
 * values it answers with. A static table maps each verb to a handler that reads its arguments
 * through Request and calls SessionWorld or ModFolder. answer_game_request runs the chosen handler
 * through the game-thread runner, except reload, which it answers directly and only on the
 * loader's update thread.
 */
#include "sim/session/game_requests.hpp"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "standin/ue4ss/standin.hpp"

namespace {

using standin::LuaValue;
using Values = std::vector<LuaValue>;

class Request {
public:
    // Holds a reference to the request's values, so it must not outlive them; answer_game_request
    // builds it inside the call that uses it.
    explicit Request(const Values& values) : m_values(values) {}

    const std::string& text(size_t index) const {
        // Index 0 is the verb, so arguments start at 1; a missing argument or one of another Lua
        // kind throws.
        if (index >= m_values.size() || m_values[index].kind != LuaValue::Kind::String) bad();
        return m_values[index].string;
    }
    int64_t integer(size_t index) const {
        if (index >= m_values.size() || m_values[index].kind != LuaValue::Kind::Integer) bad();
        return m_values[index].integer;
    }

private:
    // The message names the verb from index 0, as in "game buy: wrong arguments".
    [[noreturn]] void bad() const { throw std::runtime_error("game " + m_values[0].string + ": wrong arguments"); }
    const Values& m_values;
};

// Pointers travel to Lua as integers, a null pointer as 0; preview turns such an integer back into
// an address.
LuaValue address(const void* pointer) { return LuaValue::of(static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer))); }

LuaValue record(std::initializer_list<std::pair<const char*, LuaValue>> fields) {
    LuaValue table = LuaValue::new_table(0, static_cast<int32_t>(fields.size()));
    for (const auto& [key, value] : fields) table.table->set(LuaValue::of(key), value);
    return table;
}

// Quantities below 1 or above 1000000 are refused before the world sees them, so 0 throws and
// 1000000 reaches the world as an int32_t.
int32_t quantity(const Request& request, size_t index) {
    const int64_t value = request.integer(index);
    if (value < 1 || value > 1000000) throw std::runtime_error("game: a quantity is 1 to 1000000");
    return static_cast<int32_t>(value);
}

using Handler = std::function<Values(SessionWorld&, ModFolder&, const Request&)>;



const std::map<std::string, Handler>& handlers() {
    // Built once on first use and shared by every later request.
    static const std::map<std::string, Handler> table{
        {"player", [](SessionWorld& world, ModFolder&, const Request&) { return Values{address(world.character())}; }},
        {"funds", [](SessionWorld& world, ModFolder&, const Request&) { return Values{LuaValue::of(world.funds())}; }},
        {"unit_price",
         [](SessionWorld& world, ModFolder&, const Request& r) {
             int32_t price = 0;
             // A world call that reports failure answers nil instead of the zero the output
             // started as.
             return world.unit_price(r.text(1), &price) ? Values{LuaValue::of(price)} : Values{LuaValue::nil()};
         }},
        {"stock",
         [](SessionWorld& world, ModFolder&, const Request& r) {
             int32_t stock = 0;
             return world.stock(r.text(1), r.text(2), &stock) ? Values{LuaValue::of(stock)} : Values{LuaValue::nil()};
         }},
        {"buy",
         [](SessionWorld& world, ModFolder&, const Request& r) {
             return Values{LuaValue::of(world.buy(r.text(1), r.text(2), quantity(r, 3)))};
         }},
        {"grant_count",
         [](SessionWorld& world, ModFolder&, const Request&) {
             return Values{LuaValue::of(static_cast<int64_t>(world.grant_count()))};
         }},
        {"last_item",
         [](SessionWorld& world, ModFolder&, const Request&) {
             ItemRecord item;
             if (!world.last_item(item)) return Values{LuaValue::nil()};
             return Values{record({{"template", LuaValue::of(item.templateName)},
                                   {"quantity", LuaValue::of(item.quantity)},
                                   {"grade", LuaValue::of(item.grade)}})};
         }},
        {"sell",
         [](SessionWorld& world, ModFolder&, const Request& r) {
             int32_t paid = 0;
             return world.sell(r.text(1), r.text(2), quantity(r, 3), &paid) ? Values{LuaValue::of(paid)}
                                                                             : Values{LuaValue::nil()};
         }},
        {"open_preview",
         [](SessionWorld& world, ModFolder&, const Request& r) {
             return Values{address(world.open_preview(r.text(1), r.text(2)))};
         }},
        {"preview",
         [](SessionWorld& world, ModFolder&, const Request& r) {
             PreviewView preview;
             if (!world.preview(static_cast<uintptr_t>(r.integer(1)), preview)) return Values{LuaValue::nil()};
             return Values{record({{"price", LuaValue::of(preview.price)}, {"grade", LuaValue::of(preview.grade)}})};
         }},
        {"merchant_window",
         [](SessionWorld& world, ModFolder&, const Request& r) {
             return Values{address(world.merchant_window(r.text(1)))};
         }},
        {"native_log",
         [](SessionWorld&, ModFolder& mods, const Request&) {
             // Only the first native mod's log is read; with no native mod the answer is an empty
             // string.
             return Values{LuaValue::of(mods.native.empty() ? std::string() : native_log_text(mods, mods.native[0].name))};
         }},
        {"tick",
         [](SessionWorld& world, ModFolder&, const Request&) {
             world.tick();
             return Values{};
         }},
    };
    return table;
}

}  // namespace

Values answer_game_request(SessionWorld& world, ModFolder& mods, const std::function<bool()>& reload,
                           const Values& request) {
    // at(0) throws std::out_of_range on an empty request, before any verb is matched.
    const std::string& verb = request.at(0).string;
    if (verb == "reload") {
        // Reload is checked against the update thread and is not run on the game thread like the
        // other verbs.
        if (GetCurrentThreadId() != standin::loader_thread_id(standin::LoaderThread::Update)) {
            throw std::runtime_error("game reload: the loader reloads mods on its update thread, not in a Lua action");
        }
        return Values{LuaValue::of(reload())};
    }
    const auto handler = handlers().find(verb);
    if (handler == handlers().end()) throw std::runtime_error("unknown game request: " + verb);
    Values values;
    // The handler's result reaches the caller through values, which the lambda captures by
    // reference.
    standin::run_on_game_thread([&] { values = handler->second(world, mods, Request(request)); });
    return values;
}
