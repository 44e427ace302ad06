// Maps in VM memory: blocks of 729 key/value slots taken from the heap, chained by a link
// cell, probed linearly from a six-trit hash. Nothing removes a key, so a probe that meets
// an empty slot has passed every key of its sequence.
#include "core/maps.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/reports.h"
#include "core/strpool.h"

namespace {

// The grow message is printed this many times in the life of the process.
constexpr int MAP_GROW_WARN_MAX = 20;
int grow_warnings = 0;

constexpr int HASH_TRITS = 6;
constexpr int HASH_BIAS = 364;  // moves the balanced hash -364..364 to 0..728

// Balanced remainder of x modulo 3: -1, 0 or 1. The hashes add a few trits, so x is almost
// always -4..4; other bytes in a cube take the general path.
int balanced_rem(int x) {
  static constexpr int small[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
  if (x >= -4 && x <= 4) return small[x + 4];
  int r = ((x % 3) + 3) % 3;
  return r == 2 ? -1 : r;
}

int hash_value(const int (&a)[HASH_TRITS]) {
  return a[0] + 3 * a[1] + 9 * a[2] + 27 * a[3] + 81 * a[4] + 243 * a[5] + HASH_BIAS;
}

// A key as the probes see it: its hash, the integer that goes into a key cell, and its
// text when it is a string.
struct MapKey {
  int hash;
  int64_t stored;
  bool is_str;
  const char* text;
  int32_t len;
#if defined(__SSE2__)
  // A key that is no string as 16-byte patterns of its value bytes 0..15 and 8..23: a key
  // cell whose bytes are all -1, 0 or +1 (the only form with one integer per byte pattern)
  // is then compared without converting it. Unset for a key cube with other bytes, whose
  // integer may lie outside the cube range.
  __m128i lo, hi;
  bool has_pattern;
#endif
};

#if defined(__SSE2__)
void set_pattern(MapKey& k) {
  k.has_pattern = !k.is_str && k.stored <= CUBE_INT_MAX && k.stored >= -CUBE_INT_MAX;
  if (!k.has_pattern) return;
  Cube c;
  cube_store_int(c, k.stored);
  k.lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.t));
  k.hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.t + 8));
}
#endif

// What a key cell holds for the integer v: 0 marks an empty slot, so the key 0 is stored as
// MAP_ZERO_KEY.
int64_t stored_form(int64_t v) { return v == 0 ? MAP_ZERO_KEY : v; }

// A value that is a string handle or becomes one once enough strings are stored: its low 32
// bits, which the handle test reads, at or above the base.
inline bool handle_like(int64_t v) { return low32(v) >= STR_HANDLE_BASE; }

// A hash of a text over all its bytes: the six-trit hash sends words of one length to a few
// slots, this one tells them apart.
uint64_t text_hash(const char* p, int32_t n) {
  constexpr uint64_t MUL = 0x9E3779B97F4A7C15ull;
  uint64_t h = static_cast<uint64_t>(n) * MUL;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  if (i < n) {
    uint64_t w = 0;
    memcpy(&w, p + i, static_cast<size_t>(n - i));
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  }
  h ^= h >> 33;
  h *= MUL;
  return h ^ h >> 29;
}

// trit_hash_cube of a key whose value bytes are all -1, 0 or +1.
int valid_key_hash(const Cube& key);

// trit_hash_str of the string h, hashed once per stored string: a constant key (a field name,
// a word looked up again) asks for it at every access.
int str_key_hash(int64_t h, const char* text, int32_t len) {
  uint64_t& info = str_info[str_index(h)];
  if (info & STR_INFO_HASH_MASK) return static_cast<int>(info >> STR_INFO_HASH_SHIFT & 0xFFFF) - 1;
  int hash = trit_hash_str(text, len);
  info = (info & ~STR_INFO_HASH_MASK) | static_cast<uint64_t>(hash + 1) << STR_INFO_HASH_SHIFT;
  return hash;
}

MapKey key_of(const Cube& key) {
  int64_t v;
  const bool valid = cube_valid_int(key, v);
  if (!valid) v = cube_to_int(key);
  // Field by field: zeroing the whole key (its patterns included) cost more than hashing it.
  MapKey k;
  k.stored = stored_form(v);
  k.is_str = false;
  k.text = nullptr;
  k.len = 0;
  if (str_is_handle(v)) {
    k.is_str = true;
    k.text = str_ptr(v);
    k.len = str_len(v);
    k.hash = str_key_hash(v, k.text, k.len);
  } else if (k.stored == MAP_ZERO_KEY) {
    // 0 and MAP_ZERO_KEY are one key, so both must start their probe at the same slot.
    k.hash = HASH_BIAS;
  } else {
    k.hash = valid ? valid_key_hash(key) : trit_hash_cube(key);
  }
#if defined(__SSE2__)
  if (valid && v != 0 && !k.is_str) {
    // The key's own bytes are the pattern of its integer.
    k.has_pattern = true;
    k.lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key.t));
    k.hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key.t + 8));
  } else {
    set_pattern(k);
  }
#endif
  return k;
}

// Whether the text of the string handle stored may equal k's: a hash remembered for it that
// differs from k's rules it out without reading the text.
bool may_match_text(const MapKey& k, int64_t stored) {
  if (str_len(stored) != k.len) return false;
  uint64_t info = str_info[str_index(stored)];
  return !(info & STR_INFO_HASH_MASK) || static_cast<int>(info >> STR_INFO_HASH_SHIFT & 0xFFFF) - 1 == k.hash;
}

bool key_matches(const MapKey& k, int64_t stored) {
  if (k.is_str && str_is_handle(stored))
    return may_match_text(k, stored) && memcmp(str_ptr(stored), k.text, k.len) == 0;
  return stored == k.stored;
}

// Tests one key cell: 1 when it holds k, -1 when it is empty, 0 otherwise.
int test_cell_ref(const MapKey& k, int64_t cell) {
  int64_t stored = cube_to_int(memory[cell]);
  if (stored == 0) return -1;
  return key_matches(k, stored) ? 1 : 0;
}

// The probe of one block in the plain form: every slot of the sequence range-tested and
// converted to its integer.
int64_t probe_block_ref(int64_t block, const MapKey& k, int64_t* empty) {
  *empty = 0;
  for (int i = 0; i < MAP_SLOTS; ++i) {
    int64_t cell = block - 2 * ((k.hash + i) % MAP_SLOTS);
    if (cell < 1 || cell >= MEM_MAX) return 0;
    int r = test_cell_ref(k, cell);
    if (r < 0) {
      *empty = cell;
      return 0;
    }
    if (r > 0) return cell;
  }
  return 0;
}

#if defined(__SSE2__)
// test_cell_ref for a key with a pattern, reading the cell as bytes. Bytes 0..15 alone
// settle the common case: when they are all -1, 0 or +1 they are the balanced digits of the
// cell's value modulo 3^16, whatever bytes 16..23 hold, so bytes that differ from the key's
// and are not all zero rule out both the key and 0.
inline int test_cell_fast(const MapKey& k, int64_t cell) {
  const int8_t* t = memory[cell].t;
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
  constexpr int ALL = 0xFFFF;
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  int low_valid = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(_mm_add_epi8(a, one), two), two));
  int low_key = _mm_movemask_epi8(_mm_cmpeq_epi8(a, k.lo));
  int low_zero = _mm_movemask_epi8(_mm_cmpeq_epi8(a, zero));
  if ((low_valid == ALL) & (low_key != ALL) & (low_zero != ALL)) [[likely]]
    return 0;
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 8));
  if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, k.lo), _mm_cmpeq_epi8(b, k.hi))) == ALL) return 1;
  if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero))) == ALL) return -1;
  __m128i vb = _mm_cmpeq_epi8(_mm_max_epu8(_mm_add_epi8(b, one), two), two);
  if ((low_valid & _mm_movemask_epi8(vb)) == ALL) return 0;  // a valid integer other than the key and 0
  return test_cell_ref(k, cell);
}
#endif

