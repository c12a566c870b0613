#pragma once

inline constexpr const char kWaitingForItemInterfaces[] = "Waiting for native item interfaces.";
