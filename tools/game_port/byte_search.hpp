#pragma once
// Finds every place where any of several byte strings occurs, in one pass over the bytes: each
// string is screened 16 places at a time by three of its rarer bytes, and only places that pass
// are compared whole.
#include <cstddef>
#include <cstdint>
#include <vector>

struct SearchPattern {
    std::vector<uint8_t> bytes;  // 1 to 64 bytes
};

// hits[p] receives the offsets in [0, size) where pattern p begins, in ascending order.
void find_patterns(const uint8_t* data, size_t size, const std::vector<SearchPattern>& patterns,
                   std::vector<std::vector<size_t>>* hits);
