#pragma once
// SHA-256 of a byte range as 64 lowercase hexadecimal characters, through Windows CNG.
#include <cstddef>
#include <cstdint>
#include <string>

// False when the provider cannot be opened or the hash fails.
bool sha256_text(const uint8_t* bytes, size_t size, std::string* digest);
