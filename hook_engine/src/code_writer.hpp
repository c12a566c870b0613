// Writes bytes into code that may currently be mapped read/execute only.
#pragma once

#include <cstddef>

namespace hook_engine {

// Makes the range writable, copies, restores the previous protection and flushes the instruction
// cache. False when the protection cannot be changed (nothing is written then).
bool write_code(void* destination, const void* bytes, std::size_t count);

}  // namespace hook_engine
