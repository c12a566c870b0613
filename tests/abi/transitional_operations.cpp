// The two operations of transitional_declarations.hpp, used once each.
#include "transitional_declarations.hpp"

bool use_transitional(RC::Unreal::UObject* object) {
    return object->HasAnyFlags(RC::Unreal::RF_NoFlags) && RC::Unreal::UObjectGlobals::IsValidObjectForFindXOf(object);
}