inline int test_cell(const MapKey& k, int64_t cell) {
#if defined(__SSE2__)
  if (k.has_pattern) return test_cell_fast(k, cell);
#endif
  return test_cell_ref(k, cell);
}

// Slots from..to-1 of the sequence, all inside memory; 1 when found (*at the cell), -1 at an
// empty slot (*at the cell), 0 when the range holds neither.
inline int probe_range(int64_t block, const MapKey& k, int from, int to, int64_t* at) {
  for (int64_t cell = block - 2 * from, end = block - 2 * to; cell != end; cell -= 2) {
    int r = test_cell(k, cell);
    if (r == 0) [[likely]]
      continue;
    *at = cell;
    return r;
  }
  return 0;
}

// probe_block_ref with the sequence h..728, 0..h-1 run as two ranges and no range test per
// slot, when the whole block lies inside memory.
int64_t probe_block(int64_t block, const MapKey& k, int64_t* empty) {
  if (block - 2 * (MAP_SLOTS - 1) < 1 || block >= MEM_MAX) return probe_block_ref(block, k, empty);
  *empty = 0;
  int64_t at = 0;
  int r = probe_range(block, k, k.hash, MAP_SLOTS, &at);
  if (r == 0) r = probe_range(block, k, 0, k.hash, &at);
  if (r < 0) *empty = at;
  return r > 0 ? at : 0;
}

bool valid_map(int64_t m) {
  if (!memory) mem_init();
  return m >= 1 && m < MEM_MAX;
}

void put_slot(int64_t key_cell, const MapKey& k, const Cube& value) {
  mem_put(key_cell, int_to_cube(k.stored));
  mem_put(key_cell - 1, value);
}

// A new block for the chain of m, or 0 after the grow message when the heap has none.
int64_t take_block(int64_t m) {
  int64_t block = map_block_new();
  if (block == 0 && grow_warnings < MAP_GROW_WARN_MAX) {
    ++grow_warnings;
    fprintf(stderr, "[MAP] grow 실패(힙부족) — 키 drop (맵핸들=%ld)\n", static_cast<long>(m));
  }
  return block;
}

// Hangs block after last and stores the key in its home slot.
void hang_block(int64_t last, int64_t block, const MapKey& k, const Cube& value) {
  cell_write(last - MAP_LINK_OFFSET, int_to_cube(block));
  put_slot(block - 2 * (k.hash % MAP_SLOTS), k, value);
}

}  // namespace

int trit_hash_str(const char* bytes, int64_t len) {
  int a[HASH_TRITS] = {};
  for (int64_t i = 0; i < len; ++i) {
    int& t = a[i % HASH_TRITS];
    t = balanced_rem(t + static_cast<unsigned char>(bytes[i]) % 3 - 1);
  }
  return hash_value(a);
}

// Each accumulator takes the balanced remainder after every trit, which ends where the
// balanced remainder of the sum of its trits ends, so one sum per accumulator does.
int trit_hash_cube(const Cube& c) {
  static_assert(VALUE_TRITS % HASH_TRITS == 0);
  int a[HASH_TRITS];
#if defined(__SSE2__)
  // Value bytes of -1..1 sum to -4..4 per accumulator: bytes j, j+6, j+12 and j+18 added
  // lane-wise, with bytes 0..15 and 8..23 shifted into place.
  if (cube_trits_valid(c)) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.t));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.t + 8));
    __m128i sum = _mm_add_epi8(_mm_add_epi8(lo, _mm_srli_si128(lo, 6)),
                               _mm_add_epi8(_mm_srli_si128(hi, 4), _mm_srli_si128(hi, 10)));
    alignas(16) int8_t sums[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum);
    for (int j = 0; j < HASH_TRITS; ++j) a[j] = balanced_rem(sums[j]);
    return hash_value(a);
  }
#endif
  for (int j = 0; j < HASH_TRITS; ++j) {
    int sum = 0;
    for (int i = j; i < VALUE_TRITS; i += HASH_TRITS) sum += c.t[i];
    a[j] = balanced_rem(sum);
  }
  return hash_value(a);
}

// A full heap is reported once, and again only after a block could be taken since: a loop
// that keeps making maps would otherwise print it at every HASH_NEW.
bool heap_short_reported = false;
ReportKind heap_short{"[MAP] 힙 부족!"};

int64_t map_block_new() {
  int64_t block = heap_reserve(MAP_BLOCK_CELLS);
  if (block < 0) {
    if (!heap_short_reported && report_may_print(heap_short))
      fprintf(stderr, "[MAP] 힙 부족! heap=%d mem=%d\n", heap_ptr, mem_count);
    heap_short_reported = true;
    return 0;
  }
  heap_short_reported = false;
  const Cube zero = empty_cube();
  const int64_t first = block - MAP_LINK_OFFSET;
  if (memory && first >= 0 && block < MEM_MAX) {
    mem_will_write_range(first, block);
    mem_note_write_range(first, block);
    // Copied a run of cubes at a time: wide stores instead of two a cube.
    static constexpr int64_t RUN = 64;
    static const auto run = [] {
      std::array<Cube, RUN> r;
      r.fill(empty_cube());
      return r;
    }();
    for (int64_t a = first; a <= block; a += RUN)
      memcpy(&memory[a], run.data(), static_cast<size_t>(std::min(RUN, block + 1 - a)) * sizeof(Cube));
    return block;
  }
  for (int64_t a = first; a <= block; ++a) mem_put(a, zero);
  return block;
}

int64_t map_chain_next(int64_t block) {
  if (!memory) mem_init();
  int64_t link = block - MAP_LINK_OFFSET;
  if (link < 0 || link >= MEM_MAX) return 0;
  int64_t next = cube_to_int(memory[link]);
  return next > 0 && next < MEM_MAX ? next : 0;
}

MapKeyView map_key_view{};
// A key below a table's size is never taken for a string handle, so the view's readers need
// not test for one.
static_assert(2ull * MEM_CELL_LIMIT <= static_cast<uint64_t>(STR_HANDLE_BASE),
              "keys by table stay below handles");

