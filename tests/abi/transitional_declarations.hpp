#pragma once
// What host/ still declares that the pinned revision does not export: FString's destructor (the
// revision's FString frees its array inline through the engine's allocator). Only the stand-in
// exports it; it goes when host/ declares FString as the revision does.
#ifndef LOADER_API
#define LOADER_API __declspec(dllimport)
#endif

namespace RC::Unreal {
class LOADER_API FString {
public:
    ~FString();
};
}  // namespace RC::Unreal
