#pragma once
#include <cstddef>

// SHA-1 (FIPS 180-4). Broken for signatures; here only for protocol keys that are defined
// with it.

constexpr size_t SHA1_BYTES = 20;

// The digest of len bytes into out.
void sha1_digest(const void* data, size_t len, unsigned char out[SHA1_BYTES]);
