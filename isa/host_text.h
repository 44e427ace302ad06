#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/strpool.h"

// Strings handed to the operating system by the file, environment and process opcodes.

// A path operand copied into out (cap bytes with the terminator). False when v is no live
// string, holds a 0 byte (the C library would then name another file) or does not fit.
inline bool host_path(int64_t v, char* out, size_t cap) {
  if (!str_is_handle(v)) return false;
  size_t n = static_cast<size_t>(str_len(v));
  const char* p = str_ptr(v);
  if (n >= cap || memchr(p, 0, n)) return false;
  memcpy(out, p, n);
  out[n] = 0;
  return true;
}

// The text of a live string as a new C string that the caller frees, cut at its first 0 byte
// as the C library reads it; nullptr when v is no string or memory is short.
inline char* host_cstr(int64_t v) {
  if (!str_is_handle(v)) return nullptr;
  const char* p = str_ptr(v);
  size_t n = strnlen(p, static_cast<size_t>(str_len(v)));
  char* s = static_cast<char*>(malloc(n + 1));
  if (!s) return nullptr;
  memcpy(s, p, n);
  s[n] = 0;
  return s;
}
