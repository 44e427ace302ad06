/*
 * Hashes in one call to OpenSSL's EVP_Digest; the hexadecimal form is spelled out from the binary
 * one, and both return 0 or -1.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

int sha256_digest(const void* data, size_t len, unsigned char out[SHA256_BYTES]) {
  unsigned int n = 0;
  if (EVP_Digest(data, len, out, &n, EVP_sha256(), nullptr) != 1 || n != SHA256_BYTES) return -1;
  return 0;
}

int sha256_hex(const void* data, size_t len, char out[SHA256_HEX_CHARS + 1]) {
  static const char digits[] = "0123456789abcdef";
  unsigned char md[SHA256_BYTES];
  // Returns before out is touched, so after -1 it holds no terminated string.
  if (sha256_digest(data, len, md) != 0) return -1;
  for (size_t i = 0; i < SHA256_BYTES; ++i) {
    // High half first: a byte 0x3f at i = 1 puts '3' in out[2] and 'f' in out[3].
    out[2 * i] = digits[md[i] >> 4];
    out[2 * i + 1] = digits[md[i] & 0xF];
  }
  out[SHA256_HEX_CHARS] = 0;
  return 0;
}
