// The Lua wrapper's MSVC exports (msvc_exports.def gives their decorated names): each converts the
// MSVC convention and layouts to the stand-in's own implementation and back.
#include <bit>
#include <cstring>
#include <string>

#include "host/lua.hpp"
#include "host/msvc_abi/loader_table.hpp"
#include "host/msvc_abi/msvc_layouts.hpp"
#include "standin/ue4ss/loader_generation.hpp"
#include "standin/ue4ss/msvc_throw.hpp"

using RC::LuaMadeSimple::Lua;
using msvc_abi::String;
using msvc_abi::StringView;

namespace {

#define STANDIN_CALL(call)                                   \
    do {                                                     \
        standin::FailureMessage message;                     \
        if (standin::failed([&] { call; }, message)) {       \
            standin::raise_msvc_exception(message);          \
        }                                                    \
    } while (false)

}  // namespace

extern "C" {

// A Lua object made outside the loader (tests, the simulated game) is built by its caller's
// constructor over the same declarations; the stand-in keeps nothing per object.
void* standin_msvc_Lua_construct(void* self, lua_State*) { return self; }
void standin_msvc_Lua_destroy(void*) {}

int32_t standin_msvc_Lua_get_stack_size(const Lua* self) {
    int32_t size = 0;
    STANDIN_CALL(size = self->get_stack_size());
    return size;
}

bool standin_msvc_Lua_is_integer(const Lua* self, int32_t index) {
    bool result = false;
    STANDIN_CALL(result = self->is_integer(index));
    return result;
}

int64_t standin_msvc_Lua_get_integer(const Lua* self, int32_t index) {
    int64_t result = 0;
    STANDIN_CALL(result = self->get_integer(index));
    return result;
}

bool standin_msvc_Lua_is_string(const Lua* self, int32_t index) {
    bool result = false;
    STANDIN_CALL(result = self->is_string(index));
    return result;
}

StringView<char>* standin_msvc_Lua_get_string(const Lua* self, StringView<char>* result, int32_t index) {
    std::string_view text;
    STANDIN_CALL(text = self->get_string(index));
    *result = msvc_abi::view_of(text);
    return result;
}

void standin_msvc_Lua_set_bool(const Lua* self, bool value) { STANDIN_CALL(self->set_bool(value)); }

void standin_msvc_Lua_set_integer(const Lua* self, int64_t value) { STANDIN_CALL(self->set_integer(value)); }

// Before 2025-11-06 the loader pushed the view's data() as a C string: it ends at the first NUL,
// which may lie inside the view or beyond its end.
void standin_msvc_Lua_set_string(const Lua* self, const StringView<char>* text) {
    const std::string_view pushed = standin::loader_generation().setStringStopsAtNul
                                        ? std::string_view(text->data)
                                        : msvc_abi::view_of(*text);
    STANDIN_CALL(self->set_string(pushed));
}

// From 2025-11-06: exactly the given bytes.
void standin_msvc_Lua_set_string_bytes(const Lua* self, const char* text, size_t length) {
    STANDIN_CALL(self->set_string(text, length));
}

void standin_msvc_Lua_set_nil(const Lua* self) { STANDIN_CALL(self->set_nil()); }

void* standin_msvc_Lua_prepare_new_table(const Lua* self, void* result, int32_t arraySize, int32_t recordSize) {
    STANDIN_CALL((void)self->prepare_new_table(arraySize, recordSize));
    // A new table as the loader makes it: no metamethods, not marked for pop, userdata flag set.
    auto* table = static_cast<unsigned char*>(result);
    std::memset(table, 0, msvc_abi::kLoaderTableSize);
    std::memcpy(table + msvc_abi::kLoaderTableLuaOffset, &self, sizeof self);
    table[msvc_abi::kLoaderTableHasUserdataOffset] = 1;
    return result;
}

// lua_rawset(L, -3): the table sits right below the key and the value.
void standin_msvc_Lua_Table_fuse_pair(void* table) {
    const Lua* lua = nullptr;
    std::memcpy(&lua, static_cast<unsigned char*>(table) + msvc_abi::kLoaderTableLuaOffset, sizeof lua);
    STANDIN_CALL(Lua::Table(*lua).fuse_pair());
}

void standin_msvc_Lua_register_function(const Lua* self, const String<char>* name, const Lua::LuaFunction* function) {
    STANDIN_CALL(self->register_function(std::string(name->text(), name->size), *function));
}

void standin_msvc_Lua_execute_string(const Lua* self, const StringView<char>* chunk) {
    STANDIN_CALL(self->execute_string(msvc_abi::view_of(*chunk)));
}

lua_State* standin_msvc_Lua_get_lua_state(const Lua* self) { return self->get_lua_state(); }

}  // extern "C"
