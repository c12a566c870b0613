#pragma once
// The simulated game's native functions linked into this test, presented to the module as an
// identified build whose ranges point at them, plus the reflection the installers verify.
#include "game/game_build.hpp"
#include "module/bridge_state.hpp"
#include "tests/support/game_world.hpp"

namespace testsupport {

class HookWorld : public GameWorld {
public:
    HookWorld();
    ~HookWorld();

    // Address of the simulated game's function in range role `range`.
    void* function(size_t range) const;
    // The detours' targets are patched with a jump.
    bool patched(size_t range) const;

    GameBuild build{};
};

}  // namespace testsupport
