/*
 * Converts between name text and NameKey through the engine's FName, splitting the key into its
 * low and high 32 bits.
 */
#include "sim/name_keys.hpp"

#include "host/unreal.hpp"

namespace sim {

NameKey name_key(const wchar_t* text) {
    const RC::Unreal::FName name(text, RC::Unreal::FNAME_Add);
    return name_key_of(name);
}

std::wstring name_text(NameKey key) {
    return RC::Unreal::FName(static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32)).ToString();
}

}  // namespace sim
