#pragma once
// Objects the module finds by path: classes, functions, default objects, the vendor table.
//
// The loader finds an object by path by walking the engine's whole object array and building path
// names as it goes, so a lookup costs in proportion to the size of the game. Each path is
// therefore resolved once and its object re-used while it stays the same object: still the entry
// of the object array at its index, with the class, name and outer it had when found, and not
// being destroyed. Anything else resolves the path again. A path that finds nothing is asked
// again on every use: the object may be loaded later.
//
// A path whose package name the game's name table does not hold cannot name a loaded object; it
// is answered null without asking the loader, whose lookup would add that name to the table.
//
// Game thread only (the cache is not locked). Paths must be texts that live as long as the
// module: the cache keeps the pointer.
#include <cstdint>

#include "host/unreal_objects.hpp"

RC::Unreal::UObject* find_object_by_path(const wchar_t* path);
RC::Unreal::UClass* find_class_by_path(const wchar_t* path);
