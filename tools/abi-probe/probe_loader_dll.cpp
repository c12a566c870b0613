// UE4SS.dll for the probe: the loader's interface of one generation (LOADER_GENERATION), compiled
// from tests/abi/loader_declarations.hpp by a compiler in MSVC mode, over the probe's own Lua state.
// Every member that generation declares is defined and so exported here, the base class's virtuals
// too, as the loader exports them; none does more than the probe needs.
#define LOADER_API __declspec(dllexport)
#define PROBE_API __declspec(dllexport)
#include "../../tests/abi/loader_declarations.hpp"
#include "probe_runtime.hpp"
#include "probe_state.hpp"

using namespace RC;
using namespace RC::LuaMadeSimple;
using probe::Kind;
using probe::Value;

// The linker defines __ImageBase at this module's load address. It is the base for the
// image-relative offsets in ThrowInfo and is passed when raising.
extern "C" char __ImageBase;

namespace {

// Each counter is incremented where an object is made and decremented where it is destroyed. The
// probe reads them through probe_live_mod_bases and probe_live_thrown_objects to see whether every
// object made has been destroyed.
int g_liveModBases = 0;
int g_liveThrownObjects = 0;
// Set by probe_set_game_thread; both game-thread queries return this one flag.
bool g_onGameThread = false;

// Bump-allocates a terminated copy in the state's arena; nothing is ever freed. For example,
// keeping "abc" at arenaUsed 10 writes bytes 10..13 and leaves arenaUsed at 14. When the copy
// would not fit, "" is returned and arenaUsed is unchanged.
const char* keep(lua_State* state, const char* text, size_t length) {
    if (state->arenaUsed + length + 1 > probe::kArenaSize) return "";
    char* kept = state->arena + state->arenaUsed;
    for (size_t i = 0; i < length; ++i) kept[i] = text[i];
    kept[length] = '\0';
    state->arenaUsed += length + 1;
    return kept;
}

// Pushes beyond kMaxStack are dropped without notice.
void push(lua_State* state, const Value& value) {
    if (state->top < probe::kMaxStack) state->stack[state->top++] = value;
}

// Uses Lua-style indices: positive ones count from the bottom starting at 1, negative ones from
// the top. With top 3, index 1 gives position 0, -1 gives 2 and -3 gives 0. Index 0 gives position
// 3, which at rejects as out of range.
int position_of(const lua_State* state, int index) { return index > 0 ? index - 1 : state->top + index; }

Value* at(lua_State* state, int index) {
    const int position = position_of(state, index);
    return position >= 0 && position < state->top ? &state->stack[position] : nullptr;
}

// get_* remove what they read, as the loader's wrapper does.
Value take(lua_State* state, int index) {
    // Out of range returns this Nil, whose integer is 0. Otherwise later values shift down one
    // place: with the stack [a, b, c], take(-2) returns b and leaves [a, c].
    Value value{Kind::Nil, 0, nullptr, 0};
    const int position = position_of(state, index);
    if (position < 0 || position >= state->top) return value;
    value = state->stack[position];
    for (int i = position; i + 1 < state->top; ++i) state->stack[i] = state->stack[i + 1];
    --state->top;
    return value;
}

// The thrown object of a failed chunk and its ThrowInfo (x64: image-relative offsets).
struct ChunkError {
    int code;
};
struct ThrowInfo {
    unsigned attributes;
    int destructor;
    int forwardCompat;
    int catchableTypes;
};
// Only destructor is filled in, and only when a chunk fails. catchableTypes and the other fields
// stay zero.
ThrowInfo g_chunkErrorInfo{0, 0, 0, 0};
// ThrowInfo points at this destructor, so the live thrown-object count drops back only when the
// thrown ChunkError is destroyed.
void destroy_chunk_error(ChunkError* error) {
    probe::release(error);
    --g_liveThrownObjects;
}

template <class String>
void make_empty(String& string) {
    string.bx.inline_text[0] = 0;
    string.size = 0;
    string.capacity = String::inline_capacity;
}

}  // namespace

extern "C" {
// Zeroing the whole state makes top, every count, arenaUsed and failNextChunk start at zero or
// false.
lua_State* probe_new_state() {
    auto* state = static_cast<lua_State*>(probe::allocate(sizeof(lua_State)));
    memset(state, 0, sizeof(lua_State));
    return state;
}
void probe_push_integer(lua_State* state, long long value) { push(state, Value{Kind::Integer, value, nullptr, 0}); }
int probe_live_mod_bases() { return g_liveModBases; }
int probe_live_thrown_objects() { return g_liveThrownObjects; }
void probe_set_game_thread(bool onGameThread) { g_onGameThread = onGameThread; }
}

