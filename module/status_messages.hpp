#pragma once

// The status at load, and again after teardown: nothing is installed and the game is not ready.
inline constexpr const char kWaitingForItemInterfaces[] = "Waiting for native item interfaces.";

// Refusals of the catalog and price configuration that say what was wrong with the call.
inline constexpr const char kConfigurationNeedsGameThread[] = "Native merchant configuration requires the game thread.";
inline constexpr const char kPassExchangeCatalogText[] = "Pass the Exchange catalog as one text.";
inline constexpr const char kPassPriceCatalogText[] = "Pass the merchant price catalog as one text.";

// Refusals off the game thread, where lastMessage may well say that everything is ready.
inline constexpr const char kGradedPurchaseNeedsGameThread[] = "Native graded purchases require the game thread.";
inline constexpr const char kPreviewGradeNeedsGameThread[] = "Shop preview grades must be set on the game thread.";
