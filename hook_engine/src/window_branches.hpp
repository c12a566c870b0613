// Whether a function's own code jumps into the bytes a hook overwrites.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hook_engine {

// True when a direct branch (jmp, jcc, call, loop*, jrcxz, xbegin) decoded in `code` (`size` bytes
// of a function that runs at `code_address`) targets a byte of the window [window_start + 1,
// window_start + window_length): once patched, such a branch would land inside the new jump's
// displacement. The window's first byte is fine: a branch there takes the hook. Decoding is a
// linear sweep; bytes it cannot read (a switch table kept inside the function) are stepped over one
// at a time, and the sweep falls back into step with the code within a few instructions.
bool branches_into_window(const std::uint8_t* code, std::size_t size, std::uintptr_t code_address,
                          std::uintptr_t window_start, std::size_t window_length);

// The same question for the function that holds `target`, found in its image's function table;
// false when no entry describes it (only the patched instructions' own branches are known then).
bool function_branches_into_window(const void* target, std::size_t window_length);

}  // namespace hook_engine
