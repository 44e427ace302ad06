#pragma once
#include <cstddef>

// SHA-256 (FIPS 180-4).

constexpr size_t SHA256_BYTES = 32;
constexpr size_t SHA256_HEX_CHARS = 2 * SHA256_BYTES;

// The digest as lower-case hexadecimal digits and a terminating zero byte.
int sha256_hex(const void* data, size_t len, char out[SHA256_HEX_CHARS + 1]);
