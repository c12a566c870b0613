#include "config/name_identity.hpp"

#include <array>
#include <string>
#include <type_traits>

#include "config/text_rules.hpp"
#include "game/exception_guard.hpp"
#include "host/unreal.hpp"

namespace {

// Every byte to itself, but ASCII capitals to small letters.
constexpr auto kFoldedBytes = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return table;
}();

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference |= kFoldedBytes[static_cast<unsigned char>(a[i])] ^ kFoldedBytes[static_cast<unsigned char>(b[i])];
    }
    return difference == 0;
}

struct NameConversion {
    uint32_t comparisonIndex;
    uint32_t number;
    std::wstring* text;
};

// The engine reads its name table at the index without a bound check, so an index taken from game
// memory (a stale item's template, say) may fault there. Nothing here owns memory until ToString
// has returned.
TVQ_NOINLINE void convert_name(void* context) {
    auto* conversion = static_cast<NameConversion*>(context);
    *conversion->text = RC::Unreal::FName(conversion->comparisonIndex, conversion->number).ToString();
}

}  // namespace

bool name_to_identifier(uint32_t comparisonIndex, uint32_t number, char* buffer, uint64_t bufferSize) {
    std::wstring text;
    NameConversion conversion{comparisonIndex, number, &text};
    if (!call_guarded(&convert_name, &conversion)) return false;
    if (text.empty() || text.size() >= bufferSize) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
        if (!is_identifier_unit(unit)) return false;
        buffer[i] = static_cast<char>(unit);
    }
    buffer[text.size()] = '\0';
    return text != L"None";
}

std::optional<NameKey> resolve_item_name(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > kMaxIdentifierLength) return std::nullopt;
    wchar_t wide[kMaxIdentifierLength + 1];
    for (size_t i = 0; i < identifier.size(); ++i) wide[i] = static_cast<unsigned char>(identifier[i]);
    wide[identifier.size()] = L'\0';

    const RC::Unreal::FName name(wide, RC::Unreal::FNAME_Find);
    char spelled[kIdentifierBufferSize];
    if (!name_to_identifier(comparison_index_of(name), number_of(name), spelled, sizeof spelled)) {
        return std::nullopt;
    }
    if (!equal_ignoring_ascii_case(spelled, identifier)) return std::nullopt;
    return name_key_of(name);
}