namespace {

// --- index -------------------------------------------------------------------------------
// A map that walks keep probing far gets an index beside memory: for every key that a walk
// with an integer key would find, the key cell where that walk finds it, and which blocks
// still have an empty slot. Such walks then touch one slot instead of a chain of full
// blocks, so a map of n keys costs O(1) per access instead of O(n / 729) blocks. The index
// stays exact because every write into its key and link cells is reported (mem_watch_hit)
// and drops it; value cells change freely.
//
// Integer keys that look like string handles (handle_like) are left to the walks, which
// compare handles by text; the table by integer key holds none of them. Keys that are string
// handles have a view of their own (TextCells): for every text a walk with a string key
// finds, the cell it finds it in. The texts behind the handles in key cells stay what they
// were while str_epoch holds still, and a handle of a rewound pool that no longer passes the
// handle test is caught when its cell is read; the view is built only when every key cell
// that looks like a handle is one, so that no cell turns into a handle later.

// Walks shorter than this many probes are cheap enough to leave alone. Keys alike but for
// their last letters ("acct0" .. "acct399") crowd a few home slots: each walk probes a few
// dozen slots, and together they cost many scans of the block.
constexpr int64_t INDEX_WALK_MIN = 16;
// A map is indexed once its long walks have cost this many scans of the blocks they walked.
constexpr int64_t INDEX_DEBT_SCANS = 2;
// Handles whose debt is remembered; past this the record starts afresh.
constexpr size_t INDEX_DEBTS_MAX = 4096;

// Shows the machine code the last index's table by key; called when that table moves.
void publish_key_view();

// Stored key (never 0, the empty slot) to its key cell. Maps filled with the keys 0, 1, 2 ...
// (the common array-like use) keep them in a table by key, four bytes a key; the first key
// that table cannot hold within eight slots a key moves them all to open addressing.
class KeyCells {
 public:
  KeyCells() = default;
  KeyCells(const KeyCells&) = delete;
  KeyCells& operator=(const KeyCells&) = delete;
  ~KeyCells() {
    free_table(by_key_, by_key_bytes(by_key_size_), by_key_mapped_);
    free_table(slots_, size_ * sizeof(Slot), mapped_);
  }
  int64_t find(int64_t key) const {
    if (!hashed_) {
      const uint64_t i = by_key_index(key);
      return i < by_key_size_ ? by_key_[i] : 0;
    }
    if (size_ == 0) return 0;
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return slots_[i].cell;
      if (slots_[i].key == 0) return 0;
    }
  }
  // find, and when the keys are indexed by key, the value cell of a key a little further on
  // is asked of memory: lookups in key order, the array-like use, then find their cells in
  // the cache instead of waiting for each in turn.
  int64_t find_ahead(int64_t key) const {
    if (const uint64_t i = by_key_index(key); !hashed_ && i < by_key_size_) {
      const uintptr_t ahead = by_key_[i + MAP_LOOK_AHEAD];  // 0 for no key: a harmless address
      // Both lines of a cell that straddles two.
      const uintptr_t cell = reinterpret_cast<uintptr_t>(memory) + (ahead - 1) * sizeof(Cube);
      __builtin_prefetch(reinterpret_cast<const void*>(cell));
      __builtin_prefetch(reinterpret_cast<const void*>(cell + sizeof(Cube) - 1));
    }
    return find(key);
  }
  // The table by key (empty once the keys are hashed).
  uint32_t* by_key_cells() const { return by_key_; }
  size_t* count_cell() { return &count_; }
  size_t by_key_size() const { return by_key_size_; }
  // Key's entry in that table (its cell, 0 for none); nullptr when the table does not reach it.
  uint32_t* by_key_entry(int64_t key) {
    const uint64_t i = by_key_index(key);
    return i < by_key_size_ ? by_key_ + i : nullptr;
  }
  // Puts cell into an entry that held no key.
  void put_new(uint32_t* entry, int64_t cell) {
    ++count_;
    *entry = static_cast<uint32_t>(cell);
  }
  void put(int64_t key, int64_t cell) {
    if (!hashed_) [[likely]] {
      const uint64_t i = by_key_index(key);
      if (i < by_key_size_) [[likely]] {
        put_by_key(i, cell);
        return;
      }
    }
    put_wider(key, cell);
  }

 private:
  struct Slot {
    int64_t key, cell;
  };
  static constexpr size_t BY_KEY_MIN = 1024, BY_KEY_FREE = 4096, BY_KEY_SLOTS_PER_KEY = 8;
  // A table by key of n entries is followed by MAP_LOOK_AHEAD more that stay 0, so that any
  // key it holds may read the entry that far on.
  static size_t by_key_bytes(size_t n) { return (n + MAP_LOOK_AHEAD) * sizeof(uint32_t); }

  // The zero key is stored as MAP_ZERO_KEY and takes slot 0; negative keys fall out of range.
  static uint64_t by_key_index(int64_t key) { return key == MAP_ZERO_KEY ? 0 : static_cast<uint64_t>(key); }
  // Widens the table by key to hold slot i, unless it would then hold more than eight slots a
  // key (the open table's size at its sparsest is about as much memory).
  bool widen_by_key(uint64_t i) {
    if (i >= MEM_CELL_LIMIT) return false;  // no map holds that many keys; negative keys land here
    const uint64_t n = std::max<uint64_t>(BY_KEY_MIN, std::bit_ceil(i + 1));
    if (n > std::max<uint64_t>(BY_KEY_FREE, BY_KEY_SLOTS_PER_KEY * (count_ + 1))) return false;
    // Pages of their own grow where they lie; anything else moves to a fresh table.
    if (void* grown =
            by_key_mapped_ ? grown_pages(by_key_, by_key_bytes(by_key_size_), by_key_bytes(n)) : nullptr) {
      by_key_ = static_cast<uint32_t*>(grown);
      by_key_size_ = n;
      return true;
    }
    bool mapped;
    uint32_t* fresh = static_cast<uint32_t*>(take_table(by_key_bytes(n), mapped));
    if (by_key_size_) memcpy(fresh, by_key_, by_key_size_ * sizeof(uint32_t));
    free_table(by_key_, by_key_bytes(by_key_size_), by_key_mapped_);
    by_key_ = fresh;
    by_key_size_ = n;
    by_key_mapped_ = mapped;
    return true;
  }
  void put_by_key(uint64_t i, int64_t cell) {
    count_ += by_key_[i] == 0;
    by_key_[i] = static_cast<uint32_t>(cell);  // cells lie below MEM_CELL_LIMIT < 2^32
  }
  [[gnu::noinline, gnu::cold]] void put_wider(int64_t key, int64_t cell) {
    if (!hashed_) {
      const uint64_t i = by_key_index(key);
      if (widen_by_key(i)) {
        put_by_key(i, cell);
        publish_key_view();
        return;
      }
      to_hashed();
      publish_key_view();
    }
    put_hashed(key, cell);
  }
  void to_hashed() {
    hashed_ = true;
    count_ = 0;
    for (size_t i = 0; i < by_key_size_; ++i)
      if (by_key_[i] != 0) put_hashed(i == 0 ? MAP_ZERO_KEY : static_cast<int64_t>(i), by_key_[i]);
    free_table(by_key_, by_key_bytes(by_key_size_), by_key_mapped_);
    by_key_ = nullptr;
    by_key_size_ = 0;
  }

  void put_hashed(int64_t key, int64_t cell) {
    if (2 * (count_ + 1) > size_) grow();
    size_t i = home(key);
    while (slots_[i].key != 0 && slots_[i].key != key) i = (i + 1) & mask_;
    if (slots_[i].key == 0) ++count_;
    slots_[i] = {key, cell};
  }
  // Keys that differ only in their low six bits share one aligned run of 64 slots, so a
  // walk over neighbouring keys stays in a few cache lines; the rest of the key picks the
  // run by the top bits of its product with 2^64 / phi.
  size_t home(int64_t key) const {
    const uint64_t k = static_cast<uint64_t>(key);
    return static_cast<size_t>(((k >> 6) * 0x9E3779B97F4A7C15ull) >> shift_ ^ (k & 63)) & mask_;
  }
  void grow() {
    const size_t n = size_ == 0 ? 1024 : 4 * size_;
    bool mapped;
    Slot* fresh = static_cast<Slot*>(take_table(n * sizeof(Slot), mapped));
    Slot* old = slots_;
    const size_t old_size = size_;
    const bool old_mapped = mapped_;
    slots_ = fresh;
    size_ = n;
    mapped_ = mapped;
    mask_ = n - 1;
    shift_ = 64 - __builtin_ctzll(n);
    count_ = 0;
    for (size_t k = 0; k < old_size; ++k)
      if (old[k].key != 0) put_hashed(old[k].key, old[k].cell);
    free_table(old, old_size * sizeof(Slot), old_mapped);
  }

  // The tables come zeroed from the kernel, all at once: a table of a million keys would
  // otherwise be written twice and faulted in a page at a time.
  static void* take_table(size_t bytes, bool& mapped) {
    mapped = true;
    if (void* p = zeroed_pages(bytes)) return p;
    mapped = false;
    if (void* p = calloc(bytes, 1)) return p;
    throw std::bad_alloc();
  }
  static void free_table(void* p, size_t bytes, bool mapped) {
    if (mapped)
      release_pages(p, bytes);
    else
      free(p);
  }

