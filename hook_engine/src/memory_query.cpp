/*
 * Answers address-space questions with VirtualQuery: a region counts as usable only when it is
 * committed, carries one of the wanted protections and is not a guard page.
 */
#include "hook_engine/src/memory_query.hpp"

#include <windows.h>

namespace hook_engine {
namespace {

constexpr DWORD executable_protections =
    PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD readable_protections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                       PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

bool query(const void* address, MEMORY_BASIC_INFORMATION& info) {
    return VirtualQuery(address, &info, sizeof info) == sizeof info;
}

bool is_usable(const MEMORY_BASIC_INFORMATION& info, DWORD protections) {
    return info.State == MEM_COMMIT && (info.Protect & protections) != 0 && (info.Protect & PAGE_GUARD) == 0;
}

}  // namespace

bool is_executable_address(const void* address) {
    MEMORY_BASIC_INFORMATION info;
    return address != nullptr && query(address, info) && is_usable(info, executable_protections);
}

std::size_t readable_bytes_from(const void* address, std::size_t wanted) {
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    std::uintptr_t cursor = start;
    // Walks region by region, each query moving the cursor to the end of the region that holds it,
    // until the wanted bytes are covered or a region is unreadable.
    while (cursor - start < wanted) {
        MEMORY_BASIC_INFORMATION info;
        if (!query(reinterpret_cast<const void*>(cursor), info) || !is_usable(info, readable_protections)) break;
        cursor = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
    }
    const std::uintptr_t readable = cursor - start;
    // The last region may run past the wanted end, so the count is clamped; e.g. wanted 16 inside
    // one readable 4096-byte region gives 16.
    return readable < wanted ? static_cast<std::size_t>(readable) : wanted;
}

}  // namespace hook_engine
