#pragma once
// Memory a test owns and treats as a game image: a reservation whose first part is committed and
// filled with fixed pseudo-random bytes and whose rest stays reserved (unreadable). Digests of its
// ranges are computed here with the same CNG SHA-256 the module uses.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/game_build.hpp"

namespace identificationtest {

// SHA-256 of bytes as 64 lowercase hexadecimal characters.
std::string sha256_hex(const void* bytes, size_t size);

class TestImage {
public:
    // Reserves reservedSize bytes, commits and fills the first committedSize.
    TestImage(size_t committedSize, size_t reservedSize);
    ~TestImage();
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    bool ok() const { return base_ != nullptr; }
    uintptr_t base() const { return reinterpret_cast<uintptr_t>(base_); }
    unsigned char* bytes() const { return base_; }
    size_t committed_size() const { return committedSize_; }
    // The digest hashed_range_matches would compare with if it did not refuse: the range's bytes,
    // with zeros where the memory is not committed.
    std::string digest_of(uint32_t rva, uint32_t size) const;

private:
    unsigned char* base_ = nullptr;
    size_t committedSize_ = 0;
    size_t reservedSize_ = 0;
};

// A table of builds with labels and digests kept alive for the table's pointers.
class BuildTable {
public:
    // Adds an entry whose ten ranges carry the image's true digests.
    GameBuild& add(const std::string& label, const TestImage& image, const HashedRange (&ranges)[kHashedRangeCount]);
    // Replaces one range's digest text.
    void set_digest(size_t entry, size_t range, const std::string& digest);
    std::vector<GameBuild>& entries() { return entries_; }
    const GameBuild* entry(size_t index) const { return &entries_[index]; }

private:
    std::deque<std::string> texts_;  // a deque never moves what it already holds
    std::vector<GameBuild> entries_;
};

// A label no other test process writes to the shared native.log.
std::string unique_label(const char* stem);

// Lines of the native.log beside the running executable, line ends removed.
std::vector<std::string> native_log_lines();

}  // namespace identificationtest
