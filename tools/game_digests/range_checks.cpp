/*
 * Decides whether a range's file bytes can equal the game's code in memory, and returns the first
 * reason they cannot as the tail of an error line. The checks run in order: the file must hold the
 * bytes, and their section must be executable and not writable. The section's bytes must not look
 * nearly random, and no base relocation may touch the range.
 */
#include "tools/game_digests/range_checks.hpp"

#include <windows.h>

#include <array>
#include <cmath>
#include <cstdio>

namespace {

std::string in_section(const PeSection& section) { return " lies in section " + section.name; }

bool looks_packed(const PeImage& image, const PeSection& section, double* entropy) {
    // Sections under 4096 bytes are never judged, because so small a sample says little about the
    // byte distribution.
    if (section.dataSize < kSmallestJudgedSection) return false;
    *entropy = byte_entropy(image.bytes.data() + section.fileOffset, section.dataSize);
    return *entropy >= kPackedEntropy;
}

}  // namespace

double byte_entropy(const uint8_t* bytes, size_t size) {
    // Empty input gives 0 rather than a division by zero. For example, 256 distinct bytes seen
    // once each give 8 bits, and a single repeated byte gives 0.
    if (size == 0) return 0.0;
    std::array<size_t, 256> counts{};
    for (size_t i = 0; i < size; ++i) ++counts[bytes[i]];
    double entropy = 0.0;
    for (const size_t count : counts) {
        if (count == 0) continue;
        const double share = static_cast<double>(count) / static_cast<double>(size);
        entropy -= share * std::log2(share);
    }
    return entropy;
}

std::string range_source_problem(const PeImage& image, uint32_t rva, uint32_t size) {
    uint32_t offset = 0;
    const PeSection* section = section_holding(image, rva, size);
    // When the file does not hold the whole range, the memory extent tells three cases apart: no
    // section at all, a section with no raw data, or a section whose file part ends before the
    // range does.
    if (!file_offset_of_range(image, rva, size, &offset)) {
        if (section == nullptr) return " lies outside the data of the image's sections";
        if (section->rawSize == 0) {
            return in_section(*section) + ", whose code the file does not hold (raw size 0): the executable looks packed";
        }
        return in_section(*section) + " past the part the file holds: the executable looks packed";
    }
    if (section == nullptr) return " lies outside the data of the image's sections";
    if ((section->characteristics & IMAGE_SCN_MEM_EXECUTE) == 0) {
        return in_section(*section) + ", which is not executable code";
    }
    if ((section->characteristics & IMAGE_SCN_MEM_WRITE) != 0) {
        return in_section(*section) + ", which is writable code: the executable looks packed or encrypted";
    }
    double entropy = 0.0;
    // Entropy is measured over the whole section's file data, not just the range.
    if (looks_packed(image, *section, &entropy)) {
        char text[96];
        std::snprintf(text, sizeof text, " (%.2f bits per byte): the executable looks packed or encrypted", entropy);
        return in_section(*section) + ", whose bytes are nearly random" + text;
    }
    // Even one relocation entry touching the range refuses it.
    if (range_has_base_relocations(image, rva, size)) {
        return " holds base relocations: its bytes change when the game is loaded away from its preferred base, so "
               "its digest could not match";
    }
    return {};
}
