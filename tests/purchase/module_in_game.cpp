/*
 * Loads the module, points its GetTickCount64 import at a counter the tests control, then starts
 * it and hands it a Lua state. The instance is ready only when the import was replaced and the
 * module registered its TVQExchangeNative global. The counter is one file-level value, so
 * set_clock affects every instance alike. Members are built in declaration order: world, module,
 * Lua state.
 */
#include "tests/purchase/module_in_game.hpp"

#include "tests/purchase/import_patch.hpp"
#include "tests/support/test_paths.hpp"

namespace purchasetest {
namespace {

uint64_t g_ticks = 0;

ULONGLONG WINAPI test_tick_count() { return g_ticks; }

constexpr uint64_t kStartTicks = 86400000;

}  // namespace

ModuleInGame::ModuleInGame(const std::wstring& label) : m_module(label) {
    if (!m_module.loaded()) return;
    // Every construction restarts the clock at one day in milliseconds, whatever an earlier test
    // left.
    g_ticks = kStartTicks;
    if (replace_import(m_module.mod().module, "KERNEL32.dll", "GetTickCount64",
                       reinterpret_cast<void*>(&test_tick_count)) == nullptr) {
        // Without the clock patch the module is never started and ready() stays false.
        return;
    }
    standin::start_cpp_mod(m_module.mod());
    standin::fire_unreal_init(m_module.mod());
    RC::LuaMadeSimple::Lua lua(m_state);
    standin::fire_lua_start(m_module.mod(), L"TVQ_Vaviviz_Direct", lua, lua, lua, nullptr);
    m_ready = !standin::get_global(m_state, "TVQExchangeNative").is_nil();
}

// Only the Lua state is freed here; the module and then the world are destroyed afterwards as
// members, in reverse order.
ModuleInGame::~ModuleInGame() { standin::delete_lua_state(m_state); }

Reply ModuleInGame::call(const char* function, const std::vector<LuaValue>& arguments) {
    const LuaValue table = standin::get_global(m_state, "TVQExchangeNative");
    return standin::call_function(m_state, testsupport::field(table, function), arguments);
}

size_t ModuleInGame::log_count(const std::string& line) const {
    const std::string text = log();
    const std::string needle = "[TVQ Vaviviz native] " + line + "\r\n";
    size_t count = 0;
    // Searching resumes past the whole match, so a line counts only as a full line with the prefix
    // and CRLF, and overlapping matches count once.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

void ModuleInGame::set_clock(uint64_t ticks) { g_ticks = ticks; }

uint64_t ModuleInGame::clock() { return g_ticks; }

LuaValue address(const void* object) { return LuaValue::of(static_cast<int64_t>(reinterpret_cast<uintptr_t>(object))); }

LuaValue name_text(const wchar_t* text) { return LuaValue::of(testsupport::narrow(text)); }

}  // namespace purchasetest
