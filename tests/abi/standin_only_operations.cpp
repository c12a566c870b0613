// What the stand-in exports beyond the module's operations and the base class's virtuals: the Lua
// object's constructor and destructor, which tests and the simulated game use for their own Lua
// objects, and from g4a the byte-range set_string overloads the loader has.
#include "loader_declarations.hpp"

void* operator new(size_t, void* place) noexcept;

void use_lua_object(void* storage, lua_State* state) {
    auto* lua = new (storage) RC::LuaMadeSimple::Lua(state);
#if LOADER_GENERATION >= LOADER_G4A
    lua->set_string("", size_t{0});
    lua->set_string(static_cast<const uint8_t*>(nullptr), size_t{0});
#endif
    lua->~Lua();
}
