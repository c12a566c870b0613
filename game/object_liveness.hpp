#pragma once
#include <cstdint>

#include "host/unreal_objects.hpp"

// True when the pointer is a live reflected object of that class (or a subclass): registered in
// the engine's object array, not a class default object and not being destroyed. Untrusted
// pointers are fine: a fault while testing gives false.
bool is_live_object(RC::Unreal::UObject* object, RC::Unreal::UClass* objectClass);

// A pointer read out of a game object is followed only when it is 8-byte aligned: the engine
// never places an object, nor a field that holds one, anywhere else.
constexpr bool is_pointer_aligned(uint64_t address) { return address % 8 == 0; }

// The first bytes of an object, its engine header and what follows, are readable. Callers with an
// untrusted pointer check this before the liveness test, which would otherwise touch a guard page
// (another thread's stack end, say) and so disarm it.
bool is_object_header_readable(uintptr_t object);

// The object at a path (game/resolved_objects.cpp): found once, then re-used while it stays the
// same live object.
#include "game/resolved_objects.hpp"
