// The operations the stand-in still exports while host/ declares them (see
// tests/abi/transitional_declarations.hpp).
#define LOADER_API __declspec(dllexport)
#include "../../tests/abi/transitional_declarations.hpp"

namespace RC::Unreal {
bool UObject::HasAnyFlags(EObjectFlags) const { return false; }
bool UObjectGlobals::IsValidObjectForFindXOf(UObject*) { return false; }
FString::~FString() {}
}  // namespace RC::Unreal
