#pragma once
// The loader's interface as one generation of it declares it (loader-generations.md), for a
// compiler in MSVC mode: declarations only, in the loader's own declaration order, from which the
// compiler derives that generation's decorated names, virtual-table slots and record layouts.
// LOADER_GENERATION picks the generation (-DLOADER_GENERATION=LOADER_G3); the default is the pinned
// revision's (host/loader_revision.hpp). LOADER_API is dllimport for the module's side and
// dllexport for the probe's loader.
#define LOADER_G1 1
#define LOADER_G2 2
#define LOADER_G3 3
#define LOADER_G4A 4
#define LOADER_G4B 5
#ifndef LOADER_GENERATION
#define LOADER_GENERATION LOADER_G4B
#endif
#ifndef LOADER_API
#define LOADER_API __declspec(dllimport)
#endif

#include "declarations/standard_library.hpp"
#include "declarations/loader_common.hpp"
#include "declarations/mod_base.hpp"
#include "declarations/lua.hpp"
#include "declarations/unreal.hpp"
