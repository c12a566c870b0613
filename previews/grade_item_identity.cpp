/*
 * Records and compares a grade-preview item's raw engine header, so a later restore can tell
 * whether the address still holds the same live object. It also keeps each entry's list of the
 * previews the item was changed through.
 */
#include "previews/grade_item_identity.hpp"

#include <cstring>

#include "game/guarded_memory.hpp"
#include "game/object_liveness.hpp"

namespace {

constexpr size_t kHeaderClassOffset = 0x10;

using Header = std::array<uint8_t, kObjectHeaderSize>;

bool read_live_header(uint64_t item, Header& header) {
    // Unaligned or unreadable addresses fail before anything is copied; the class pointer is then
    // taken from the copy.
    if (!is_pointer_aligned(item) || !read_guarded(static_cast<uintptr_t>(item), header.data(), header.size())) {
        return false;
    }
    uint64_t objectClass = 0;
    std::memcpy(&objectClass, header.data() + kHeaderClassOffset, sizeof objectClass);
    if (objectClass == 0 || !is_pointer_aligned(objectClass) ||
        !is_object_header_readable(static_cast<uintptr_t>(objectClass))) {
        return false;
    }
    return is_live_object(reinterpret_cast<RC::Unreal::UObject*>(item),
                          reinterpret_cast<RC::Unreal::UClass*>(objectClass));
}

}  // namespace

void remember_item_identity(GradePreviewEntry& entry) {
    Header header{};
    if (read_live_header(entry.item, header)) entry.itemHeader = header;
}

bool is_same_item_object(const GradePreviewEntry& entry) {
    // An all-zero header means the item was not live when first changed, so there is nothing to
    // compare against.
    if (entry.itemHeader == Header{}) return false;
    Header header{};
    return read_live_header(entry.item, header) && header == entry.itemHeader;
}

void note_preview_used(GradePreviewEntry& entry, uint64_t preview) {
    if (entry.guiData == preview) return;
    const uint64_t previous = entry.guiData;
    // Rebuilt in order: the former last preview first, then the earlier ones that are neither it
    // nor the new preview, cut at seven.
    std::array<uint64_t, kEarlierPreviewLimit> updated{};
    size_t count = 0;
    if (previous != 0) updated[count++] = previous;
    for (const uint64_t earlier : entry.earlierPreviews) {
        if (earlier == 0 || earlier == preview || earlier == previous) continue;
        if (count < updated.size()) updated[count++] = earlier;
    }
    entry.earlierPreviews = updated;
    entry.guiData = preview;
}
