/*
 * Hashes a buffer in one call: complete 64-byte blocks are compressed straight from the caller's
 * memory, then the padded tail from a stack buffer. Both update the same five-word state in input
 * order, and the words are finally written out high byte first.
 */
#include "platform/sha1.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t BLOCK = 64;

// n must stay within 1 to 31, because a shift by 32 is undefined; the callers use 1, 5 and 30.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void compress(uint32_t h[5], const unsigned char* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 | uint32_t{block[4 * i + 2]} << 8 |
           uint32_t{block[4 * i + 3]};
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

}  // namespace

void sha1_digest(const void* data, size_t len, unsigned char out[SHA1_BYTES]) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_t whole = len - len % BLOCK;
  for (size_t off = 0; off < whole; off += BLOCK) compress(h, p + off);
  // The tail, the 0x80 marker and the bit length fill one or two last blocks.
  unsigned char last[2 * BLOCK] = {};
  size_t rest = len - whole;
  // Skipping an empty rest keeps a null data pointer with length 0 away from memcpy.
  if (rest) memcpy(last, p + whole, rest);
  last[rest] = 0x80;
  // The marker and length need 9 bytes: a rest of 55 exactly fills one block, 56 needs a second.
  size_t blocks = rest + 1 + 8 <= BLOCK ? 1 : 2;
  uint64_t bits = static_cast<uint64_t>(len) * 8;
  for (int i = 0; i < 8; ++i) last[blocks * BLOCK - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (size_t b = 0; b < blocks; ++b) compress(h, last + b * BLOCK);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<unsigned char>(h[i] >> (24 - 8 * j));
}
