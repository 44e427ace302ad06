#pragma once
#include <cstdint>

// Strings live in one byte pool; a cube holds a string as STR_HANDLE_BASE + index.
constexpr int64_t STR_HANDLE_BASE = 2147000000LL;
constexpr int32_t STR_HANDLE_LIMIT = 480000;     // live handles at most
constexpr int32_t STR_HANDLE_WARN = 432000;      // early warning at 90%
constexpr int32_t STR_HANDLE_AFTER_GC = 475903;  // survivors that end the process
constexpr int32_t STR_FAIL_STREAK_EXIT = 50;
constexpr int32_t STR_CAP_INIT = 2097152;
constexpr int64_t STR_POOL_INIT = 33554432;   // 32 MiB
constexpr int64_t STR_POOL_MAX = 1073741824;  // 1 GiB
constexpr int32_t STR_CAP_MAX = 67108864;
// Opcodes that test for handles inline first reject values below this.
constexpr int64_t STR_HANDLE_FLOOR = 20000;

extern "C" {
extern char* str_pool;
extern int64_t str_pool_size;
extern int64_t str_pool_ptr;
extern int64_t* str_offsets;
extern int32_t* str_lengths;
// Facts about each string found once and kept until its index is stored again: see StrInfo.
extern uint64_t* str_info;
extern uint8_t* str_marks;
extern int32_t* str_gc_remap;
extern int32_t str_cap;
extern int32_t str_count;
extern int32_t str_protect_count;
extern int32_t str_fail_streak;
extern int32_t gc_runs;
extern int32_t gc_freed;
extern uint8_t str_warn90_fired;
// Grows whenever an index may come to hold another text than before: at every collection
// (handles renumbered) and at the first store into an index below the highest one stored
// since (a rewound pool). Mirrors of strings by text stay valid while it holds still.
extern uint64_t str_epoch;
// Indices below this have held a string since str_epoch last grew.
extern int32_t str_used_top;
// A join onto a long string reserves the new string's whole place but leaves its first bytes,
// a repeat of the left string, to be copied when they are first read: str_prefix[i] is 0 when
// string i's bytes are all in place, else (bits 0..23) 1 + the index of the string it begins
// with and (bits 24..31) how many such links lead back to a string whose bytes are in place.
// The left string is always an older index, so its own bytes stay put until i is read, the
// collector moves i (it copies them in first) or a rewind drops i too.
extern uint32_t* str_prefix;
}

void str_init();
// Stores a copy of len bytes; returns the handle or -1 when the pool is exhausted.
int64_t str_new(const char* bytes, int64_t len);
// Stores the na bytes at a followed by the nb bytes at b as one string, like str_new of
// their join; either part may be a pool string, and no copy is made when nothing moves.
int64_t str_new_pair(const char* a, int64_t na, const char* b, int64_t nb);
int64_t str_new_cstr(const char* s);
// str_new_pair of string left's whole text (left below str_count) and the nb bytes at b, which
// may be a pool string's as there. On the plain path a left text of STR_DEFER_MIN bytes or
// more is not copied yet; a shorter one is copied at once (following a link later would cost
// more), so callers hand only those long ones here.
constexpr int64_t STR_DEFER_MIN = 64;
int64_t str_new_join(int32_t left, const char* b, int64_t nb);
// Copies the first bytes of string idx into place (str_prefix[idx] is not 0).
void str_settle(int32_t idx);
// 32-bit handle test (the low 32 bits of v, signed). Inline: every string opcode and the
// join path ask it several times per operand.
inline bool str_is_handle(int64_t v) {
  int32_t low = static_cast<int32_t>(static_cast<uint32_t>(v));
  return low >= STR_HANDLE_BASE && low - STR_HANDLE_BASE < str_count;
}
// The inline test of the opcodes: v >= 20000 and a handle.
inline bool str_is_handle_strict(int64_t v) { return v >= STR_HANDLE_FLOOR && str_is_handle(v); }
// The table index of a value that passed the handle test.
inline int32_t str_index(int64_t h) {
  return static_cast<int32_t>(static_cast<uint32_t>(h)) - static_cast<int32_t>(STR_HANDLE_BASE);
}
// The bytes of the string at index idx (below str_count), all in place.
inline const char* str_bytes(int32_t idx) {
  if (str_prefix[idx]) [[unlikely]]
    str_settle(idx);
  return str_pool + str_offsets[idx];
}
inline const char* str_ptr(int64_t h) {
  if (!str_pool || !str_is_handle(h)) return "";
  return str_bytes(str_index(h));
}
inline int32_t str_len(int64_t h) {
  if (!str_pool || !str_is_handle(h)) return 0;
  return str_lengths[str_index(h)];
}
// str_info of a string: its code-point count + 1 in bits 0..31 and its map-key hash + 1 in
// bits 32..47, each 0 until someone asks. Every store clears its index's word, so a rewound
// or collected index never keeps an old string's facts.
constexpr uint64_t STR_INFO_POINTS_MASK = 0xFFFFFFFFull;
constexpr int STR_INFO_HASH_SHIFT = 32;
constexpr uint64_t STR_INFO_HASH_MASK = 0xFFFFull << STR_INFO_HASH_SHIFT;

// Where the last code-point walk over a string stopped: code point `point` of the string
// at index `index` begins at byte `byte` (or byte is its length). A collection renumbers
// strings and clears it; whoever learns a string's count for the first time clears it when
// it names that index, as the index then holds a string the cursor never saw.
struct StrCursor {
  int32_t index;
  int64_t point;
  int64_t byte;
};
extern StrCursor str_cursor;

void str_to_cstr(int64_t h, char* buf, int cap);
void str_gc();
