#pragma once
// The probe loader's Lua state: a value stack, tables, and a record of what a mod registered and
// ran. Just enough of Lua to see what the module does through the loader's wrapper.
#ifndef PROBE_API
#define PROBE_API __declspec(dllimport)
#endif

namespace probe {

enum class Kind : int { Nil, Boolean, Integer, String, Table, Function };

struct Value {
    Kind kind;
    long long integer;  // boolean 0/1, integer, table number
    const char* text;
    size_t length;
};

constexpr int kMaxFields = 20;
struct Field {
    Value key;
    Value value;
};
struct Table {
    int count;
    Field fields[kMaxFields];
};

constexpr int kMaxStack = 32;
constexpr int kMaxTables = 16;
constexpr int kMaxRegistered = 32;
constexpr size_t kArenaSize = 16384;

struct Registered {
    char name[64];
    int (*function)(const void* lua);
};

}  // namespace probe

struct lua_State {
    probe::Value stack[probe::kMaxStack];
    int top;
    probe::Table tables[probe::kMaxTables];
    int tableCount;
    probe::Registered registered[probe::kMaxRegistered];
    int registeredCount;
    char chunk[1024];
    size_t chunkLength;
    int chunkCount;
    bool failNextChunk;
    char arena[probe::kArenaSize];
    size_t arenaUsed;
};

extern "C" {
PROBE_API lua_State* probe_new_state();
PROBE_API void probe_push_integer(lua_State* state, long long value);
// Loader-side objects alive: mod bases constructed and not destroyed, thrown objects not destroyed.
PROBE_API int probe_live_mod_bases();
PROBE_API int probe_live_thrown_objects();
// What the module's loader-side calls would see as the game thread.
PROBE_API void probe_set_game_thread(bool onGameThread);
}