// ---- Mod base --------------------------------------------------------------------------------
CppUserModBase::CppUserModBase() {
    // The strings are emptied before the count is raised, so a base whose strings were never set
    // still passes the destructor's capacity test.
    GUITabs = {};
    make_empty(ModName);
    make_empty(ModVersion);
    make_empty(ModDescription);
    make_empty(ModAuthors);
    make_empty(ModIntendedSDKVersion);
    ++g_liveModBases;
}

CppUserModBase::~CppUserModBase() {
    StringType* strings[5] = {&ModName, &ModVersion, &ModDescription, &ModAuthors, &ModIntendedSDKVersion};
    for (StringType* string : strings) {
        // The text is freed only when it was moved to the heap. make_empty then resets the string,
        // so its storage is marked inline again.
        if (string->capacity > StringType::inline_capacity) probe::release(string->bx.heap_text);
        make_empty(*string);
    }
    --g_liveModBases;
}

// The hooks have empty bodies so that every virtual the chosen LOADER_GENERATION declares is
// defined and exported: on_ui_init from G2, the pointer overloads of on_lua_start and on_lua_stop
// from G3, and on_cpp_mods_loaded from G4A.
auto CppUserModBase::on_update() -> void {}
auto CppUserModBase::on_unreal_init() -> void {}
#if LOADER_GENERATION >= LOADER_G2
auto CppUserModBase::on_ui_init() -> void {}
#endif
auto CppUserModBase::on_program_start() -> void {}
auto CppUserModBase::on_lua_start(StringViewType, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&,
                                  std::vector<LuaMadeSimple::Lua*>&) -> void {}
auto CppUserModBase::on_lua_start(LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&,
                                  std::vector<LuaMadeSimple::Lua*>&) -> void {}
auto CppUserModBase::on_lua_stop(StringViewType, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&,
                                 std::vector<LuaMadeSimple::Lua*>&) -> void {}
auto CppUserModBase::on_lua_stop(LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&,
                                 std::vector<LuaMadeSimple::Lua*>&) -> void {}
auto CppUserModBase::on_dll_load(StringViewType) -> void {}
auto CppUserModBase::render_tab() -> void {}
#if LOADER_GENERATION >= LOADER_G3
auto CppUserModBase::on_lua_start(StringViewType, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&,
                                  LuaMadeSimple::Lua*) -> void {}
auto CppUserModBase::on_lua_start(LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua*)
    -> void {}
auto CppUserModBase::on_lua_stop(StringViewType, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&,
                                 LuaMadeSimple::Lua*) -> void {}
auto CppUserModBase::on_lua_stop(LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua*)
    -> void {}
#endif
#if LOADER_GENERATION >= LOADER_G4A
auto CppUserModBase::on_cpp_mods_loaded() -> void {}
#endif

// ---- Lua wrapper -----------------------------------------------------------------------------
Lua::Registry::Registry(const Lua& lua) : m_lua_instance(lua) {}
Lua::Table::Table(const Lua& lua) : m_lua_instance(lua), m_metamethods{}, m_has_table_marked_for_pop(false),
                                    m_has_userdata(true) {}

Lua::Lua(lua_State* state)
    : m_lua_state(state), m_post_function_process_callbacks{}, m_working_metatable_name{}, m_num_tables_being_iterated(0),
      m_working_metamethods{}, m_registry(*this) {}
Lua::~Lua() {}

