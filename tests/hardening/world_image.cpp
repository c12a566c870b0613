/*
 * Snapshots the bytes of a list of world blocks and compares two snapshots, allowing only the
 * changes that the module's registry in bridgeState explains. take_image copies the blocks in list
 * order, so an image's entries index the same way as the block list. set_guard_bits and
 * lift_guard_bits switch PAGE_GUARD around those reads and around restores. unexplained_changes
 * walks two images byte by byte and reports each difference that no price or grade preview entry
 * matches, while changed_byte_count counts every difference.
 */
#include "tests/hardening/world_image.hpp"

#include <cstdio>
#include <cstring>
#include <functional>

#include "module/bridge_state.hpp"
#include "previews/shop_preview.hpp"

namespace testsupport {

namespace {

// Formats one problem line, such as "changed byte at 0x1000: 5 -> 6", into a 160-byte buffer;
// snprintf truncates a longer text instead of overrunning the buffer.
std::string describe(const char* what, uint64_t address, int64_t before, int64_t after) {
    char line[160];
    std::snprintf(line, sizeof line, "%s at 0x%llx: %lld -> %lld", what, static_cast<unsigned long long>(address),
                  static_cast<long long>(before), static_cast<long long>(after));
    return line;
}

// memcpy reads a possibly unaligned value out of a byte image. offset plus sizeof(T) must lie
// within bytes.
template <class T>
T value_at(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// A price change counts as explained only when a single entry for this preview both saved the old
// price and shows the new one.
bool price_accounted(uint64_t preview, int32_t before, int32_t after) {
    for (const PricePreviewEntry& entry : bridgeState.pricePreviews) {
        if (entry.guiData == preview && entry.savedPrice == before && entry.shownPrice == after) return true;
    }
    return false;
}

bool grade_accounted(uint64_t item, uint8_t before, uint8_t after) {
    for (const GradePreviewEntry& entry : bridgeState.gradePreviews) {
        if (entry.item == item && entry.savedGrade == before && entry.shownGrade == after) return true;
    }
    return false;
}

}  // namespace

WorldImage take_image(const std::vector<WorldBlock>& blocks) {
    WorldImage image;
    image.reserve(blocks.size());
    for (const WorldBlock& block : blocks) {
        void* at = reinterpret_cast<void*>(block.address);
        DWORD old = 0;
        // Only blocks that are not PAGE_READWRITE are switched to PAGE_READONLY for the copy.
        // Afterwards each is set back to the protection that VirtualProtect reported as old.
        const bool opened = block.protect != PAGE_READWRITE;
        if (opened) VirtualProtect(at, block.size, PAGE_READONLY, &old);
        image.emplace_back(static_cast<const uint8_t*>(at), static_cast<const uint8_t*>(at) + block.size);
        DWORD opening = 0;
        if (opened) VirtualProtect(at, block.size, old, &opening);
    }
    return image;
}

void set_guard_bits(const std::vector<WorldBlock>& blocks, const std::function<bool(uint64_t)>& skip) {
    for (const WorldBlock& block : blocks) {
        DWORD old = 0;
        // Reapplies the block's full recorded protection, guard bit included. Blocks without
        // PAGE_GUARD, and blocks that skip names, are left as they are.
        if ((block.protect & PAGE_GUARD) && !skip(block.address)) {
            VirtualProtect(reinterpret_cast<void*>(block.address), block.size, block.protect, &old);
        }
    }
}

void lift_guard_bits(const std::vector<WorldBlock>& blocks) {
    for (const WorldBlock& block : blocks) {
        DWORD old = 0;
        if (block.protect & PAGE_GUARD) {
            // Keeps the rest of the block's protection and clears only the guard bit.
            VirtualProtect(reinterpret_cast<void*>(block.address), block.size, block.protect & ~PAGE_GUARD, &old);
        }
    }
}

std::vector<std::string> unexplained_changes(const std::vector<WorldBlock>& blocks, const WorldImage& before,
                                             const WorldImage& after) {
    std::vector<std::string> problems;
    // before and after must each hold one image per block, in block order, as take_image produces
    // them.
    for (size_t b = 0; b < blocks.size(); ++b) {
        const WorldBlock& block = blocks[b];
        const std::vector<uint8_t>& was = before[b];
        const std::vector<uint8_t>& is = after[b];
        bool priceChecked = false;
        for (size_t offset = 0; offset < block.size; ++offset) {
            if (was[offset] == is[offset]) continue;
            // The four bytes of a preview's int32 price are judged together. The first differing
            // byte compares the whole old and new price, and priceChecked skips the remaining
            // bytes.
            const bool inPrice = offset >= kPreviewPriceOffset && offset < kPreviewPriceOffset + 4;
            if (block.role == BlockRole::Preview && inPrice) {
                if (priceChecked) continue;
                priceChecked = true;
                const auto oldPrice = value_at<int32_t>(was, kPreviewPriceOffset);
                const auto newPrice = value_at<int32_t>(is, kPreviewPriceOffset);
                if (!price_accounted(block.address, oldPrice, newPrice)) {
                    problems.push_back(describe("unrecorded price", block.address, oldPrice, newPrice));
                }
            } else if (block.role == BlockRole::Item && offset == kItemGradeOffset) {
                // A grade above kHighestGrade is reported even when a registry entry records it.
                if (is[offset] > kHighestGrade || !grade_accounted(block.address, was[offset], is[offset])) {
                    problems.push_back(describe("unrecorded grade", block.address, was[offset], is[offset]));
                }
            } else {
                // Every other differing byte is reported on its own at its own address, so one
                // unexpected change can produce many lines.
                problems.push_back(describe("changed byte", block.address + offset, was[offset], is[offset]));
            }
        }
    }
    return problems;
}

size_t changed_byte_count(const WorldImage& before, const WorldImage& after) {
    size_t count = 0;
    for (size_t b = 0; b < before.size(); ++b) {
        // Assumes that after has the same number of blocks as before, with the same sizes.
        for (size_t i = 0; i < before[b].size(); ++i) count += before[b][i] != after[b][i];
    }
    return count;
}

}  // namespace testsupport
