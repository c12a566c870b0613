// The operations of transitional_declarations.hpp, used once each.
#include "transitional_declarations.hpp"

void destroy_text(RC::Unreal::FString* text) { text->RC::Unreal::FString::~FString(); }

bool use_transitional(RC::Unreal::UObject* object) {
    return object->HasAnyFlags(RC::Unreal::RF_NoFlags) && RC::Unreal::UObjectGlobals::IsValidObjectForFindXOf(object);
}
