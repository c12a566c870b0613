#pragma once
// Import/export marker of the loader's DLL. Built with MinGW, nothing of the loader's interface is
// imported by its C++ names: the module reaches the loader through host/msvc_abi, which defines
// these functions and calls the loader's MSVC-decorated exports, and the loader stand-in implements
// them for itself and exports them only by those MSVC names. Built with MSVC against the loader's
// headers, the loader's own markers apply.
#if defined(TVQ_LOADER_BUILD) || defined(TVQ_MSVC_BOUNDARY)
#define RC_UE4SS_API
#else
#define RC_UE4SS_API __declspec(dllimport)
#endif