  uint32_t* by_key_ = nullptr;
  size_t by_key_size_ = 0;
  bool by_key_mapped_ = false, hashed_ = false;
  Slot* slots_ = nullptr;
  size_t size_ = 0, mask_ = 0, count_ = 0;
  int shift_ = 64;
  bool mapped_ = false;
};

// Text hash to key cell, open addressing; texts of one hash (they differ) each take a slot.
class TextCells {
 public:
  // key is the handle in the key cell when it was entered, which it holds while the view
  // stands (a write to a key cell drops the index): finds compare it without reading the cell.
  struct Slot {
    uint64_t hash;
    int64_t cell;  // 0 for an empty slot
    int64_t key;
  };
  void clear() {
    slots_.assign(MIN_SLOTS, Slot{0, 0, 0});
    count_ = 0;
  }
  size_t home(uint64_t hash) const { return static_cast<size_t>(hash) & (slots_.size() - 1); }
  size_t next(size_t i) const { return (i + 1) & (slots_.size() - 1); }
  Slot& at(size_t i) { return slots_[i]; }
  void put_new(uint64_t hash, int64_t cell, int64_t key) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    size_t i = home(hash);
    while (slots_[i].cell != 0) i = next(i);
    slots_[i] = {hash, cell, key};
    ++count_;
  }

 private:
  static constexpr size_t MIN_SLOTS = 64;
  void grow() {
    std::vector<Slot> old(std::max(MIN_SLOTS, 2 * slots_.size()), Slot{0, 0, 0});
    old.swap(slots_);
    count_ = 0;
    for (const Slot& e : old)
      if (e.cell != 0) put_new(e.hash, e.cell, e.key);
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// The empty slots of one block, a bit per slot.
struct EmptySlots {
  static constexpr int WORDS = (MAP_SLOTS + 63) / 64;
  uint64_t w[WORDS] = {};
  void set(int s) { w[s / 64] |= 1ull << (s % 64); }
  void set_all() {
    for (uint64_t& word : w) word = ~0ull;
    w[WORDS - 1] >>= 64 * WORDS - MAP_SLOTS;
  }
  void clear(int s) { w[s / 64] &= ~(1ull << (s % 64)); }
  bool has(int s) const { return w[s / 64] >> (s % 64) & 1; }
  // The first empty slot from h on, round the block; -1 when there is none.
  int next_from(int h) const {
    if (has(h)) return h;  // keys put in order mostly find their home slot
    for (int k = 0; k <= WORDS; ++k) {
      int i = (h / 64 + k) % WORDS;
      uint64_t bits = w[i];
      if (k == 0) bits &= ~0ull << (h % 64);
      if (k == WORDS) bits &= (1ull << (h % 64)) - 1;
      if (bits) return i * 64 + __builtin_ctzll(bits);
    }
    return -1;
  }
};

// One block of an indexed chain; a power of two in size, so that the count of blocks is a shift.
struct alignas(128) IndexedBlock {
  int64_t at;    // the block's address
  int32_t used;  // filled slots
  // Some key cell lies past an empty slot of its probe sequence, where only a write behind
  // the map's back can put it. Filling that slot would bring it into view.
  bool hidden;
  bool text_hidden;  // the same for a string key's sequence, while the text view is kept
  EmptySlots empty;
};

struct MapIndex {
  int64_t handle;
  int32_t mem_max;                   // the walks' range test depends on it
  std::vector<IndexedBlock> blocks;  // in chain order
  size_t open;                       // the first block with an empty slot; blocks.size() when none
  KeyCells keys;
  // The view by text, kept while texts_valid and str_epoch is texts_epoch. Walks with string
  // keys pay texts_debt toward its rebuild when it is not.
  bool texts_valid = false;
  uint64_t texts_epoch = 0;
  int64_t texts_debt = 0;
  TextCells texts;
  // The string handle the view last found and its key cell (0: none): a word looked up, then
  // fetched and stored again, is found once. While the view stands its text stays that text
  // and its key stays where it was found; a new key goes into an empty slot, which no walk to
  // a key it finds passes.
  int64_t found_handle = 0, found_cell = 0, found_key = 0;
};

std::unordered_map<int64_t, std::unique_ptr<MapIndex>> indexes;  // by handle
MapIndex* last_index = nullptr;
// Indexed blocks by their lowest cell (the link): the block's address and its index. No two
// overlap, so a write into one block's value cells never touches another's key cells.
std::map<int64_t, std::pair<int64_t, MapIndex*>> watched;
std::unordered_map<int64_t, int64_t> debts;  // probes of long walks, by handle

void publish_key_view() {
  MapIndex* ix = last_index;
  if (!ix || ix->keys.by_key_size() == 0) {
    map_key_view = {};
    return;
  }
  map_key_view = {ix->handle, ix->keys.by_key_cells(), ix->keys.by_key_size(), ix->mem_max, 0, nullptr,
                  nullptr,    ix->keys.count_cell()};
  if (ix->open < ix->blocks.size() && !ix->blocks[ix->open].hidden &&
      !(ix->texts_valid && ix->blocks[ix->open].text_hidden)) {
    IndexedBlock& b = ix->blocks[ix->open];
    map_key_view.put_block = b.at;
    map_key_view.put_empty = b.empty.w;
    map_key_view.put_used = &b.used;
  }
}

void update_watch_span() {
  if (watched.empty()) {
    mem_watch_set(0, 0);
    return;
  }
  const int64_t lo = watched.begin()->first;
  mem_watch_set(lo, static_cast<uint64_t>(watched.rbegin()->second.first - lo + 1));
}

// Whether some watched block shares a cell with lo..hi.
bool watch_overlaps(int64_t lo, int64_t hi) {
  auto it = watched.upper_bound(hi);
  return it != watched.begin() && std::prev(it)->second.first >= lo;
}

[[gnu::cold]] void drop_index(MapIndex* ix) {
  for (const IndexedBlock& b : ix->blocks) watched.erase(b.at - MAP_LINK_OFFSET);
  update_watch_span();
  if (last_index == ix) {
    last_index = nullptr;
    publish_key_view();
  }
  indexes.erase(ix->handle);
}

// A block the fast probe may walk: wholly inside memory, link cell included.
bool block_inside(int64_t b) { return b >= MAP_LINK_OFFSET && b < MEM_MAX; }

// Byte j of sums is 4 plus the four trits j; its remainder mod 3 is the hash's trit j plus
// 1, so the hash is those remainders read as base-3 digits. Bytes 0..5 are at most 8: byte
// times 11, shifted by 5, is its quotient by 3, and none of them carries into the next
// (what bytes 6 and 7 carry only moves up).
inline int hash_of_sums(uint64_t sums) {
  constexpr uint64_t THIRDS = 0x030303030303ull, PAIRS = 0x00FF00FF00FFull,
                     FOLD = 81 + (9ull << 16) + (1ull << 32);
  const uint64_t rem = sums - 3 * ((sums * 11 >> 5) & THIRDS);
  const uint64_t pairs = (rem & PAIRS) + 3 * (rem >> 8 & PAIRS);  // 16-bit lanes
  return static_cast<int>(pairs * FOLD >> 32 & 0xFFFF);
}

// trit_hash_cube of an integer cube from its value bytes: the hash's trit j is the sum of
// trits j, j + 6, j + 12 and j + 18, taken mod 3.
inline int hash_of_words(const CubeValueWords& q) {
#if defined(__SSE2__)
  // Bytes 0..5 of sums: the four groups of six trits added byte by byte, where -1 is 0xFF and
  // no byte carries into the next, plus 4. Bytes 6 and 7 take whatever the shifts bring.
  const __m128i x = _mm_set_epi64x(static_cast<int64_t>(q.w[1]), static_cast<int64_t>(q.w[0]));
  const __m128i y = _mm_cvtsi64_si128(static_cast<int64_t>(q.w[2]));
  const __m128i groups = _mm_add_epi8(_mm_add_epi8(x, _mm_srli_si128(x, 6)),
                                      _mm_add_epi8(_mm_srli_si128(x, 12), _mm_srli_si128(y, 2)));
  const uint64_t sums = static_cast<uint64_t>(
      _mm_cvtsi128_si64(_mm_add_epi8(_mm_add_epi8(groups, _mm_slli_si128(y, 4)), _mm_set1_epi8(4))));
#else
  auto digits = [](uint64_t t) {  // 0..2 (trit + 1) per byte, with no carry across bytes
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full, ONES = 0x0101010101010101ull;
    return ((t & LOW7) + ONES) ^ (t & ~LOW7);
  };
  const uint64_t p0 = digits(q.w[0]), p1 = digits(q.w[1]), p2 = digits(q.w[2]);
  // The same sums from the digits; the shifts bring bytes into 6 and 7 too.
  const uint64_t sums = p0 + (p0 >> 48) + (p1 << 16) + (p1 >> 32) + (p2 << 32) + (p2 >> 16);
#endif
  return hash_of_sums(sums);
}

int valid_key_hash(const Cube& key) {
  CubeValueWords q;
  memcpy(q.w, key.t, sizeof q.w);
  return hash_of_words(q);
}

// map_hash_digits' tables, from the digits (trit + 1) of a key's trits 0..7 and 8..15, u0 and
// u1: trit k adds its digit to the sum of the hash's trit k mod 6, and the zero trits 16..23
// add 1 each (folded into high).
constexpr MapHashDigits make_hash_digits() {
  MapHashDigits t{};
  for (int64_t u = 0; u < OCTET_VALUES; ++u) {
    int sum_low[HASH_TRITS] = {}, sum_high[HASH_TRITS] = {};
    int64_t d = u;
    for (int k = 0; k < 8; ++k, d /= 3) {
      sum_low[k % HASH_TRITS] += static_cast<int>(d % 3);
      sum_high[(8 + k) % HASH_TRITS] += static_cast<int>(d % 3);
    }
    for (int k = 16; k < VALUE_TRITS; ++k) ++sum_high[k % HASH_TRITS];
    for (int j = HASH_TRITS - 1; j >= 0; --j) {
      t.low[u] = static_cast<uint16_t>(t.low[u] * 5 + sum_low[j] % 3);
      t.high[u] = static_cast<uint16_t>(t.high[u] * 5 + sum_high[j] % 3);
    }
  }
  // Four digit sums over a trit's four places are 4 more than its trits' sum, so each base-5
  // digit's remainder mod 3 is the hash's trit plus 1: the slot, read as base-3 digits.
  for (int s = 0; s < MAP_HASH_DIGIT_SUMS; ++s) {
    int slot = 0;
    for (int j = HASH_TRITS - 1, q = s; j >= 0; --j) {
      int place = 1;
      for (int k = 0; k < j; ++k) place *= 5;
      slot = slot * 3 + q / place % 5 % 3;
      q %= place;
    }
    t.slot[s] = static_cast<uint16_t>(slot);
  }
  return t;
}

// The hash a stored key probes from: key 0, stored as MAP_ZERO_KEY, hashes as the zero cube.
inline int hash_of_stored(int64_t stored, const CubeValueWords& q) {
  return stored == MAP_ZERO_KEY ? HASH_BIAS : hash_of_words(q);
}
inline int hash_of_stored(int64_t stored) { return hash_of_stored(stored, cube_value_words(stored)); }

// A stored key's value words and hash; keys of sixteen trits take both from their two
// base-6561 digits, which the table of sums turns into the hash without the words.
struct WordsAndHash {
  CubeValueWords words;
  int hash;
};
inline WordsAndHash words_and_hash(int64_t stored) {
  if (stored < -SIXTEEN_TRITS_MAX || stored > SIXTEEN_TRITS_MAX) [[unlikely]] {
    const CubeValueWords words = cube_value_words(stored);
    return {words, hash_of_stored(stored, words)};
  }
  const uint64_t u = static_cast<uint64_t>(stored + SIXTEEN_TRITS_MAX), u1 = cube_div6561(u),
                 u0 = u - u1 * OCTET_VALUES;
  return {{{cube_octet_words.w[u0], cube_octet_words.w[u1], 0}},
          map_hash_digits.slot[map_hash_digits.low[u0] + map_hash_digits.high[u1]]};
}

// The key cells of block b as integers, and gap[s]: steps back from slot s to the nearest
// empty slot before it, round the block (MAP_SLOTS + 1 when none is). A key probed from
// hash h is in view at s when (s - h) mod MAP_SLOTS is below gap[s].
void read_block(int64_t b, int64_t (&vals)[MAP_SLOTS], int32_t (&gap)[MAP_SLOTS]) {
  int32_t last_empty = -1;
  for (int s = 0; s < MAP_SLOTS; ++s) {
    vals[s] = cube_to_int(memory[b - 2 * s]);
    if (vals[s] == 0) last_empty = s;
  }
  if (last_empty < 0) {
    for (int32_t& g : gap) g = MAP_SLOTS + 1;
  } else {
    for (int k = 1, prev = last_empty; k <= MAP_SLOTS; ++k) {
      int s = (last_empty + k) % MAP_SLOTS;
      gap[s] = (s - prev + MAP_SLOTS) % MAP_SLOTS;
      if (gap[s] == 0) gap[s] = MAP_SLOTS;
      if (vals[s] == 0) prev = s;
    }
  }
}

// Enters the keys of block b (the next of the chain) that a walk would find there: a key
// is found at the first of its cells in probe order from its hash, when no empty slot lies
// before it on the way.
void index_block(MapIndex& ix, int64_t b) {
  int64_t vals[MAP_SLOTS];
  int32_t gap[MAP_SLOTS];
  read_block(b, vals, gap);
  int32_t used = 0;
  bool hidden = false;
  EmptySlots empty;
  for (int s = 0; s < MAP_SLOTS; ++s) {
    if (vals[s] != 0)
      ++used;
    else
      empty.set(s);
  }
  for (int s = 0; s < MAP_SLOTS; ++s) {
    int64_t v = vals[s];
    // No integer key the index answers for matches these.
    if (v == 0 || v > CUBE_INT_MAX || v < -CUBE_INT_MAX || handle_like(v)) continue;
    int h = hash_of_stored(v);
    int d = (s - h + MAP_SLOTS) % MAP_SLOTS;
    if (d >= gap[s]) {
      hidden = true;
      continue;
    }
    if (int64_t at = ix.keys.find(v)) {
      if (at < b - 2 * (MAP_SLOTS - 1) || at > b) continue;  // found in an earlier block
      int d_at = (static_cast<int>((b - at) / 2) - h + MAP_SLOTS) % MAP_SLOTS;
      if (d_at <= d) continue;
    }
    ix.keys.put(v, b - 2 * s);
  }
  ix.blocks.push_back({b, used, hidden, false, empty});
  if (ix.open == ix.blocks.size() - 1 && used == MAP_SLOTS) ix.open = ix.blocks.size();
}

// The slot of texts holding the key cell of text (hash th) when it holds one: the cell's
// handle reads as that text.
enum class Found { YES, NO, UNSURE };
Found find_text(MapIndex& ix, int64_t h, const char* text, int32_t len, uint64_t th, size_t& at) {
  for (size_t i = ix.texts.home(th);; i = ix.texts.next(i)) {
    const TextCells::Slot& e = ix.texts.at(i);
    if (e.cell == 0) return Found::NO;
    if (e.hash != th) continue;
    const int64_t w = e.key;
    if (w != h) {
      if (!str_is_handle(w)) return Found::UNSURE;  // the pool was rewound below it
      if (str_len(w) != len || memcmp(str_ptr(w), text, static_cast<size_t>(len)) != 0) continue;
    }
    at = i;
    return Found::YES;
  }
}

// Builds ix's view by text: every string in a key cell where a walk with a key of its text
// stops first. Left invalid when some key cell looks like a handle without being one now
// (it would become one, with a text never seen, as strings are stored).
void index_texts(MapIndex& ix) {
  ix.texts.clear();
  ix.texts_valid = false;
  ix.found_cell = 0;
  ix.texts_epoch = str_epoch;
  ix.texts_debt = 0;
  for (IndexedBlock& b : ix.blocks) {
    b.text_hidden = false;
    int64_t vals[MAP_SLOTS];
    int32_t gap[MAP_SLOTS];
    read_block(b.at, vals, gap);
    for (int s = 0; s < MAP_SLOTS; ++s) {
      const int64_t v = vals[s];
      if (!handle_like(v)) continue;
      if (v < STR_HANDLE_BASE || v >= STR_HANDLE_BASE + str_count) return;
      const char* text = str_ptr(v);
      const int32_t len = str_len(v);
      const int h = str_key_hash(v, text, len);
      const int d = (s - h + MAP_SLOTS) % MAP_SLOTS;
      if (d >= gap[s]) {
        b.text_hidden = true;
        continue;
      }
      const uint64_t th = text_hash(text, len);
      const int64_t cell = b.at - 2 * s;
      size_t at;
      if (find_text(ix, v, text, len, th, at) == Found::YES) {
        TextCells::Slot& seen = ix.texts.at(at);
        if (seen.cell < b.at - 2 * (MAP_SLOTS - 1) || seen.cell > b.at)
          continue;  // found in an earlier block
        if ((static_cast<int>((b.at - seen.cell) / 2) - h + MAP_SLOTS) % MAP_SLOTS < d) continue;
        seen.cell = cell;  // nearer the text's hash than the one entered before
        seen.key = v;
        continue;
      }
      ix.texts.put_new(th, cell, v);
    }
  }
  ix.texts_valid = true;
  if (&ix == last_index) publish_key_view();
}

void watch_block(MapIndex* ix, int64_t b) {
  watched[b - MAP_LINK_OFFSET] = {b, ix};
  update_watch_span();
}

// Indexes the chain from m; nothing when a block is not wholly inside memory, blocks overlap
// or one is already watched for another handle.
void build_index(int64_t m) {
  std::vector<int64_t> chain;
  for (int64_t b = m; b != 0; b = map_chain_next(b)) {
    if (!block_inside(b) || static_cast<int64_t>(chain.size()) >= MAP_CHAIN_MAX) return;
    chain.push_back(b);
  }
  std::vector<int64_t> sorted = chain;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i + 1 < sorted.size() && sorted[i + 1] - sorted[i] < MAP_BLOCK_CELLS) return;
    if (watch_overlaps(sorted[i] - MAP_LINK_OFFSET, sorted[i])) return;
  }
  auto ix = std::make_unique<MapIndex>();
  ix->handle = m;
  ix->mem_max = MEM_MAX;
  ix->open = 0;
  for (int64_t b : chain) index_block(*ix, b);
  index_texts(*ix);
  for (int64_t b : chain) watch_block(ix.get(), b);
  indexes[m] = std::move(ix);
}

