#include "config/name_identity.hpp"

#include <cwchar>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "config/text_rules.hpp"
#include "game/exception_guard.hpp"
#include "host/name_text.hpp"
#include "host/unreal.hpp"

namespace {

// ASCII capitals to small letters, every other unit to itself.
constexpr uint32_t fold_ascii_case(uint32_t unit) { return unit - 'A' < 26u ? unit + ('a' - 'A') : unit; }

// The text the engine spells back for a name. Room for one unit more than an identifier, so that
// a longer text shows by its length alone.
struct SpelledName {
    uint32_t comparisonIndex;
    uint32_t number;
    size_t length;
    wchar_t units[kMaxIdentifierLength + 1];
};

// The engine reads its name table at the index without a bound check, so an index taken from game
// memory (a stale item's template, say) may fault there. Nothing here owns memory across a fault:
// the loader's text is copied and freed before copy_name_text returns.
TVQ_NOINLINE void spell_name(void* context) {
    auto* spelled = static_cast<SpelledName*>(context);
    spelled->length = copy_name_text(RC::Unreal::FName(spelled->comparisonIndex, spelled->number), spelled->units,
                                     std::size(spelled->units));
}

// What name_to_identifier accepts and equal to the identifier but for ASCII letter case, given an
// identifier of identifier units only (wide: the same, widened). A unit that folds to one of those
// is one of those, so the spelling needs no test of its own beyond "None".
bool spells_identifier(const SpelledName& spelled, std::string_view identifier, const wchar_t* wide) {
    if (spelled.length != identifier.size()) return false;
    if (std::wmemcmp(spelled.units, wide, spelled.length) != 0) {
        uint32_t difference = 0;
        for (size_t i = 0; i < identifier.size(); ++i) {
            const auto unit = static_cast<uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(spelled.units[i]));
            difference |= fold_ascii_case(unit) ^ fold_ascii_case(static_cast<unsigned char>(identifier[i]));
        }
        if (difference != 0) return false;
    }
    return std::wstring_view(spelled.units, spelled.length) != L"None";
}

}  // namespace

bool name_to_identifier(uint32_t comparisonIndex, uint32_t number, char* buffer, uint64_t bufferSize) {
    SpelledName spelled{comparisonIndex, number, 0, {}};
    if (!call_guarded(&spell_name, &spelled)) return false;
    if (spelled.length == 0 || spelled.length > kMaxIdentifierLength || spelled.length >= bufferSize) return false;
    for (size_t i = 0; i < spelled.length; ++i) {
        const auto unit = static_cast<uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(spelled.units[i]));
        if (!is_identifier_unit(unit)) return false;
        buffer[i] = static_cast<char>(unit);
    }
    buffer[spelled.length] = '\0';
    return std::wstring_view(spelled.units, spelled.length) != L"None";
}

std::optional<NameKey> resolve_item_name(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > kMaxIdentifierLength) return std::nullopt;
    // Only a spelling of identifier units is ever accepted, so another identifier needs no lookup.
    wchar_t wide[kMaxIdentifierLength + 1];
    bool identifierUnits = true;
    for (size_t i = 0; i < identifier.size(); ++i) {
        const auto unit = static_cast<unsigned char>(identifier[i]);
        identifierUnits &= is_identifier_unit(unit);
        wide[i] = unit;
    }
    if (!identifierUnits) return std::nullopt;
    wide[identifier.size()] = L'\0';

    const RC::Unreal::FName name(wide, RC::Unreal::FNAME_Find);
    SpelledName spelled;
    spelled.comparisonIndex = comparison_index_of(name);
    spelled.number = number_of(name);
    if (!call_guarded(&spell_name, &spelled)) return std::nullopt;
    if (!spells_identifier(spelled, identifier, wide)) return std::nullopt;
    return name_key_of(name);
}
