#pragma once
// Byte images of the world's memory, and the test of what may differ between two of them: a
// preview's shown price or an item's grade, each only where the module's registry holds an entry
// that saved the value it replaced and shows the value there now.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/hardening/hardening_world.hpp"

namespace testsupport {

using WorldImage = std::vector<std::vector<uint8_t>>;

// Reads every block, opening unreadable pages for the moment and closing them as they were.
WorldImage take_image(const std::vector<WorldBlock>& blocks);

// A read of a guard page, even one a guard catches, takes the guard bit off the page, and the
// page is then plain memory to everyone, the module included. Puts the bit back on every guarded
// block that `skip` does not name.
void set_guard_bits(const std::vector<WorldBlock>& blocks, const std::function<bool(uint64_t)>& skip);

// Takes the guard bit off every block that has one, so that a restore can reach all of them.
void lift_guard_bits(const std::vector<WorldBlock>& blocks);

// One line per difference that no registry entry accounts for; empty when the module changed only
// what it may.
std::vector<std::string> unexplained_changes(const std::vector<WorldBlock>& blocks, const WorldImage& before,
                                             const WorldImage& after);

// Every byte that differs, whatever explains it.
size_t changed_byte_count(const WorldImage& before, const WorldImage& after);

}  // namespace testsupport