// Counts a walk of m that probed this many slots over this many blocks; text tells a walk
// with a string key, which an index without its view by text owes toward that view.
void owe(int64_t m, int64_t probes, int64_t blocks, bool text) {
  if (probes < INDEX_WALK_MIN) return;
  if (auto it = indexes.find(m); it != indexes.end()) {
    MapIndex& ix = *it->second;
    if (text && !ix.texts_valid && (ix.texts_debt += probes) >= INDEX_DEBT_SCANS * MAP_SLOTS * blocks)
      index_texts(ix);
    return;
  }
  if (debts.size() >= INDEX_DEBTS_MAX) debts.clear();
  int64_t& debt = debts[m];
  debt += probes;
  if (debt < INDEX_DEBT_SCANS * MAP_SLOTS * blocks) return;
  debts.erase(m);
  build_index(m);
}

// The index of m when one is kept and still describes memory.
[[gnu::noinline, gnu::cold]] MapIndex* index_looked_up(int64_t m) {
  // Every indexed map's first block is watched: maps outside the span (a program's small
  // maps, below its large ones on the heap) are answered without a search.
  if (indexes.empty() || static_cast<uint64_t>(m - mem_watch_lo) >= mem_watch_len) return nullptr;
  MapIndex* ix = last_index;
  if (!ix || ix->handle != m) {
    auto it = indexes.find(m);
    if (it == indexes.end()) return nullptr;
    ix = last_index = it->second.get();
    publish_key_view();
  }
  if (ix->mem_max != MEM_MAX) {
    drop_index(ix);
    return nullptr;
  }
  return ix;
}