auto Lua::get_lua_state() const -> lua_State* { return m_lua_state; }
// The stack size is top, the number of values currently pushed.
auto Lua::get_stack_size() const -> int32_t { return m_lua_state->top; }
auto Lua::set_nil() const -> void { push(m_lua_state, Value{Kind::Nil, 0, nullptr, 0}); }
// The is_* checks look at a value without removing it, unlike get_*. A missing index gives false.
auto Lua::is_string(int32_t index) const -> bool {
    const Value* value = at(m_lua_state, index);
    return value && value->kind == Kind::String;
}
// A non-string at the index is still removed and yields an empty view. A string yields a view of
// its arena copy, which stays in place for the state's lifetime.
auto Lua::get_string(int32_t index) const -> std::string_view {
    const Value value = take(m_lua_state, index);
    return value.kind == Kind::String ? std::string_view{value.text, value.length} : std::string_view{"", 0};
}
// The text is copied into the arena, so the caller's buffer need not outlive the call.
auto Lua::set_string(std::string_view text) const -> void {
    push(m_lua_state, Value{Kind::String, 0, keep(m_lua_state, text.data, text.size), text.size});
}
#if LOADER_GENERATION >= LOADER_G4A
// These pointer-and-length overloads forward to the string_view one and exist only from G4A.
auto Lua::set_string(const char* text, size_t length) const -> void { set_string(std::string_view{text, length}); }
auto Lua::set_string(const uint8_t* text, size_t length) const -> void {
    set_string(std::string_view{reinterpret_cast<const char*>(text), length});
}
#endif
auto Lua::is_integer(int32_t index) const -> bool {
    const Value* value = at(m_lua_state, index);
    return value && value->kind == Kind::Integer;
}
// This returns the integer slot of whatever value is removed: 0 for nil or a missing index, 1 or 0
// for a boolean, and the table slot for a table.
auto Lua::get_integer(int32_t index) const -> int64_t { return take(m_lua_state, index).integer; }
auto Lua::set_integer(int64_t number) const -> void { push(m_lua_state, Value{Kind::Integer, number, nullptr, 0}); }
auto Lua::set_bool(bool value) const -> void { push(m_lua_state, Value{Kind::Boolean, value ? 1 : 0, nullptr, 0}); }

// The size hints are ignored. Each new table takes the next slot, and its value stores the slot
// number in integer. Once kMaxTables slots are in use, every later table reuses the last slot and
// clears its fields.
auto Lua::prepare_new_table(int32_t, int32_t) const -> Table {
    lua_State* state = m_lua_state;
    const int table = state->tableCount < probe::kMaxTables ? state->tableCount++ : probe::kMaxTables - 1;
    state->tables[table].count = 0;
    push(state, Value{Kind::Table, table, nullptr, 0});
    return Table(*this);
}

// lua_rawset(L, -3).
auto Lua::Table::fuse_pair() -> void {
    // The value is popped first and then the key, so the caller must push the key before the
    // value; the table stays on the stack. If the table is missing or the slot is not a table, the
    // pair is dropped. Fields beyond kMaxFields are dropped as well.
    lua_State* state = m_lua_instance.get_lua_state();
    const Value value = take(state, -1);
    const Value key = take(state, -1);
    const Value* table = at(state, -1);
    if (!table || table->kind != Kind::Table) return;
    probe::Table& fields = state->tables[table->integer];
    if (fields.count < probe::kMaxFields) fields.fields[fields.count++] = probe::Field{key, value};
}

// Registrations beyond kMaxRegistered are ignored. The name is cut to fit entry.name with its
// terminator, and the function is stored as a plain pointer for the probe to call.
auto Lua::register_function(const std::string& name, const LuaFunction& function) const -> void {
    lua_State* state = m_lua_state;
    if (state->registeredCount >= probe::kMaxRegistered) return;
    probe::Registered& entry = state->registered[state->registeredCount++];
    const char* text = name.data();
    size_t i = 0;
    for (; i < name.size && i + 1 < sizeof entry.name; ++i) entry.name[i] = text[i];
    entry.name[i] = '\0';
    entry.function = reinterpret_cast<int (*)(const void*)>(function);
}

auto Lua::execute_string(std::string_view code) const -> void {
    lua_State* state = m_lua_state;
    // chunkCount counts every call, including one that fails.
    ++state->chunkCount;
    // Clearing the flag first makes only one chunk fail per request. The stack is emptied before
    // the throw, so values pushed earlier do not survive it.
    if (state->failNextChunk) {
        // As the loader does on a Lua error: the stack emptied, then a C++ exception.
        state->failNextChunk = false;
        state->top = 0;
        // The destructor's offset from the image base can only be computed once the module is
        // loaded, so it is filled in here at raise time.
        g_chunkErrorInfo.destructor = static_cast<int>(reinterpret_cast<const char*>(&destroy_chunk_error) - &__ImageBase);
        auto* error = static_cast<ChunkError*>(probe::allocate(sizeof(ChunkError)));
        error->code = 1;
        ++g_liveThrownObjects;
        probe::raise_cpp_exception(error, &g_chunkErrorInfo, &__ImageBase);
    }
    size_t i = 0;
    // The copy is cut to fit the chunk buffer, but chunkLength records the full code.size, so it
    // can exceed the stored text.
    for (; i < code.size && i + 1 < sizeof state->chunk; ++i) state->chunk[i] = code.data[i];
    state->chunk[i] = '\0';
    state->chunkLength = code.size;
}
// The wide and UTF-16 overloads accept the code and do nothing; they do not even raise chunkCount.
auto Lua::execute_string(std::wstring_view) const -> void {}
auto Lua::execute_string(std::u16string_view) const -> void {}

