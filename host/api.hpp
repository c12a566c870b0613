#pragma once
// Import/export markers of the loader's DLL, one per library that UE4SS.dll is linked from, as its
// headers name them: the mod base class (RC_UE4SS_API), the Lua wrapper (RC_LMS_API) and the
// Unreal object model (RC_UE_API). Built with MinGW, nothing of the loader's interface is imported
// or exported by its C++ names: the module reaches the loader through host/msvc_abi, which defines
// these functions and calls the loader's MSVC-decorated exports, and the loader stand-in
// (TVQ_LOADER_BUILD) implements them for itself and exports them only by those MSVC names. Built
// with MSVC against the loader's own headers, the loader's markers apply.
#if defined(TVQ_LOADER_BUILD) || defined(TVQ_MSVC_BOUNDARY)
#define RC_UE4SS_API
#define RC_LMS_API
#define RC_UE_API
#else
#define RC_UE4SS_API __declspec(dllimport)
#define RC_LMS_API __declspec(dllimport)
#define RC_UE_API __declspec(dllimport)
#endif
