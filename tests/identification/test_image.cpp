/*
 * Shared helpers for the identification tests: a SHA-256 hex digest through CNG, a TestImage that
 * reserves memory and fills its committed part with the same pseudo-random bytes on every run, and
 * a BuildTable whose GameBuild entries point into strings it keeps in a deque. It also makes
 * labels distinct across processes and splits native.log into lines. Digests for a BuildTable
 * entry are read from a TestImage, so the image must be constructed, and ok(), before add is
 * called.
 */
#include "tests/identification/test_image.hpp"

#include <bcrypt.h>

#include <atomic>
#include <cstring>

#include "tests/support/test_paths.hpp"

namespace identificationtest {

// Opens and closes a provider on each call. If either the open or the hash fails it returns an
// empty string, which never equals a 64-character digest.
std::string sha256_hex(const void* bytes, size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    unsigned char hash[32] = {};
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return {};
    const NTSTATUS status = BCryptHash(algorithm, nullptr, 0, static_cast<PUCHAR>(const_cast<void*>(bytes)),
                                       static_cast<ULONG>(size), hash, sizeof hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (status < 0) return {};
    std::string text;
    for (unsigned char byte : hash) {
        // High nibble first, then low: the byte 0xA7 becomes "a7".
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 15]);
    }
    return text;
}

TestImage::TestImage(size_t committedSize, size_t reservedSize)
    : committedSize_(committedSize), reservedSize_(reservedSize) {
    // Low addresses first, so a test can also reach the memory through an rva that wraps past
    // the top of the address space; any address will do for the rest.
    for (uintptr_t hint = 0x30000000; hint < 0xC0000000 && base_ == nullptr; hint += 0x10000000) {
        // Hints are tried from 0x30000000 in steps of 0x10000000 up to 0xB0000000, seven tries,
        // stopping at the first reservation that succeeds.
        base_ = static_cast<unsigned char*>(VirtualAlloc(reinterpret_cast<void*>(hint), reservedSize, MEM_RESERVE,
                                                         PAGE_NOACCESS));
    }
    // If no hinted address is free, the system picks the address.
    if (base_ == nullptr) base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, reservedSize, MEM_RESERVE, PAGE_NOACCESS));
    if (base_ == nullptr) return;
    // If the commit fails, the whole reservation is released and ok() reports false.
    if (VirtualAlloc(base_, committedSize, MEM_COMMIT, PAGE_EXECUTE_READWRITE) == nullptr) {
        VirtualFree(base_, 0, MEM_RELEASE);
        base_ = nullptr;
        return;
    }
    // A linear congruential generator with a fixed seed, so every run fills the same bytes. Only
    // the top byte of each state is stored.
    uint32_t state = 0x2545F491u;
    for (size_t i = 0; i < committedSize; ++i) {
        state = state * 1664525u + 1013904223u;
        base_[i] = static_cast<unsigned char>(state >> 24);
    }
}

TestImage::~TestImage() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
}

// Bytes at or beyond committedSize_ count as zero. rva + i is computed in size_t, so it is
// compared against the committed size without 32-bit wraparound.
std::string TestImage::digest_of(uint32_t rva, uint32_t size) const {
    std::vector<unsigned char> copy(size, 0);
    for (size_t i = 0; i < size; ++i) {
        if (rva + i < committedSize_) copy[i] = base_[rva + i];
    }
    return sha256_hex(copy.data(), copy.size());
}

// The label and each digest are pushed into texts_, and the GameBuild keeps only their c_str
// pointers, which stay valid because a deque does not move its elements. The returned reference
// points into entries_, a vector, so a later add can invalidate it.
GameBuild& BuildTable::add(const std::string& label, const TestImage& image,
                           const HashedRange (&ranges)[kHashedRangeCount]) {
    GameBuild build{};
    build.label = texts_.emplace_back(label).c_str();
    for (size_t i = 0; i < kHashedRangeCount; ++i) {
        build.ranges[i] = ranges[i];
        build.ranges[i].digest = texts_.emplace_back(image.digest_of(ranges[i].rva, ranges[i].size)).c_str();
    }
    return entries_.emplace_back(build);
}

// The old digest text stays in texts_; only the entry's pointer changes.
void BuildTable::set_digest(size_t entry, size_t range, const std::string& digest) {
    entries_[entry].ranges[range].digest = texts_.emplace_back(digest).c_str();
}

// Builds the label as stem-pid-counter-ticks. The atomic counter keeps labels distinct within one
// process, and the process id keeps them distinct across processes.
std::string unique_label(const char* stem) {
    static std::atomic<unsigned> counter{0};
    return std::string(stem) + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) + "-" +
           std::to_string(GetTickCount64());
}

std::vector<std::string> native_log_lines() {
    const std::string text = testsupport::read_file_bytes(testsupport::executable_directory() + L"\\native.log");
    std::vector<std::string> lines;
    size_t start = 0;
    // A final newline produces no empty last line, because start then equals the text's size and
    // the loop ends.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // A trailing carriage return is removed, so CRLF and LF files give the same lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace identificationtest
