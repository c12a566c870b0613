// Questions about the process's address space, answered with VirtualQuery.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hook_engine {

// True when the byte at `address` lies in committed memory that may be executed.
bool is_executable_address(const void* address);

// How many bytes from `address` on (at most `wanted`) can be read without faulting.
std::size_t readable_bytes_from(const void* address, std::size_t wanted);

}  // namespace hook_engine
