// What the stand-in still exports while host/ declares it (see
// tests/abi/transitional_declarations.hpp).
#define LOADER_API __declspec(dllexport)
#include "../../tests/abi/transitional_declarations.hpp"

RC::Unreal::FString::~FString() {}
