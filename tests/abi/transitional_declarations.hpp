#pragma once
// Operations host/ still declares that the pinned revision does not export (HasAnyFlags is inline
// there, IsValidObjectForFindXOf file-static, FString's destructor its array's inline one). Only
// the stand-in exports them; they go when host/ follows the pinned revision. Kept apart:
// UObjectGlobals is a class here and a namespace in loader_declarations.hpp.
#ifndef LOADER_API
#define LOADER_API __declspec(dllimport)
#endif

namespace RC::Unreal {
enum EObjectFlags : int { RF_NoFlags = 0 };
class LOADER_API UObject {
public:
    bool HasAnyFlags(EObjectFlags flags) const;
};
class LOADER_API UObjectGlobals {
public:
    static bool IsValidObjectForFindXOf(UObject* object);
};
class LOADER_API FString {
public:
    ~FString();
};
}  // namespace RC::Unreal
