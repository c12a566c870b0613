#pragma once
// Import/export marker of the loader's DLL. The loader stand-in defines TVQ_LOADER_BUILD while
// it is built; everything else imports, as a mod does from the real loader.
#if defined(TVQ_LOADER_BUILD)
#define RC_UE4SS_API __declspec(dllexport)
#else
#define RC_UE4SS_API __declspec(dllimport)
#endif
