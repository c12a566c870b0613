/*
 * Identifies the running game build by hashing fixed ranges of the loaded image with SHA-256. Each
 * hash is compared with the lowercase hex digest listed for that range of each build. A build
 * matches only when every one of its ranges matches, and identification succeeds only when exactly
 * one build in the table matches. The result is then logged and kept in
 * bridgeState.identifiedBuild, which later calls return without hashing again.
 */
#include "game/build_identification.hpp"

#include <cstring>
#include <memory>
#include <new>

#include "game/guarded_memory.hpp"
#include "game/image_base.hpp"
#include "module/bridge_state.hpp"
#include "module/native_log.hpp"

namespace {

constexpr size_t kDigestLength = 64;
constexpr size_t kSha256Size = 32;
// read_guarded copies at most kSmallRangeLimit bytes; pieces stay well inside that.
constexpr size_t kReadPieceSize = 512;
constexpr char kLowerHexDigits[] = "0123456789abcdef";

uint64_t rangesHashed = 0;

bool digest_text_equals(const unsigned char (&hash)[kSha256Size], const char* digest) {
    for (size_t i = 0; i < kSha256Size; ++i) {
        // Upper-case hex in a digest never matches, since only lower-case digits are produced
        // here.
        if (digest[2 * i] != kLowerHexDigits[hash[i] >> 4]) return false;
        if (digest[2 * i + 1] != kLowerHexDigits[hash[i] & 0x0F]) return false;
    }
    return true;
}

bool read_range_in_pieces(uintptr_t start, unsigned char* buffer, size_t size) {
    for (size_t offset = 0; offset < size; offset += kReadPieceSize) {
        // For a size of 1300 the pieces are 512, 512 and 276 bytes.
        const size_t piece = size - offset < kReadPieceSize ? size - offset : kReadPieceSize;
        if (!read_guarded(start + offset, buffer + offset, piece)) return false;
    }
    return true;
}

bool all_ranges_match(uintptr_t imageBase, const GameBuild& build, BCRYPT_ALG_HANDLE algorithm) {
    for (const HashedRange& range : build.ranges) {
        if (!hashed_range_matches(imageBase, range, algorithm)) return false;
    }
    return true;
}

}  // namespace

bool hashed_range_matches(uintptr_t imageBase, const HashedRange& range, BCRYPT_ALG_HANDLE algorithm) {
    if (range.size == 0 || range.size > kMaxHashedRangeSize || range.rva == 0) return false;
    if (range.digest == nullptr || strnlen(range.digest, kDigestLength + 1) != kDigestLength) return false;
    const uintptr_t start = imageBase + range.rva;
    // Refuses a range whose address arithmetic would wrap around.
    if (start < imageBase || start + range.size < start) return false;

    // The buffer is zero-filled, and an allocation failure answers false instead of throwing.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[range.size]());
    if (!buffer) return false;
    if (!read_range_in_pieces(start, buffer.get(), range.size)) return false;

    unsigned char hash[kSha256Size] = {};
    const NTSTATUS status = BCryptHash(algorithm, nullptr, 0, buffer.get(), range.size, hash, sizeof hash);
    if (!BCRYPT_SUCCESS(status)) return false;
    // Counts every range hashed, whether its digest matches or not.
    ++rangesHashed;
    return digest_text_equals(hash, range.digest);
}

const GameBuild* identify_game_build_in(std::span<const GameBuild> table, uintptr_t imageBase) {
    if (bridgeState.identifiedBuild != nullptr) return bridgeState.identifiedBuild;

    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return nullptr;
    const GameBuild* match = nullptr;
    bool ambiguous = false;
    // The loop goes on after a match so that a second matching build makes the result ambiguous
    // instead of picking one.
    for (const GameBuild& build : table) {
        if (!all_ranges_match(imageBase, build, algorithm)) continue;
        if (match != nullptr) ambiguous = true;
        match = &build;
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);

    // A failure is not stored, so a later call hashes again.
    if (match == nullptr || ambiguous) {
        lastMessage = kNoMatchingBuildMessage;
        return nullptr;
    }
    log_line(match->label);
    bridgeState.identifiedBuild = match;
    return match;
}

const GameBuild* identify_game_build() { return identify_game_build_in(known_game_builds(), game_image_base()); }

uint64_t hashed_range_count() { return rangesHashed; }