// A dropped index is never the last one, so the last one for m is still whole.
inline MapIndex* index_of(int64_t m) {
  MapIndex* ix = last_index;
  if (ix && ix->handle == m && ix->mem_max == MEM_MAX) [[likely]]
    return ix;
  return index_looked_up(m);
}

// What an indexed store did; WALK: nothing yet, the index disagreed with memory; DECLINE:
// nothing yet, the index cannot answer for the key.
enum class Stored { YES, NO, WALK, DECLINE };

// The view by text no longer describes the strings, or a filled slot may bring a hidden
// string key into view: walks answer string keys until it is built again.
void drop_texts(MapIndex* ix) {
  ix->texts_valid = false;
  ix->texts_debt = 0;
  ix->found_cell = 0;
}

// A value cell takes a cube as it is, an integer as its cube.
void write_value(Cube& c, const Cube& value) { c = value; }
void write_value(Cube& c, int64_t value) { cube_store_words_plain(c, cube_value_words_near(value)); }

// The open block filled up: the next one with an empty slot opens.
[[gnu::noinline]] void pass_full_blocks(MapIndex* ix) {
  while (ix->open < ix->blocks.size() && ix->blocks[ix->open].used == MAP_SLOTS) ++ix->open;
  if (ix == last_index) publish_key_view();
}

// Puts a new key into empty slot s of block j of the index: the first from its hash, where
// the walk, which meets no empty slot in the full blocks before it, would put it.
// entry is the key's empty entry in the table by key, when the caller has it.
template <typename Value>
[[gnu::always_inline]] inline Stored indexed_put(MapIndex* ix, size_t j, int64_t stored,
                                                 const CubeValueWords& key, int s, Value value,
                                                 uint32_t* entry = nullptr) {
  if (s < 0) return Stored::WALK;
  IndexedBlock& b = ix->blocks[j];
  const int64_t cell = b.at - 2 * s;
  cube_store_words_plain(memory[cell], key);
  write_value(memory[cell - 1], value);
  if (entry)
    ix->keys.put_new(entry, cell);
  else
    ix->keys.put(stored, cell);
  b.empty.clear(s);
  if (b.text_hidden) drop_texts(ix);
  if (b.hidden) {
    drop_index(ix);
    return Stored::YES;
  }
  if (++b.used == MAP_SLOTS) pass_full_blocks(ix);
  return Stored::YES;
}

// Hangs a new block on ix's chain, whose blocks are all full, for the key k. WALK: the block
// is open in the index, for the caller to put k into its home slot; YES: k is stored there
// and the index is gone; NO: the heap has no room.
Stored grow_indexed(MapIndex*& ix, const MapKey& k, const Cube& value) {
  const int64_t m = ix->handle, last = ix->blocks.back().at;
  const int64_t block = take_block(m);  // clearing it may drop indexes, this one too
  if (block == 0) return Stored::NO;
  ix = index_of(m);
  if (!ix || !block_inside(block) || watch_overlaps(block - MAP_LINK_OFFSET, block)) {
    if (ix) drop_index(ix);
    hang_block(last, block, k, value);
    return Stored::YES;
  }
  cube_store_int(memory[last - MAP_LINK_OFFSET], block);  // a watched cell: the index follows
  ix->blocks.push_back({block, 0, false, false, {}});
  ix->blocks.back().empty.set_all();
  ix->open = ix->blocks.size() - 1;
  if (ix == last_index) publish_key_view();  // the blocks moved
  watch_block(ix, block);
  return Stored::WALK;
}

