/*
 * Finds every occurrence of several byte patterns in a buffer in one pass. Each pattern gets a
 * screen: three of its positions holding its rarest byte values. SSE2 compares those three bytes
 * at 16 candidate starts per step, and only starts where all three match get a full memcmp. The
 * tail that the vector loads cannot cover is compared start by start. Each pattern's hits come out
 * in ascending offset order.
 */
#include "tools/game_port/byte_search.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Bytes that x86-64 code is full of (prefixes, common opcodes and ModRM/SIB values, padding and
// small constants): a screen on them passes too many places.
int commonness(uint8_t b) {
    switch (b) {
        case 0x00: case 0xFF: case 0xCC: case 0x48: case 0x8B: case 0x89: case 0x0F: case 0x24:
            // Lower scores mark rarer bytes, which the screen prefers.
            return 3;
        case 0x4C: case 0x85: case 0x84: case 0xC3: case 0xE8: case 0x83: case 0x01: case 0x8D:
        case 0x44: case 0x40: case 0x45: case 0x4D: case 0x49: case 0x74: case 0x75: case 0xC0:
        case 0xC1: case 0x08: case 0x10: case 0x20: case 0x28: case 0x30: case 0x38: case 0x5C:
        case 0x54: case 0x90: case 0x41: case 0xEB: case 0xE9: case 0x33: case 0xC7: case 0x80:
        case 0x50: case 0x58: case 0x02: case 0x04: case 0x18: case 0xF8: case 0x66: case 0x2E:
        case 0x63: case 0xC8: case 0xD8: case 0x8E: case 0x0E:
            return 2;
        default:
            return 1;
    }
}

struct Screen {
    std::array<uint32_t, 3> at;
    __m128i value[3];
};

Screen screen_of(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> order(bytes.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // stable_sort keeps equally rare positions in ascending order, so the same pattern always gets
    // the same screen.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return commonness(bytes[a]) < commonness(bytes[b]); });
    std::vector<uint32_t> chosen;
    // Distinct values first: three equal bytes screen no better than one.
    for (const uint32_t i : order) {
        if (chosen.size() == 3) break;
        if (std::none_of(chosen.begin(), chosen.end(), [&](uint32_t c) { return bytes[c] == bytes[i]; })) chosen.push_back(i);
    }
    // With fewer than three distinct values, repeated values fill the remaining slots in rarity
    // order. For the pattern {0x48, 0x48}, the first pass picks position 0, this pass adds
    // position 1, and the fill below repeats position 0.
    for (const uint32_t i : order) {
        if (chosen.size() == 3) break;
        if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) chosen.push_back(i);
    }
    while (chosen.size() < 3) chosen.push_back(chosen.front());
    Screen screen{};
    for (size_t k = 0; k < 3; ++k) {
        screen.at[k] = chosen[k];
        // Broadcasting the value to all 16 lanes lets one compare test 16 consecutive starts.
        screen.value[k] = _mm_set1_epi8(static_cast<char>(bytes[chosen[k]]));
    }
    return screen;
}

void compare_whole(const uint8_t* data, size_t size, size_t at, size_t pattern, const std::vector<SearchPattern>& patterns,
                   std::vector<std::vector<size_t>>* hits) {
    const std::vector<uint8_t>& bytes = patterns[pattern].bytes;
    // The screen only proposes starts; this bound keeps the whole pattern inside the data before
    // memcmp.
    if (at + bytes.size() <= size && std::memcmp(data + at, bytes.data(), bytes.size()) == 0) {
        (*hits)[pattern].push_back(at);
    }
}

}  // namespace

void find_patterns(const uint8_t* data, size_t size, const std::vector<SearchPattern>& patterns,
                   std::vector<std::vector<size_t>>* hits) {
    hits->assign(patterns.size(), {});
    if (patterns.empty()) return;
    std::vector<Screen> screens;
    size_t longest = 0;
    for (const SearchPattern& pattern : patterns) {
        screens.push_back(screen_of(pattern.bytes));
        longest = std::max(longest, pattern.bytes.size());
    }
    // Blocks whose screening loads stay inside the data; the rest is compared place by place.
    size_t block = 0;
    // A 16-byte load at block + at[k], with block at most lastBlock and at[k] below longest, reads
    // no byte at or past size.
    if (size >= longest + 16) {
        const size_t lastBlock = size - longest - 16;
        std::vector<uint32_t> masks(patterns.size());
        for (; block <= lastBlock; block += 16) {
            const uint8_t* at = data + block;
            __m128i any = _mm_setzero_si128();
            for (size_t p = 0; p < screens.size(); ++p) {
                const Screen& s = screens[p];
                // Lane j of each compare tests the start block + j, because the load begins at
                // block + at[k].
                const __m128i m0 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + s.at[0])), s.value[0]);
                const __m128i m1 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + s.at[1])), s.value[1]);
                const __m128i m2 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + s.at[2])), s.value[2]);
                const __m128i m = _mm_and_si128(_mm_and_si128(m0, m1), m2);
                masks[p] = static_cast<uint32_t>(_mm_movemask_epi8(m));
                any = _mm_or_si128(any, m);
            }
            // One OR across all patterns lets a block with no candidate skip the per-pattern bit
            // loops.
            if (_mm_movemask_epi8(any) == 0) continue;
            for (size_t p = 0; p < screens.size(); ++p) {
                // bits &= bits - 1 clears the lowest set bit, and __builtin_ctz gives its lane. A
                // mask of 0b1010 tries the starts block + 1 and block + 3.
                for (uint32_t bits = masks[p]; bits != 0; bits &= bits - 1) {
                    compare_whole(data, size, block + static_cast<size_t>(__builtin_ctz(bits)), p, patterns, hits);
                }
            }
        }
    }
    // The tail begins where the block loop stopped, so each start is tried once. compare_whole
    // rejects starts too close to the end for a pattern.
    for (; block < size; ++block) {
        for (size_t p = 0; p < patterns.size(); ++p) compare_whole(data, size, block, p, patterns, hits);
    }
}
