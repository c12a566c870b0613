#include "previews/preview_restore.hpp"

#include "module/bridge_state.hpp"

// Nothing writes previews yet, so the registries are always empty here; restoring them is
// emptying them. Writing values back arrives with the preview operations that fill them.
uint64_t restore_shop_previews() {
    bridgeState.pricePreviews.clear();
    bridgeState.gradePreviews.clear();
    return 0;
}