Stored indexed_store(MapIndex* ix, int64_t stored, const Cube& value) {
  if (int64_t cell = ix->keys.find(stored)) {
    memory[cell - 1] = value;
    return Stored::YES;
  }
  const CubeValueWords key = cube_value_words_near(stored);
  const int h = hash_of_stored(stored, key);
  if (ix->open < ix->blocks.size())
    return indexed_put<const Cube&>(ix, ix->open, stored, key, ix->blocks[ix->open].empty.next_from(h),
                                    value);
  MapKey k{};
  k.stored = stored;
  k.hash = h;
  if (Stored r = grow_indexed(ix, k, value); r != Stored::WALK) return r;
  // A new block: the home slot is empty.
  return indexed_put<const Cube&>(ix, ix->open, stored, key, h, value);
}

// The view by text of ix when it describes the strings; a stale one is dropped.
inline bool texts_usable(MapIndex* ix) {
  if (ix->texts_valid && ix->texts_epoch == str_epoch) [[likely]]
    return true;
  if (ix->texts_valid) drop_texts(ix);
  return false;
}

// The view's last find for the string h, 0 when it was another or when the handle in that
// key cell, another one of the same text, was rewound out of the pool since (which moves no
// epoch until its index is stored again).
// No write reaches that key cell while the view stands (it drops the index), so the handle
// it held when found is the one it holds.
inline int64_t found_before(const MapIndex* ix, int64_t h) {
  if (h != ix->found_handle || ix->found_cell == 0) return 0;
  return ix->found_key == h || str_is_handle(ix->found_key) ? ix->found_cell : 0;
}
inline void found_now(MapIndex* ix, int64_t h, const TextCells::Slot& found) {
  ix->found_handle = h;
  ix->found_cell = found.cell;
  ix->found_key = found.key;
}

// The key cell a walk with the string key h finds (0: none) when the view by text answers.

bool text_cell(MapIndex* ix, int64_t h, int64_t& cell) {
  if (!texts_usable(ix)) return false;
  if ((cell = found_before(ix, h)) != 0) return true;
  const char* text = str_ptr(h);
  const int32_t len = str_len(h);
  size_t at;
  switch (find_text(*ix, h, text, len, text_hash(text, len), at)) {
    case Found::YES:
      cell = ix->texts.at(at).cell;
      found_now(ix, h, ix->texts.at(at));
      return true;
    case Found::NO:
      cell = 0;
      return true;
    case Found::UNSURE:
      break;
  }
  drop_texts(ix);
  return false;
}

// Puts the new string key h into empty slot s of ix's open block, where a walk would.
Stored put_text(MapIndex* ix, int s, int64_t h, uint64_t th, const Cube& value) {
  if (s < 0) return Stored::WALK;
  IndexedBlock& b = ix->blocks[ix->open];
  const int64_t cell = b.at - 2 * s;
  cube_store_int(memory[cell], h);
  memory[cell - 1] = value;
  b.empty.clear(s);
  if (b.hidden) {
    drop_index(ix);
    return Stored::YES;
  }
  ix->texts.put_new(th, cell, h);
  if (b.text_hidden) drop_texts(ix);
  if (++b.used == MAP_SLOTS) pass_full_blocks(ix);
  return Stored::YES;
}

Stored text_store(MapIndex* ix, int64_t h, const Cube& value) {
  if (!texts_usable(ix)) return Stored::DECLINE;
  if (const int64_t cell = found_before(ix, h)) {
    cube_copy_fresh(memory[cell - 1], value);
    return Stored::YES;
  }
  const char* text = str_ptr(h);
  const int32_t len = str_len(h);
  const uint64_t th = text_hash(text, len);
  size_t at;
  switch (find_text(*ix, h, text, len, th, at)) {
    case Found::YES:
      found_now(ix, h, ix->texts.at(at));
      cube_copy_fresh(memory[ix->found_cell - 1], value);
      return Stored::YES;
    case Found::UNSURE:
      drop_texts(ix);
      return Stored::DECLINE;
    case Found::NO:
      break;
  }
  const int h6 = str_key_hash(h, text, len);
  if (ix->open < ix->blocks.size())
    return put_text(ix, ix->blocks[ix->open].empty.next_from(h6), h, th, value);
  MapKey k{};
  k.stored = h;
  k.hash = h6;
  if (Stored r = grow_indexed(ix, k, value); r != Stored::WALK) return r;
  return put_text(ix, h6, h, th, value);
}

// The key cell of key when a walk of m stops at its first probe, in m's own block, on the
// key's own value: maps of a few keys (a struct's fields) mostly find a key there. 0 when
// not; q are the key's value bytes, all -1, 0 or +1, and v its integer.
inline int64_t home_cell(int64_t m, const CubeValueWords& q, int64_t v) {
  int h;
  if (str_is_handle(v))
    h = str_key_hash(v, str_ptr(v), str_len(v));
  else if (v != 0 && v != MAP_ZERO_KEY && !handle_like(v))  // 0's key probes from 0's slot
    h = hash_of_words(q);
  else
    return 0;
  const int64_t cell = m - 2 * h;
  if (!valid_map(m) || cell < 1) return 0;
  return memcmp(memory[cell].t, q.w, VALUE_TRITS) == 0 ? cell : 0;
}

// home_cell for a key of sixteen trits other than 0, its value bytes 16..23 zero: no such key
// is or may become a string handle, so its bytes alone give its home slot. 0 when the key is
// not of that form or not at its home slot.
inline int64_t small_home_cell(int64_t m, const CubeValueWords& q) {
  if (q.w[2] != 0 || (q.w[0] | q.w[1]) == 0) return 0;
#if defined(__SSE2__)
  const __m128i two = _mm_set1_epi8(2);
  const __m128i d = _mm_add_epi8(_mm_set_epi64x(static_cast<int64_t>(q.w[1]), static_cast<int64_t>(q.w[0])),
                                 _mm_set1_epi8(1));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d, two), two)) != 0xFFFF) return 0;
#else
  return 0;
#endif
  const int64_t cell = m - 2 * static_cast<int64_t>(hash_of_words(q));
  if (!valid_map(m) || cell < 1) return 0;
  return memcmp(memory[cell].t, q.w, VALUE_TRITS) == 0 ? cell : 0;
}

// --- walks -------------------------------------------------------------------------------

using ProbeFn = int64_t (*)(int64_t block, const MapKey& k, int64_t* empty);

// Slots a probe of block from hash h looked at before it stopped at cell (0: all of them).
int64_t probes_to(int64_t block, int h, int64_t cell) {
  if (cell == 0) return MAP_SLOTS;
  return (static_cast<int>((block - cell) / 2) - h + MAP_SLOTS) % MAP_SLOTS + 1;
}

template <ProbeFn probe, bool counted>
const Cube* lookup_walk(int64_t m, const Cube& key) {
  if (!valid_map(m)) return nullptr;
  MapKey k = key_of(key);
  int64_t block = m, empty, probes = 0, walked = 0;
  const Cube* found = nullptr;
  for (; block != 0 && walked < MAP_CHAIN_MAX; ++walked) {
    int64_t cell = probe(block, k, &empty);
    if (counted) probes += probes_to(block, k.hash, cell ? cell : empty);
    if (cell) {
      found = &memory[cell - 1];
      ++walked;
      break;
    }
    block = map_chain_next(block);
  }
  if (counted) owe(m, probes, walked, k.is_str);
  return found;
}

