// String opcodes: build, measure, compare, search, cut, print and manage pool strings.
// Positions count code points by the lead-byte rule; the pool keeps a zero byte after
// every string, which the strstr-style searches rely on. A pool pointer is only valid
// until the next str_new, so every body takes what it needs before it allocates.
#include "isa/strings.h"

#include <cstdio>
#include <cstring>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/utf8.h"

namespace {

// STR_NEW takes at most this many cells (the compiled literal's byte limit).
constexpr int64_t STR_NEW_MAX_BYTES = 65535;
// STR_CAT refuses results of this many bytes or more.
constexpr int64_t STR_CAT_LIMIT = 131072;

// A pool string seen from an operand; ok is false for a value that is no string.
struct StrView {
  const char* p;
  int64_t len;
  bool ok;
};

// One handle test for both facts: a handle below str_count implies a pool.
[[gnu::always_inline]] inline StrView view_of(int64_t v) {
  if (!str_is_handle(v)) return StrView{"", 0, false};
  const int32_t idx = str_index(v);
  return StrView{str_bytes(idx), str_lengths[idx], true};
}

void push_new_string(const char* bytes, int64_t len) { push_int(str_new(bytes, len)); }
void push_empty_string() { push_new_string("", 0); }

// Cells outside memory give the byte 0; reading never grows memory.
void op_str_new() {
  int64_t addr = pop_int();
  int64_t len = pop_int();
  bool len_is_str = str_is_handle(len), addr_is_str = str_is_handle(addr);
  if (len_is_str || addr_is_str) {
    if (len_is_str) push_int(len);
    if (addr_is_str) push_int(addr);
    return push_empty_string();
  }
  static char bytes[STR_NEW_MAX_BYTES];
  int64_t n = len < 0 ? 0 : len > STR_NEW_MAX_BYTES ? STR_NEW_MAX_BYTES : len;
  for (int64_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(cube_to_int(cell_read(addr + i)) & 0xFF);
  push_new_string(bytes, n);
}

// Code points of string h (a handle), counted once per stored string. A string whose count
// equals its byte length has one code point per byte, so its indexes are byte offsets.
int64_t points_of(int64_t h, const StrView& s) {
  int32_t idx = str_index(h);
  uint64_t info = str_info[idx];
  if (info & STR_INFO_POINTS_MASK) return static_cast<int64_t>(info & STR_INFO_POINTS_MASK) - 1;
  int64_t n = utf8_count(s.p, s.len);
  str_info[idx] = (info & ~STR_INFO_POINTS_MASK) | static_cast<uint64_t>(n + 1);
  if (str_cursor.index == idx) str_cursor.index = -1;
  return n;
}

// A walk over string h starts where the last one stopped when that was on h and not beyond
// where this one goes (resume), else at the start; it leaves the cursor where it stops.
StrCursor walk_start(int64_t h, bool resume) {
  return resume && str_cursor.index == str_index(h) ? str_cursor : StrCursor{str_index(h), 0, 0};
}

void walk_keep(StrCursor at, int64_t len) {
  if (at.byte <= len) str_cursor = at;  // past the end: a last code point claimed missing bytes
}

// Byte offset of code point idx (utf8_offset: never past the end).
int64_t offset_of_point(int64_t h, const StrView& s, int64_t idx) {
  if (points_of(h, s) == s.len) return idx < 0 ? 0 : idx < s.len ? idx : s.len;
  StrCursor at = walk_start(h, str_cursor.point <= idx);
  for (; at.point < idx && at.byte < s.len; ++at.point)
    at.byte += utf8_lead_len(static_cast<uint8_t>(s.p[at.byte]));
  walk_keep(at, s.len);
  return at.byte < s.len ? at.byte : s.len;
}

// Code points that begin before byte offset byte, at most the length (utf8_count of that
// prefix).
int64_t point_of_offset(int64_t h, const StrView& s, int64_t byte) {
  if (points_of(h, s) == s.len) return byte;
  StrCursor at = walk_start(h, str_cursor.byte <= byte);
  for (; at.byte < byte; ++at.point) at.byte += utf8_lead_len(static_cast<uint8_t>(s.p[at.byte]));
  walk_keep(at, s.len);
  return at.point;
}

void op_str_len() {
  int64_t h = pop_int();
  StrView s = view_of(h);
  push_int(s.ok ? points_of(h, s) : 0);
}

// A string gives its bytes, any other value one code point, encoded into point.
StrView cat_piece(int64_t v, char* point) {
  StrView s = view_of(v);
  if (s.ok) return s;
  return StrView{point, utf8_encode_point(v, point), true};
}

// Both pieces go straight to the store, which takes pool pieces aside itself before it may
// collect.
void op_str_cat() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  char point_a[4], point_b[4];
  StrView pa = cat_piece(a, point_a), pb = cat_piece(b, point_b);
  if (pa.len + pb.len >= STR_CAT_LIMIT) return push_int(-1);
  push_int(str_new_pair(pa.p, pa.len, pb.p, pb.len));
}

void op_str_cmp() {
  StrView b = view_of(pop_int());
  StrView a = view_of(pop_int());
  int64_t common = a.len < b.len ? a.len : b.len;
  int c = common > 0 ? memcmp(a.p, b.p, common) : 0;
  int64_t d = c != 0 ? c : a.len - b.len;
  push_int(d < 0 ? -1 : d > 0 ? 1 : 0);
}

// Code-point index of the first occurrence of needle in hay at or after byte offset from.
int64_t find_index(int64_t h, const StrView& hay, const StrView& needle, int64_t from) {
  const char* hit = strstr(hay.p + from, needle.p);
  return hit ? point_of_offset(h, hay, hit - hay.p) : -1;
}

void op_str_find() {
  StrView needle = view_of(pop_int());
  int64_t h = pop_int();
  StrView hay = view_of(h);
  push_int(hay.ok && needle.ok ? find_index(h, hay, needle, 0) : -1);
}

void op_str_find_from() {
  const int64_t from = pop_int();
  const int64_t needle = pop_int();
  const int64_t h = pop_int();
  push_int(str_find_from(h, needle, from));
}

// STR_GETC's and STR_SLICE's answers, for the bodies and the fast tiers alike.
[[gnu::always_inline]] inline int64_t getc_at(int64_t text, int64_t i) {
  const StrView s = view_of(text);
  if (!s.ok || i < 0 || i >= points_of(text, s)) return -1;
  return utf8_decode_at(s.p, s.len, offset_of_point(text, s, i));
}

[[gnu::always_inline]] inline bool slice_bytes(int64_t text, int64_t start, int64_t end, const char*& bytes,
                                               int64_t& len) {
  const StrView s = view_of(text);
  if (!s.ok) return false;
  const int64_t count = points_of(text, s);
  const int64_t e = end < count ? end : count;
  const int64_t b = start > 0 ? start : 0;
  bytes = "";
  len = 0;
  if (b >= e) return true;
  const int64_t from = offset_of_point(text, s, b);
  bytes = s.p + from;
  len = offset_of_point(text, s, e) - from;
  return true;
}

void op_str_getc() {
  int64_t i = pop_int();
  int64_t h = pop_int();
  push_int(getc_at(h, i));
}

void op_str_slice() {
  int64_t end = pop_int();
  int64_t start = pop_int();
  int64_t h = pop_int();
  const char* bytes;
  int64_t len;
  if (!slice_bytes(h, start, end, bytes, len)) return push_int(-1);
  push_new_string(bytes, len);
}

void op_str_print() {
  StrView s = view_of(pop_int());
  if (!s.ok) return;
  fwrite(s.p, 1, s.len, stdout);
  fputc('\n', stdout);
}

void op_str_gc() { str_gc(); }
void op_str_protect() { str_protect_count = str_count; }

void op_str_stats() {
  fprintf(stderr, "[STR] count=%d/%d pool=%d/%d protect=%d\n", str_count, str_cap,
          static_cast<int>(str_pool_ptr), static_cast<int>(str_pool_size), str_protect_count);
  fflush(stderr);
}

// Lines end at a byte 10 (not part of the line) or at the terminating zero; a final 10
// opens no further line.
void op_str_line() {
  int64_t n = pop_int();
  StrView s = view_of(pop_int());
  if (!s.ok || n < 0) return push_int(-1);
  const char* line = s.p;
  for (int64_t number = 0; *line != 0; ++number) {
    const char* stop = line;
    while (*stop != 0 && *stop != '\n') ++stop;
    if (number == n) return push_new_string(line, stop - line);
    line = *stop == '\n' ? stop + 1 : stop;
  }
  push_int(-1);
}

void op_str_lines() {
  StrView s = view_of(pop_int());
  if (!s.ok) return push_int(0);
  int64_t count = 0;
  for (const char* c = s.p; *c != 0; ++c) count += *c == '\n';
  if (s.len >= 1 && s.p[s.len - 1] != '\n') ++count;
  push_int(count);
}

void op_str_contains() {
  StrView sub = view_of(pop_int());
  StrView s = view_of(pop_int());
  push_int(s.ok && sub.ok && strstr(s.p, sub.p) ? 1 : -1);
}

const OpReg ops[] = {
    {Op::STR_NEW, op_str_new},
    {Op::STR_LEN, op_str_len},
    {Op::STR_CAT, op_str_cat},
    {Op::STR_CMP, op_str_cmp},
    {Op::STR_FIND, op_str_find},
    {Op::STR_GETC, op_str_getc},
    {Op::STR_SLICE, op_str_slice},
    {Op::STR_PRINT, op_str_print},
    {Op::STR_GC, op_str_gc},
    {Op::STR_PROTECT, op_str_protect},
    {Op::STR_STATS, op_str_stats},
    {Op::STR_LINE, op_str_line},
    {Op::STR_LINES, op_str_lines},
    {Op::STR_CONTAINS, op_str_contains},
    {Op::STR_FIND_FROM, op_str_find_from},
};

}  // namespace

const OpFamily family_strings = make_family("strings", ops);

int64_t str_find_from(int64_t text, int64_t pattern, int64_t from) {
  const StrView needle = view_of(pattern);
  const StrView hay = view_of(text);
  if (!hay.ok || !needle.ok || needle.len == 0 || points_of(text, hay) < from) return -1;
  return find_index(text, hay, needle, offset_of_point(text, hay, from < 0 ? 0 : from));
}

int64_t str_getc_at(int64_t text, int64_t i) { return getc_at(text, i); }

bool str_slice_bytes(int64_t text, int64_t start, int64_t end, const char*& bytes, int64_t& len) {
  return slice_bytes(text, start, end, bytes, len);
}
