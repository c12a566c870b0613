/*
 * Locates loaded images in memory by asking the loader which module holds an address and reading
 * its size from the PE headers, and pins this module so its code stays mapped.
 */
#include "module/module_image.hpp"

#include <windows.h>

CodeRange image_holding(const void* address) {
    HMODULE image = nullptr;
    // No reference is taken, so nothing has to be released; an address no image holds yields the
    // empty range.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &image)) {
        return {};
    }
    // The loader mapped these headers and checked them; SizeOfImage spans every section.
    const auto base = reinterpret_cast<uintptr_t>(image);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return {base, base + nt->OptionalHeader.SizeOfImage};
}

CodeRange module_image() { return image_holding(reinterpret_cast<const void*>(&module_image)); }

void keep_module_loaded() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&keep_module_loaded), &self);
}
