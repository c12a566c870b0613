#include "hook_engine/src/enclosing_function.hpp"

#include <windows.h>

#include "hook_engine/src/memory_query.hpp"

namespace hook_engine {
namespace {

// Compilers chain a fragment to its function directly; a few links cover every real case and stop
// a cycle in a damaged table.
constexpr int max_chain_links = 32;
constexpr BYTE unwind_flag_chain_info = 0x04;  // UNW_FLAG_CHAININFO
constexpr DWORD indirect_entry_flag = 0x1;     // UnwindData names another RUNTIME_FUNCTION

// The image's extent from its own headers, so that every RVA read below can be checked.
bool image_size(std::uintptr_t image_base, std::uint32_t& size) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image_base);
    if (readable_bytes_from(dos, sizeof *dos) < sizeof *dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    if (dos->e_lfanew <= 0 || dos->e_lfanew > 0x10000000) return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image_base + static_cast<std::uint32_t>(dos->e_lfanew));
    if (readable_bytes_from(nt, sizeof *nt) < sizeof *nt || nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        return false;
    }
    size = nt->OptionalHeader.SizeOfImage;
    return true;
}

// The readable image bytes [rva, rva + length), or null.
const BYTE* image_bytes(std::uintptr_t image_base, std::uint32_t image_size, std::uint64_t rva, std::uint64_t length) {
    if (rva > image_size || length > image_size - rva) return nullptr;
    const auto* at = reinterpret_cast<const BYTE*>(image_base + rva);
    return readable_bytes_from(at, static_cast<std::size_t>(length)) == length ? at : nullptr;
}

// The entry a chained entry continues, or `entry` itself when it is a primary one; null when the
// unwind data lies outside the image.
const RUNTIME_FUNCTION* primary_of(std::uintptr_t image_base, std::uint32_t size, const RUNTIME_FUNCTION* entry) {
    for (int link = 0; link < max_chain_links; ++link) {
        if ((entry->UnwindData & indirect_entry_flag) != 0) {
            entry = reinterpret_cast<const RUNTIME_FUNCTION*>(
                image_bytes(image_base, size, entry->UnwindData & ~indirect_entry_flag, sizeof(RUNTIME_FUNCTION)));
            if (entry == nullptr) return nullptr;
            continue;
        }
        const BYTE* unwind = image_bytes(image_base, size, entry->UnwindData, 4);
        if (unwind == nullptr) return nullptr;
        if (((unwind[0] >> 3) & unwind_flag_chain_info) == 0) return entry;
        // The chained entry follows the unwind codes, whose count is rounded up to even.
        const std::uint64_t code_slots = (static_cast<std::uint64_t>(unwind[2]) + 1) & ~1ull;
        entry = reinterpret_cast<const RUNTIME_FUNCTION*>(image_bytes(
            image_base, size, static_cast<std::uint64_t>(entry->UnwindData) + 4 + code_slots * 2, sizeof(RUNTIME_FUNCTION)));
        if (entry == nullptr) return nullptr;
    }
    return nullptr;
}

}  // namespace

FunctionExtent enclosing_function(const void* address) {
    DWORD64 image_base = 0;
    const RUNTIME_FUNCTION* entry =
        RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(address), &image_base, nullptr);
    if (entry == nullptr || image_base == 0) return {};
    std::uint32_t size = 0;
    if (!image_size(static_cast<std::uintptr_t>(image_base), size)) return {};
    entry = primary_of(static_cast<std::uintptr_t>(image_base), size, entry);
    if (entry == nullptr || entry->EndAddress <= entry->BeginAddress) return {};
    const BYTE* start = image_bytes(static_cast<std::uintptr_t>(image_base), size, entry->BeginAddress,
                                    entry->EndAddress - entry->BeginAddress);
    if (start == nullptr) return {};
    return FunctionExtent{start, entry->EndAddress - entry->BeginAddress};
}

}  // namespace hook_engine
