#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/shell_safe.h"
#include "isa/host_text.h"

// Operands of the opcodes that start developer tools (package manager, compilers, git, cp).
// The tools start from an argument vector, not a shell, but an operand still has to be what
// the command line admitted: one text that passes shell_safe. It may not begin with '-', so
// that no tool takes it for an option.

// Longest operand text: the largest command line the opcodes built was 2048 bytes.
constexpr size_t TOOL_TEXT_MAX = 2048;

// The text of the string v in out (TOOL_TEXT_MAX bytes). False when v is no string or its
// text holds a 0 byte, is too long, fails shell_safe or begins with '-'.
inline bool tool_text(int64_t v, char* out) {
  return host_path(v, out, TOOL_TEXT_MAX) && shell_safe(out) && out[0] != '-';
}

// Whether the command line fmt would have filled its buffer of cap bytes. Such a command was
// cut short; it is refused instead of running something other than what was asked.
inline bool command_cut(size_t cap, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
inline bool command_cut(size_t cap, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  return n < 0 || static_cast<size_t>(n) >= cap;
}

// Bytes s takes as one single-quoted shell word without its outer quotes: each quote inside
// becomes quote, backslash, quote, quote.
inline size_t quoted_len(const char* s) {
  size_t n = strlen(s);
  for (const char* p = s; (p = strchr(p, '\'')) != nullptr; ++p) n += 3;
  return n;
}
