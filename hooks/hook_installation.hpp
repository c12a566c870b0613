#pragma once
// The two detour groups: each is created and enabled as a whole or not at all.

// Item grant and purchase entry. True when installed (already or now); false with lastMessage set.
bool install_purchase_hooks();

// Sell quote and unit quote. True when installed (already or now); false with lastMessage set.
bool install_sales_hooks();

// Disables and removes every installed detour, then shuts the hook library down.
void remove_installed_hooks();
