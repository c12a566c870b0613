/*
 * Hashes a byte range in one BCryptHash call with the CNG SHA-256 provider. The 32-byte result is
 * written as 64 lowercase hexadecimal characters, high nibble first.
 */
#include "tools/game_digests/sha256_text.hpp"

#include <windows.h>

#include <bcrypt.h>

bool sha256_text(const uint8_t* bytes, size_t size, std::string* digest) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
    unsigned char hash[32] = {};
    const NTSTATUS status = BCryptHash(algorithm, nullptr, 0, const_cast<PUCHAR>(bytes), static_cast<ULONG>(size), hash,
                                       sizeof hash);
    // The provider is closed before the status is checked, so it is released whether or not
    // hashing succeeded.
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!BCRYPT_SUCCESS(status)) return false;
    digest->clear();
    for (unsigned char byte : hash) {
        digest->push_back(kHexDigits[byte >> 4]);
        digest->push_back(kHexDigits[byte & 0x0F]);
    }
    return true;
}
