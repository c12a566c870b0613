// What the stand-in exports beyond the module's operations: the Lua object's constructor and
// destructor, which tests and the simulated game use for their own Lua objects.
#include "loader_declarations.hpp"

void* operator new(size_t, void* place) noexcept;

void use_lua_object(void* storage, lua_State* state) {
    auto* lua = new (storage) RC::LuaMadeSimple::Lua(state);
    lua->~Lua();
}
