#pragma once
#include <cstddef>

// HMAC-SHA-256 and a constant-time compare from the system's libcrypto, loaded on first use
// (see tls_libs.h for why it is not linked).

constexpr size_t HMAC_SHA256_BYTES = 32;

// The HMAC-SHA-256 of the message under the key into out. Returns 0, or -1 when libcrypto
// cannot be loaded.
int hmac_sha256(const void* key, size_t key_len, const void* msg, size_t msg_len,
                unsigned char out[HMAC_SHA256_BYTES]);
// 1 when the two byte runs are equal; the time depends on len only.
int bytes_equal_ct(const void* a, const void* b, size_t len);
// Fills buf with len bytes of the kernel's random source. Returns 0, or -1 when it fails.
int random_bytes(void* buf, size_t len);
