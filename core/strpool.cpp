#include "core/strpool.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/machine.h"
#include "core/reports.h"

extern "C" {
char* str_pool = nullptr;
int64_t str_pool_size = STR_POOL_INIT;
int64_t str_pool_ptr = 0;
int64_t* str_offsets = nullptr;
int32_t* str_lengths = nullptr;
uint64_t* str_info = nullptr;
uint8_t* str_marks = nullptr;
int32_t* str_gc_remap = nullptr;
int32_t str_cap = STR_CAP_INIT;
int32_t str_count = 0;
int32_t str_protect_count = 0;
int32_t str_fail_streak = 0;
int32_t gc_runs = 0;
int32_t gc_freed = 0;
uint8_t str_warn90_fired = 0;
uint64_t str_epoch = 0;
int32_t str_used_top = 0;
uint32_t* str_prefix = nullptr;
}

StrCursor str_cursor = {-1, 0, 0};

// Every store writes fresh pool bytes until the pool is full, so the whole pool is touched
// between two collections: large pages spare a fault per 4 KiB. Only whole aligned large
// pages inside the block can be advised; where the kernel declines, nothing changes.
constexpr uintptr_t LARGE_PAGE = uintptr_t{1} << 21;
static void advise_large_pages(char* p, int64_t size) {
  uintptr_t from = (reinterpret_cast<uintptr_t>(p) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(size)) & ~(LARGE_PAGE - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void str_init() {
  if (str_pool) return;
  str_pool = static_cast<char*>(malloc(str_pool_size));
  if (str_pool) advise_large_pages(str_pool, str_pool_size);
  str_offsets = static_cast<int64_t*>(calloc(str_cap, sizeof(int64_t)));
  str_lengths = static_cast<int32_t*>(calloc(str_cap, sizeof(int32_t)));
  str_info = static_cast<uint64_t*>(calloc(str_cap, sizeof(uint64_t)));
  str_gc_remap = static_cast<int32_t*>(calloc(str_cap, sizeof(int32_t)));
  str_marks = static_cast<uint8_t*>(calloc(str_cap, 1));
  str_prefix = static_cast<uint32_t*>(calloc(str_cap, sizeof(uint32_t)));
  if (!str_pool || !str_offsets || !str_lengths || !str_info || !str_gc_remap || !str_marks || !str_prefix) {
    fprintf(stderr, "[STR] 초기 풀 할당 실패\n");
    zorvik_safe_exit(1);
  }
}

void str_to_cstr(int64_t h, char* buf, int cap) {
  int32_t n = str_len(h);
  if (n > cap - 1) n = cap - 1;
  if (n > 0) memcpy(buf, str_ptr(h), n);
  buf[n < 0 ? 0 : n] = 0;
}

// --- collector ---------------------------------------------------------------

// Most scanned cells are empty: value bytes that are all zero hold 0, which is no handle,
// whatever the header says.
static bool value_bytes_zero(const Cube& c) {
  uint64_t w0, w1, w2;
  memcpy(&w0, c.t, 8);
  memcpy(&w1, c.t + 8, 8);
  memcpy(&w2, c.t + 16, 8);
  return (w0 | w1 | w2) == 0;
}

// fn on every cell from..to-1 that may hold a handle; the test is inline so that the
// collector's two scans over mostly empty memory stay a few instructions per cell.
template <typename Fn>
static void for_each_filled(Cube* from, Cube* to, Fn& fn) {
  for (Cube* c = from; c < to; ++c)
    if (!value_bytes_zero(*c)) fn(*c);
}

// The collector's roots: the operand stack, the low memory cells and the heap region.
template <typename Fn>
static void for_each_root(Fn&& fn) {
  for_each_filled(stack, stack + sp, fn);
  if (!memory) return;
  int32_t n = mem_count > GC_SCAN_FLOOR ? mem_count : GC_SCAN_FLOOR;
  if (n > MEM_MAX) n = MEM_MAX;
  for_each_filled(memory, memory + n, fn);
  if (heap_ptr < MEM_MAX) for_each_filled(memory + (heap_ptr < 0 ? 0 : heap_ptr), memory + MEM_MAX, fn);
}

// Root cells holding handles that one collection remembers between its passes; static, as
// the collector runs inside str_new, which must not allocate on its way to the exit path.
constexpr int32_t ROOT_LOG_MAX = 65536;
static Cube* root_log[ROOT_LOG_MAX];

static bool root_handle(const Cube& c, int32_t count, int64_t& idx) {
  int64_t v = cube_to_int(c);
  if (v > STR_HANDLE_BASE - 1 && v < STR_HANDLE_BASE + count) {
    idx = v - STR_HANDLE_BASE;
    return true;
  }
  return false;
}

void str_gc() {
  if (!str_pool) return;
  ++gc_runs;
  str_cursor.index = -1;
  int32_t old_count = str_count;
  memset(str_marks, 0, old_count);
  int32_t keep = old_count < str_protect_count ? old_count : str_protect_count;
  memset(str_marks, 1, keep);
  // The cells found holding handles, in scan order, so that the rewrite visits only those;
  // nothing writes a root between the two passes. Past the log's end the rewrite scans again.
  int32_t logged = 0;
  bool log_complete = true;
  for_each_root([&](Cube& c) {
    int64_t idx;
    if (!root_handle(c, old_count, idx)) return;
    str_marks[idx] = 1;
    if (logged < ROOT_LOG_MAX)
      root_log[logged++] = &c;
    else
      log_complete = false;
  });

  // The bytes a kept string still takes from others are copied in before anything moves.
  for (int32_t i = 0; i < old_count; ++i)
    if (str_prefix[i] && str_marks[i]) str_settle(i);

  int32_t j = 0;
  int64_t o = 0;
  memset(str_gc_remap, 0xFF, sizeof(int32_t) * static_cast<size_t>(old_count));  // all -1
  for (int32_t i = 0; i < old_count; ++i) {
    if (!str_marks[i]) {
      ++gc_freed;
      continue;
    }
    int64_t len = str_lengths[i];
    if (i != j) memmove(str_pool + o, str_pool + str_offsets[i], len + 1);
    str_gc_remap[i] = j;
    str_offsets[j] = o;
    str_lengths[j] = static_cast<int32_t>(len);
    str_info[j] = str_info[i];
    str_prefix[j] = 0;
    o += len + 1;
    ++j;
  }
  if (j < old_count) {
    // A cell that lies in two scanned places is logged twice and rewritten twice, as the
    // second scan would.
    auto rewrite = [&](Cube& c) {
      int64_t idx;
      if (!root_handle(c, old_count, idx)) return;
      int32_t to = str_gc_remap[idx];
      if (to == -1 || to == idx) return;
      if (memory && &c >= memory && &c < memory + MEM_CELL_LIMIT) mem_note_write(&c - memory);
      c = int_to_cube(STR_HANDLE_BASE + to);
    };
    if (log_complete) {
      for (int32_t k = 0; k < logged; ++k) rewrite(*root_log[k]);
    } else {
      for_each_root(rewrite);
    }
  }
  str_count = j;
  str_pool_ptr = o;
  if (str_protect_count > j) str_protect_count = j;
  if (j < old_count) {  // renumbered: an index now holds another string's text
    ++str_epoch;
    str_used_top = j;
  }
}

// --- store -------------------------------------------------------------------

static void grow_tables() {
  if (str_count < str_cap || str_cap > STR_CAP_MAX - 1) return;
  int64_t want = static_cast<int64_t>(str_cap) * 2;
  int32_t cap = static_cast<int32_t>(want < STR_CAP_MAX ? want : STR_CAP_MAX);
  bool ok = true;
  if (void* p = realloc(str_offsets, sizeof(int64_t) * cap))
    str_offsets = static_cast<int64_t*>(p);
  else
    ok = false;
  if (void* p = realloc(str_lengths, sizeof(int32_t) * cap))
    str_lengths = static_cast<int32_t*>(p);
  else
    ok = false;
  if (void* p = realloc(str_info, sizeof(uint64_t) * cap))
    str_info = static_cast<uint64_t*>(p);
  else
    ok = false;
  if (void* p = realloc(str_marks, cap))
    str_marks = static_cast<uint8_t*>(p);
  else
    ok = false;
  if (void* p = realloc(str_gc_remap, sizeof(int32_t) * cap))
    str_gc_remap = static_cast<int32_t*>(p);
  else
    ok = false;
  if (void* p = realloc(str_prefix, sizeof(uint32_t) * cap))
    str_prefix = static_cast<uint32_t*>(p);
  else
    ok = false;
  if (ok) str_cap = cap;
}

static void grow_pool(int64_t len) {
  if (str_pool_ptr + len < str_pool_size || str_pool_size > STR_POOL_MAX - 1) return;
  int64_t need = str_pool_ptr + len + 1;
  int64_t cand = str_pool_size;
  do {
    if (cand > 536870911) break;
    cand *= 2;
  } while (cand < need);
  if (cand > STR_POOL_MAX) cand = STR_POOL_MAX;
  if (cand < need) return;
  if (void* p = realloc(str_pool, cand)) {
    str_pool = static_cast<char*>(p);
    advise_large_pages(str_pool, cand);
    str_pool_size = cand;
  }
}

// Whether a store of len bytes can skip steps that collect or grow: those move the pool's
// bytes and renumber handles.
static bool store_fits(int64_t len) { return str_count < str_cap && str_pool_ptr + len < str_pool_size; }

static bool in_pool(const char* p) { return p >= str_pool && p < str_pool + str_pool_size; }

// Moves the parts that lie in the pool out of it, before a collection or a reallocation can
// move them. Static so that an exit through the embedding jump leaves no destructor behind.
static void hold_parts(const char*& a, int64_t na, const char*& b, int64_t nb) {
  static std::vector<char> own;
  bool move_a = na > 0 && in_pool(a), move_b = nb > 0 && in_pool(b);
  if (!move_a && !move_b) return;
  own.resize(static_cast<size_t>((move_a ? na : 0) + (move_b ? nb : 0)));
  char* to = own.data();
  if (move_a) a = static_cast<const char*>(memcpy(to, a, na)), to += na;
  if (move_b) b = static_cast<const char*>(memcpy(to, b, nb));
}

// The full path of a store that does not fit: collect, grow, or report the failure; false
// when the store fails.
static bool make_room(int64_t len) {
  str_gc();
  grow_tables();
  grow_pool(len);
  if (!store_fits(len)) {
    static ReportKind pool_full{"[STR] 풀한계"};
    if (report_may_print(pool_full))
      fprintf(stderr,
              "[STR] 풀한계(성장 상한 도달)! count=%d/%d pool=%lld/%lld len=%lld gc_runs=%d gc_freed=%d "
              "streak=%d\n",
              str_count, str_cap, static_cast<long long>(str_pool_ptr), static_cast<long long>(str_pool_size),
              static_cast<long long>(len), gc_runs, gc_freed, str_fail_streak + 1);
    fflush(stderr);
    ++str_fail_streak;
    if (str_fail_streak >= STR_FAIL_STREAK_EXIT && !getenv("ZORVIK_NO_STREXIT")) {
      fprintf(stderr, "[STR] 풀고갈 지속(%d회) — wedge 방지 자가재기동 종료(코드 42)\n", str_fail_streak);
      fflush(stderr);
      zorvik_safe_exit(42);
    }
    return false;
  }
  return true;
}

static void warn_early() {
  if (str_warn90_fired || str_count < STR_HANDLE_WARN || getenv("ZORVIK_NO_STRWARN")) return;
  str_warn90_fired = 1;
  fprintf(stderr,
          "[STR] 조기경고: 문자열 핸들 %d/%d (90%% 도달) — 곧 상한(exit43) 위험, 누수/대용량 생존셋 점검\n",
          str_count, STR_HANDLE_LIMIT);
  fflush(stderr);
}

static void enforce_handle_limit() {
  str_gc();
  if (str_count > STR_HANDLE_AFTER_GC) {
    fprintf(stderr, "[VM] 문자열 핸들 상한(%d) 초과 — GC 후에도 %d 생존, 풀 누수 의심\n", STR_HANDLE_LIMIT,
            str_count);
    zorvik_safe_exit(43);
  }
}

// Joins often add a few bytes (a digit, a separator): those skip the call into memcpy.
constexpr int64_t SHORT_COPY = 16;
// Up to 16 bytes move as two words that overlap where n is not their sum (the parts never
// overlap each other).
template <typename Word>
[[gnu::always_inline]] static inline void copy_ends(char* to, const char* from, int64_t n) {
  Word head, tail;
  memcpy(&head, from, sizeof(Word));
  memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
  memcpy(to, &head, sizeof(Word));
  memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
}
[[gnu::always_inline]] static inline void copy_bytes(char* to, const char* from, int64_t n) {
  if (n > SHORT_COPY) [[unlikely]] {
    memcpy(to, from, static_cast<size_t>(n));
  } else if (n >= 8) {
    copy_ends<uint64_t>(to, from, n);
  } else if (n >= 4) {
    copy_ends<uint32_t>(to, from, n);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// The last step of every store: the new index takes len bytes at str_pool_ptr and the zero
// byte after them; the caller writes the bytes. Pool parts are strings below str_pool_ptr and
// so never overlap the new one.
[[gnu::always_inline]] static inline char* claim(int64_t len, int32_t& idx) {
  idx = str_count++;
  if (idx < str_used_top) [[unlikely]]
    ++str_epoch;  // the index held another text: rewound
  str_used_top = idx + 1;
  char* to = str_pool + str_pool_ptr;
  str_offsets[idx] = str_pool_ptr;
  str_lengths[idx] = static_cast<int32_t>(len);
  str_info[idx] = 0;
  str_prefix[idx] = 0;
  to[len] = 0;
  str_pool_ptr += len + 1;
  return to;
}

[[gnu::always_inline]] static inline int64_t store_parts(const char* a, int64_t na, const char* b,
                                                         int64_t nb) {
  int32_t idx;
  char* to = claim(na + nb, idx);
  copy_bytes(to, a, na);
  copy_bytes(to + na, b, nb);
  return STR_HANDLE_BASE + idx;
}

// A store that may collect, grow, fail, warn or meet the handle limit; out of line so that
// the common store keeps few registers.
[[gnu::noinline]] static int64_t store_full(const char* a, int64_t na, const char* b, int64_t nb) {
  if (!str_pool) str_init();
  int64_t len = na + nb;
  bool fits = store_fits(len);
  if (!fits || str_count > STR_HANDLE_LIMIT - 1) hold_parts(a, na, b, nb);
  if (!fits && !make_room(len)) return -1;
  str_fail_streak = 0;
  warn_early();
  if (str_count > STR_HANDLE_LIMIT - 1) enforce_handle_limit();
  return store_parts(a, na, b, nb);
}

int64_t str_new_pair(const char* a, int64_t na, const char* b, int64_t nb) {
  if (na < 0) na = 0;
  if (nb < 0) nb = 0;
  bool plain = str_pool && store_fits(na + nb) && str_count < STR_HANDLE_WARN;
  if (!plain) [[unlikely]]
    return store_full(a, na, b, nb);
  str_fail_streak = 0;
  return store_parts(a, na, b, nb);
}

int64_t str_new(const char* bytes, int64_t len) { return str_new_pair(bytes, len, nullptr, 0); }

int64_t str_new_cstr(const char* s) { return str_new(s, static_cast<int64_t>(strlen(s))); }

// --- joins onto a long string ---------------------------------------------------

constexpr uint32_t PREFIX_INDEX_MASK = 0xFFFFFF;
constexpr int PREFIX_DEPTH_SHIFT = 24;
// Links a read may have to follow; a join past them copies.
constexpr uint32_t PREFIX_DEPTH_MAX = 32;
constexpr int64_t JOIN_PREFETCHES = 3;

// Writes the first need bytes of string s (need at most its length) to `to`: the bytes s holds
// itself, then, where its first bytes are still another's, those of the string it links to.
// Every string read is older than the one being written, so lies wholly before it.
static void copy_text(int32_t s, char* to, int64_t need) {
  while (const uint32_t link = str_prefix[s]) {
    const int32_t from = static_cast<int32_t>(link & PREFIX_INDEX_MASK) - 1;
    const int64_t own = str_lengths[from];  // where the bytes s holds itself begin
    if (need > own) {
      copy_bytes(to + own, str_pool + str_offsets[s] + own, need - own);
      need = own;
    }
    s = from;
  }
  copy_bytes(to, str_pool + str_offsets[s], need);
}

void str_settle(int32_t idx) {
  const int32_t from = static_cast<int32_t>(str_prefix[idx] & PREFIX_INDEX_MASK) - 1;
  copy_text(from, str_pool + str_offsets[idx], str_lengths[from]);
  str_prefix[idx] = 0;
}

int64_t str_new_join(int32_t left, const char* b, int64_t nb) {
  if (nb < 0) nb = 0;
  const int64_t na = str_lengths[left];
  bool plain = str_pool && store_fits(na + nb) && str_count < STR_HANDLE_WARN;
  if (!plain) [[unlikely]]
    return store_full(str_bytes(left), na, b, nb);
  str_fail_streak = 0;
  const uint32_t link = str_prefix[left];
  const uint32_t depth = (link >> PREFIX_DEPTH_SHIFT) + 1;
  int32_t idx;
  char* to = claim(na + nb, idx);
  copy_bytes(to + na, b, nb);
  if (na >= STR_DEFER_MIN && depth <= PREFIX_DEPTH_MAX && static_cast<uint32_t>(left) < PREFIX_INDEX_MASK) {
    str_prefix[idx] = static_cast<uint32_t>(left + 1) | depth << PREFIX_DEPTH_SHIFT;
    // A line grown join by join writes its next bytes about one, two and three lengths on,
    // past holes no prefetcher follows.
    for (int64_t k = 0; k < JOIN_PREFETCHES; ++k)
      __builtin_prefetch(str_pool + str_pool_ptr + (k + 1) * (na + nb) + 64 * k, 1, 3);
  } else {
    copy_text(left, to, na);
  }
  return STR_HANDLE_BASE + idx;
}
