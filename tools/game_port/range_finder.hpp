#pragma once
// Finds learned ranges in another build: exact where exactly one place in the code sections has
// the whole normalized range (copies told apart by what their references point at), changed where
// only the function's leading instructions are found, else ambiguous or missing. Never the first
// or the nearest of several.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/game_port/code_image.hpp"
#include "tools/game_port/range_signature.hpp"

enum class Verdict { exact, accepted, changed, ambiguous, missing, undecodable };

struct RangeOutcome {
    Verdict verdict = Verdict::missing;
    uint32_t rva = 0;
    uint32_t size = 0;
    std::string difference;            // changed: the first differing item on both sides
    std::vector<uint32_t> candidates;  // ambiguous: every place that fits equally
    uint32_t undecodableOffset = 0;
};

std::vector<RangeOutcome> find_ranges(const CodeImage& image, const std::vector<RangeSignature>& signatures);
