// A mod class that overrides nothing, so that the compiler in MSVC mode emits a virtual table whose
// every slot but the destructor names the base class's own virtual: the generation's slot order, by
// decorated name (-fdump-vtable-layouts lists the same slots by signature).
#include "loader_declarations.hpp"

struct SlotProbe final : RC::CppUserModBase {};

SlotProbe g_slotProbe;
