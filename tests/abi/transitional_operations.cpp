// The operations of transitional_declarations.hpp, used once each.
#include "transitional_declarations.hpp"

void destroy_text(RC::Unreal::FString* text) { text->RC::Unreal::FString::~FString(); }
