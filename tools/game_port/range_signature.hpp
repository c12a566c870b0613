#pragma once
// What the tool knows of one range of a known build: where it was, its normalized code, and what
// each set-aside field pointed at in that build, so that copies of the code can be told apart by
// their references.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/game_port/code_image.hpp"
#include "tools/game_port/normalized_code.hpp"

// Bytes a reference's target is described by: the normalized start of a called function, the
// data a RIP-relative operand reads (or the imported name an import address slot names).
constexpr uint32_t kReferentBytes = 32;

struct RangeSignature {
    uint32_t index = 0;
    uint32_t rva = 0;
    uint32_t size = 0;
    NormalizedCode code;
    std::vector<std::vector<uint8_t>> referents;  // one per field of code.fields, in order
};

struct RangeRequest {
    uint32_t index;
    uint32_t rva;
    uint32_t size;
};

// What field `field` of `code` points at in `image`.
std::vector<uint8_t> referent_of(const CodeImage& image, const SetAsideField& field);

// Whether what a field points at in another build agrees with what was learned.
bool referents_agree(const SetAsideField& field, const std::vector<uint8_t>& learned, const std::vector<uint8_t>& found);

// Learns a range from the executable; "" on success, else why the range cannot be learned.
std::string learn_range(const CodeImage& image, const RangeRequest& request, RangeSignature* signature);
