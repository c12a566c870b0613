/*
 * Allocates and frees memory the way the MSVC release library does, so blocks made here can be
 * freed or resized by the loader and blocks from the loader can be freed here. Requests under 4096
 * bytes go straight to the process heap. Larger ones get extra room, are aligned up to 32 bytes,
 * and store the raw pointer in the word just below. Frees must pass the allocation's byte count,
 * because that count alone chooses the path.
 */
#include "host/msvc_abi/msvc_heap.hpp"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace msvc_abi {
namespace {

constexpr size_t kBigAllocationThreshold = 4096;
constexpr size_t kBigAllocationAlignment = 32;
// As the MSVC library reserves it: room below the aligned block for the raw pointer, plus slack.
constexpr size_t kBigAllocationOverhead = 2 * sizeof(void*) + kBigAllocationAlignment - 1;

}  // namespace

void* allocate_like_msvc(size_t bytes) {
    HANDLE heap = GetProcessHeap();
    // A zero-byte request takes one byte, so the caller still gets a distinct non-null block.
    if (bytes < kBigAllocationThreshold) return HeapAlloc(heap, 0, bytes == 0 ? 1 : bytes);
    if (bytes > SIZE_MAX - kBigAllocationOverhead) return nullptr;
    void* raw = HeapAlloc(heap, 0, bytes + kBigAllocationOverhead);
    if (raw == nullptr) return nullptr;
    // With raw at 0x1000 and overhead 47, 0x102F rounds down to 0x1020. The aligned block always
    // starts at least 16 bytes above raw, so the stored word stays inside the allocation.
    const auto aligned = (reinterpret_cast<uintptr_t>(raw) + kBigAllocationOverhead) & ~(kBigAllocationAlignment - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

void free_like_msvc(void* block, size_t bytes) {
    if (block == nullptr) return;
    // The size picks the path, so passing a different count than the allocation used frees the
    // wrong address.
    if (bytes >= kBigAllocationThreshold) block = static_cast<void**>(block)[-1];
    HeapFree(GetProcessHeap(), 0, block);
}

bool assign_string(String<wchar_t>& string, std::wstring_view text) {
    release_string(string);
    if (text.size() <= String<wchar_t>::kInlineCapacity) {
        std::memcpy(string.inlineText, text.data(), text.size() * sizeof(wchar_t));
        string.inlineText[text.size()] = L'\0';
        string.size = text.size();
        return true;
    }
    auto* heapText = static_cast<wchar_t*>(allocate_like_msvc((text.size() + 1) * sizeof(wchar_t)));
    if (heapText == nullptr) return false;
    std::memcpy(heapText, text.data(), text.size() * sizeof(wchar_t));
    heapText[text.size()] = L'\0';
    string.heapText = heapText;
    string.size = text.size();
    // Capacity equals size, so release_string later frees (size + 1) wide units, the same count
    // allocated here.
    string.capacity = text.size();
    return true;
}

}  // namespace msvc_abi
