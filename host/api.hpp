#pragma once
// Import/export markers of the loader's DLL, one per library that UE4SS.dll is linked from, as its
// headers name them: the mod base class (RC_UE4SS_API), the Lua wrapper (RC_LMS_API) and the
// Unreal object model (RC_UE_API). The loader stand-in defines TVQ_LOADER_BUILD while it is built;
// everything else imports, as a mod does from the real loader.
#if defined(TVQ_LOADER_BUILD)
#define RC_UE4SS_API __declspec(dllexport)
#define RC_LMS_API __declspec(dllexport)
#define RC_UE_API __declspec(dllexport)
#else
#define RC_UE4SS_API __declspec(dllimport)
#define RC_LMS_API __declspec(dllimport)
#define RC_UE_API __declspec(dllimport)
#endif