// ---- Unreal ------------------------------------------------------------------------------------
namespace RC::Unreal {

#if LOADER_HAS_GAME_THREAD_QUERIES
// Both queries return the same flag, so in the probe "initialized" and "on the game thread" are
// never different.
auto IsGameThreadInitialized() noexcept -> bool { return g_onGameThread; }
auto IsInGameThreadRaw() noexcept -> bool { return g_onGameThread; }
#endif

// Not found yet: the module's names stay None.
Function<FName(const CharType*, EFindName)> FName::ConstructorInternal{nullptr, nullptr, nullptr, false};
FName::FName() : ComparisonIndex{0}, Number(0) {}
auto FName::ToString() -> StringType { return static_cast<const FName*>(this)->ToString(); }
// This always returns the inline string "None": four characters plus the terminator, with capacity
// marking it as not heap-owned.
auto FName::ToString() const -> const StringType {
    StringType none;
    const wchar_t text[] = L"None";
    for (int i = 0; i < 5; ++i) none.bx.inline_text[i] = text[i];
    none.size = 4;
    none.capacity = StringType::inline_capacity;
    return none;
}

// These lookups find nothing and IsA is always false, so code in the module that walks objects,
// items or properties gets null here.
auto FUObjectItem::GetUObject() const -> UObject* { return nullptr; }
auto UObjectArray::IsValid(FUObjectItem*, bool) -> bool { return false; }
auto UObjectBase::GetObjectItem() const -> const FUObjectItem* { return nullptr; }
auto UObjectBase::GetObjectItem() -> FUObjectItem* { return nullptr; }
auto UObjectBase::IsA(UClass*) const -> bool { return false; }
void UObject::ProcessEvent(UFunction*, void*) {}
void* UObject::GetValuePtrByPropertyNameInChain(const TCHAR*) { return nullptr; }
FProperty* UStruct::FindProperty(FName) { return nullptr; }

// One set of statics serves every UFunction and FProperty. A write through GetNumParms on one
// function therefore changes what every other function returns.
static UFunction::FunctionFlagsType g_flags{};
static uint8 g_numParms = 0;
static uint16 g_parmsSize = 0;
static int32 g_offset = 0;
static int32 g_elementSize = 0;
UFunction::FunctionFlagsType& UFunction::GetFunctionFlags() { return g_flags; }
const UFunction::FunctionFlagsType& UFunction::GetFunctionFlags() const { return g_flags; }
uint8& UFunction::GetNumParms() { return g_numParms; }
const uint8& UFunction::GetNumParms() const { return g_numParms; }
uint16& UFunction::GetParmsSize() { return g_parmsSize; }
const uint16& UFunction::GetParmsSize() const { return g_parmsSize; }
int32& FProperty::GetElementSize() { return g_elementSize; }
const int32& FProperty::GetElementSize() const { return g_elementSize; }
int32& FProperty::GetOffset_Internal() { return g_offset; }
const int32& FProperty::GetOffset_Internal() const { return g_offset; }

// Object lookups by name always return null.
UObject* UObjectGlobals::FindObject(UClass*, UObject*, const TCHAR*, bool, ObjectSearcher*) { return nullptr; }

// The engine's allocator is the process heap here. FString's destructor is not written: as in the
// loader, it is the implicit one of an exported class, which frees the array through FMemory.
void FMemory::Free(void* Original) { probe::release(Original); }

namespace {
// count includes the terminator. For "ab" the loop stops at count 3, so three TCHARs are
// allocated, two are copied and the last is zeroed, giving both size and capacity 3. A null text
// gives count 1, an empty terminated string. A failed allocation gives an empty array with null
// data.
TArray<TCHAR> copy_of(const TCHAR* text) {
    int32 count = 1;
    while (text && text[count - 1]) ++count;
    auto* copy = static_cast<TCHAR*>(probe::allocate(count * sizeof(TCHAR)));
    if (!copy) return TArray<TCHAR>{nullptr, 0, 0};
    for (int32 i = 0; i + 1 < count; ++i) copy[i] = text[i];
    copy[count - 1] = 0;
    return TArray<TCHAR>{copy, count, count};
}
}  // namespace

// The copy is owned by the FString and released through FMemory::Free.
FString::FString(const TCHAR* Str) : Data(copy_of(Str)) {}

}  // namespace RC::Unreal
