/*
 * Redirects one named import of a loaded 64-bit module by rewriting its slot in the import address
 * table, returning the address the slot held before. replace_import walks the import descriptors
 * to the named library, then matches the function by name through the original thunk list, whose
 * entries line up by index with the bound slots. swap_slot makes only that one slot writable while
 * it is written.
 */
#include "tests/purchase/import_patch.hpp"

#include <cstring>

namespace purchasetest {
namespace {

template <class T>
T* at(HMODULE module, DWORD rva) {
    // An HMODULE is the image base, so any relative virtual address from the headers becomes a
    // pointer by adding it to the base.
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(module) + rva);
}

void* swap_slot(ULONGLONG* slot, void* replacement) {
    DWORD protection = 0;
    // The slot can sit in read-only memory; if its protection cannot be changed, null is returned,
    // which the caller cannot tell apart from a missing import.
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return nullptr;
    void* previous = reinterpret_cast<void*>(*slot);
    *slot = reinterpret_cast<ULONGLONG>(replacement);
    // Puts the old protection back; its result is not checked.
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return previous;
}

}  // namespace

void* replace_import(HMODULE module, const char* library, const char* function, void* replacement) {
    if (module == nullptr) return nullptr;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    // Reads the headers as 64-bit ones whatever the image's machine type.
    const auto* nt = at<const IMAGE_NT_HEADERS64>(module, static_cast<DWORD>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    // The descriptor list ends at an entry whose Name is 0.
    for (auto* entry = at<const IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress); entry->Name != 0; ++entry) {
        if (_stricmp(at<const char>(module, entry->Name), library) != 0) continue;
        // OriginalFirstThunk keeps the import names after loading, while FirstThunk holds the
        // resolved addresses at the same index.
        const auto* names = at<const IMAGE_THUNK_DATA64>(module, entry->OriginalFirstThunk);
        auto* slots = at<IMAGE_THUNK_DATA64>(module, entry->FirstThunk);
        for (size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
            // Imports by ordinal carry no name to compare, so they are skipped.
            if (IMAGE_SNAP_BY_ORDINAL64(names[i].u1.Ordinal)) continue;
            const auto* byName = at<const IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names[i].u1.AddressOfData));
            // The function name is compared with letter case, unlike the library name.
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                return swap_slot(&slots[i].u1.Function, replacement);
            }
        }
    }
    return nullptr;
}

}  // namespace purchasetest
