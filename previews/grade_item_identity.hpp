#pragma once
// Telling the item the module changed from another object the engine later put at its address.
#include "previews/preview_entries.hpp"

// Records the item's engine header in the entry when the item is a live object now; otherwise
// leaves the header zero (such an item can be found again only through a preview that shows it).
void remember_item_identity(GradePreviewEntry& entry);

// True when the entry's item is still the very object it was: a live object whose engine header
// (class, name, index in the object array, flags, outer) is byte for byte the recorded one.
bool is_same_item_object(const GradePreviewEntry& entry);

// Adds the preview to the entry as the one used last; the one used before moves to the earlier
// previews (newest first, the oldest dropped when full, no address twice).
void note_preview_used(GradePreviewEntry& entry, uint64_t preview);