template <ProbeFn probe, bool counted>
bool store_walk(int64_t m, const Cube& key, const Cube& value) {
  if (!valid_map(m)) return false;
  MapKey k = key_of(key);
  int64_t block = m, last = m, first_empty = 0, empty, probes = 0, walked = 0;
  bool stored = false;
  for (; block != 0 && walked < MAP_CHAIN_MAX; ++walked) {
    int64_t cell = probe(block, k, &empty);
    if (counted) probes += probes_to(block, k.hash, cell ? cell : empty);
    if (cell) {
      mem_note_write(cell - 1);
      memory[cell - 1] = value;
      stored = true;
      ++walked;
      break;
    }
    if (first_empty == 0) first_empty = empty;
    last = block;
    block = map_chain_next(block);
  }
  if (!stored && first_empty != 0) {
    put_slot(first_empty, k, value);
    stored = true;
  } else if (!stored) {
    int64_t grown = take_block(m);
    if (grown == 0) return false;
    hang_block(last, grown, k, value);
    stored = true;
  }
  if (counted) owe(m, probes, walked, k.is_str);
  return stored;
}

}  // namespace

void mem_watch_hit(int64_t lo, int64_t hi) {
  std::vector<MapIndex*> hit;
  for (auto it = watched.upper_bound(hi); it != watched.begin();) {
    --it;
    const int64_t block = it->second.first;
    if (block < lo) break;
    // One cell below the block's address by an odd step is a value cell: no walk reads it.
    if (lo == hi && (block - lo) % 2 != 0) break;
    if (std::find(hit.begin(), hit.end(), it->second.second) == hit.end()) hit.push_back(it->second.second);
  }
  for (MapIndex* ix : hit) drop_index(ix);
}

// The key is read as its value words once: the opcodes hand over a cube they just pushed. A
// key at its home slot is found there in maps with an index too, whose walks stop there.
const Cube* map_lookup(int64_t m, const Cube& key) {
  const CubeValueWords q = cube_value_words_fresh(key);
  if (int64_t cell = small_home_cell(m, q)) [[likely]]
    return &memory[cell - 1];
  MapIndex* ix = index_of(m);
  int64_t v = 0;
  const bool valid = cube_words_valid_int(q, v);
  if (ix) {
    int64_t cell;
    if (valid && !handle_like(v)) {
      cell = ix->keys.find_ahead(stored_form(v));
      return cell ? &memory[cell - 1] : nullptr;
    }
    if (valid && str_is_handle(v) && text_cell(ix, v, cell)) return cell ? &memory[cell - 1] : nullptr;
  } else if (valid) {
    if (int64_t cell = home_cell(m, q, v)) return &memory[cell - 1];
  }
  return lookup_walk<probe_block, true>(m, key);
}

bool map_store(int64_t m, const Cube& key, const Cube& value) {
  const CubeValueWords q = cube_value_words_fresh(key);
  if (int64_t cell = small_home_cell(m, q)) [[likely]] {
    mem_note_write(cell - 1);
    cube_copy_fresh(memory[cell - 1], value);
    return true;
  }
  MapIndex* ix = index_of(m);
  int64_t v = 0;
  const bool valid = cube_words_valid_int(q, v);
  if (ix) {
    Stored r = Stored::DECLINE;
    if (valid && !handle_like(v))
      r = indexed_store(ix, stored_form(v), value);
    else if (valid && str_is_handle(v))
      r = text_store(ix, v, value);
    switch (r) {
      case Stored::YES:
        return true;
      case Stored::NO:
        return false;
      case Stored::WALK:
        if (MapIndex* stale = index_of(m)) drop_index(stale);
        break;
      case Stored::DECLINE:
        break;
    }
  } else if (valid) {
    if (int64_t cell = home_cell(m, q, v)) {
      mem_note_write(cell - 1);
      cube_copy_fresh(memory[cell - 1], value);
      return true;
    }
  }
  return store_walk<probe_block, true>(m, key, value);
}

bool map_lookup_indexed(int64_t m, int64_t key, const Cube*& found, const Cube* lo, const Cube* hi) {
  MapIndex* ix = index_of(m);
  if (!ix || handle_like(key)) return false;
  int64_t cell = ix->keys.find_ahead(stored_form(key));
  found = cell ? &memory[cell - 1] : nullptr;
  return !found || found < lo || found > hi;
}

int64_t map_key_cell(int64_t m, int64_t key) {
  const MapIndex* ix = last_index;
  if (!ix || ix->handle != m || ix->mem_max != MEM_MAX || handle_like(key)) return -1;
  return ix->keys.find_ahead(stored_form(key));
}

namespace {

// map_store_indexed past its common case.
[[gnu::noinline]] bool store_indexed_rest(MapIndex* ix, int64_t key, int64_t value, const Cube* lo,
                                          const Cube* hi) {
  auto clear_of = [&](int64_t cell) { return &memory[cell] < lo || &memory[cell - 1] > hi; };
  const int64_t stored = stored_form(key);
  // A key the table by key reaches is below any string handle.
  uint32_t* entry = ix->keys.by_key_entry(stored);
  if (!entry && handle_like(key)) return false;
  if (int64_t cell = entry ? *entry : ix->keys.find(stored)) {
    if (!clear_of(cell)) return false;
    cube_store_int_near(memory[cell - 1], value);
    return true;
  }
  if (ix->open >= ix->blocks.size()) return false;
  const IndexedBlock& b = ix->blocks[ix->open];
  const WordsAndHash key_words = words_and_hash(stored);
  const int s = b.empty.next_from(key_words.hash);
  if (s < 0 || !clear_of(b.at - 2 * s)) return false;
  return indexed_put(ix, ix->open, stored, key_words.words, s, value, entry) == Stored::YES;
}

}  // namespace

bool map_store_indexed(int64_t m, int64_t key, int64_t value, const Cube* lo, const Cube* hi) {
  MapIndex* ix = index_of(m);
  if (!ix) return false;
  // Keys put in order are mostly new keys of the table by key, of sixteen trits, whose home
  // slot in the open block is empty: they go in with nothing asked twice.
  uint32_t* entry = ix->keys.by_key_entry(key);
  if (!entry || *entry != 0 || key <= 0 || key > SIXTEEN_TRITS_MAX || ix->open >= ix->blocks.size())
    return store_indexed_rest(ix, key, value, lo, hi);
  const IndexedBlock& b = ix->blocks[ix->open];
  const WordsAndHash key_words = words_and_hash(key);  // key is its stored form
  const int64_t cell = b.at - 2 * key_words.hash;
  if (!b.empty.has(key_words.hash) || !(&memory[cell] < lo || &memory[cell - 1] > hi))
    return store_indexed_rest(ix, key, value, lo, hi);
  return indexed_put(ix, ix->open, key, key_words.words, key_words.hash, value, entry) == Stored::YES;
}

int map_field_hash(const Cube& key) {
  int64_t v;
  if (!cube_valid_int(key, v) || v == 0 || v == MAP_ZERO_KEY || handle_like(v)) return -1;
  return valid_key_hash(key);
}

bool map_indexed(int64_t m) { return index_of(m) != nullptr; }

bool map_text_indexed(int64_t m) {
  MapIndex* ix = index_of(m);
  return ix && texts_usable(ix);
}

void map_put_filled() {
  if (last_index) pass_full_blocks(last_index);
}

constexpr MapHashDigits map_hash_digits = make_hash_digits();

namespace map_ref {
const Cube* map_lookup(int64_t m, const Cube& key) { return lookup_walk<probe_block_ref, false>(m, key); }
bool map_store(int64_t m, const Cube& key, const Cube& value) {
  return store_walk<probe_block_ref, false>(m, key, value);
}
}  // namespace map_ref
