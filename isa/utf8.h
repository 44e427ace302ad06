#pragma once
#include <cstdint>

// Code-point positions in pool strings, by the lead-byte rule: a byte below 192 starts a
// 1-byte code point, below 224 a 2-byte one, below 240 a 3-byte one, else a 4-byte one. A
// stray continuation byte therefore counts as one character, and malformed text never
// stops a walk.

inline int utf8_lead_len(uint8_t b) { return b < 192 ? 1 : b < 224 ? 2 : b < 240 ? 3 : 4; }

// Code points that begin before byte offset len (the last one counts even when its
// declared length runs past len).
inline int64_t utf8_count(const char* s, int64_t len) {
  int64_t n = 0;
  for (int64_t k = 0; k < len; k += utf8_lead_len(static_cast<uint8_t>(s[k]))) ++n;
  return n;
}

// Byte offset of code point idx, walking from offset 0 and stopping at len; never past len.
inline int64_t utf8_offset(const char* s, int64_t len, int64_t idx) {
  int64_t k = 0;
  for (int64_t i = 0; i < idx && k < len; ++i) k += utf8_lead_len(static_cast<uint8_t>(s[k]));
  return k < len ? k : len;
}

// The code point starting at byte offset k of a string of len bytes; bytes the lead byte
// claims beyond the end read as 0.
inline int64_t utf8_decode_at(const char* s, int64_t len, int64_t k) {
  auto byte = [&](int i) -> int64_t { return k + i < len ? static_cast<uint8_t>(s[k + i]) : 0; };
  int64_t b0 = byte(0);
  if (b0 < 192) return b0;
  if (b0 < 224) return ((b0 & 31) << 6) | (byte(1) & 63);
  if (b0 < 240) return ((b0 & 15) << 12) | ((byte(1) & 63) << 6) | (byte(2) & 63);
  return ((b0 & 7) << 18) | ((byte(1) & 63) << 12) | ((byte(2) & 63) << 6) | (byte(3) & 63);
}

// Writes v as one code point into out (room for 4 bytes) and returns the byte count.
// 0..255 become one raw byte (no UTF-8 form); values outside 0..0x10FFFF give no bytes.
inline int utf8_encode_point(int64_t v, char* out) {
  if (v < 0 || v > 0x10FFFF) return 0;
  if (v < 256) {
    out[0] = static_cast<char>(v);
    return 1;
  }
  if (v < 2048) {
    out[0] = static_cast<char>(0xC0 | (v >> 6));
    out[1] = static_cast<char>(0x80 | (v & 63));
    return 2;
  }
  if (v < 65536) {
    out[0] = static_cast<char>(0xE0 | (v >> 12));
    out[1] = static_cast<char>(0x80 | ((v >> 6) & 63));
    out[2] = static_cast<char>(0x80 | (v & 63));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (v >> 18));
  out[1] = static_cast<char>(0x80 | ((v >> 12) & 63));
  out[2] = static_cast<char>(0x80 | ((v >> 6) & 63));
  out[3] = static_cast<char>(0x80 | (v & 63));
  return 4;
}
