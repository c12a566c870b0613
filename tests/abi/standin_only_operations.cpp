// What the stand-in exports beyond the module's operations: the Lua object's constructor, which
// tests and the simulated game use to make their own Lua objects.
#include "loader_declarations.hpp"

void* operator new(size_t, void* place) noexcept;

void use_lua_constructor(void* storage, lua_State* state) { new (storage) RC::LuaMadeSimple::Lua(state); }
