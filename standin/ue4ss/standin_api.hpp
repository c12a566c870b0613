#pragma once
// The stand-in's own interface for tests and the simulator is exported by its C++ names; the
// loader interface of host/ only by the loader's MSVC names (msvc_exports.def).
#if defined(TVQ_LOADER_BUILD)
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __declspec(dllimport)
#endif
