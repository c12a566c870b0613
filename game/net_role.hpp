#pragma once
// The engine's network roles (ENetRole), as a byte in actors. The loader does not declare them.
#include <cstdint>

enum ENetRole : uint8_t {
    ROLE_None = 0,
    ROLE_SimulatedProxy = 1,
    ROLE_AutonomousProxy = 2,
    ROLE_Authority = 3,
};
