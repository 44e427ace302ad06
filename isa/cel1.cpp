// The CEL1 file: a snapshot of the cell network's records in the bump region (14 cells each
// from BUMP_BASE), little-endian:
//   "CEL1", record count N (signed 32-bit), then N records of
//   24 identity trit bytes, three links (signed 64-bit), and two texts, each a 32-bit length
//   and its bytes (length 0 for a cell that holds no string).
// Only these fields are kept; cells 6..13 of a record are neither saved nor restored.
#include <limits.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/host_text.h"

namespace {

constexpr int64_t RECORD_CELLS = 14;
constexpr int LINK_FIRST = 1, LINK_COUNT = 3;
constexpr int TEXT_D0 = 4, TEXT_D1 = 5;
constexpr uint32_t TEXT_MAX = 65535;  // longest text a file may hold
constexpr char MAGIC[4] = {'C', 'E', 'L', '1'};
constexpr size_t ID_BYTES = VALUE_TRITS;
constexpr int8_t IDENTITY_HEADER[3] = {0, VT_CELL, KIND_DATA};

// A text cell for the file: a positive value that is a live string handle.
bool text_cell(int64_t v) { return v >= 1 && str_is_handle(v); }

bool put(FILE* f, const void* p, size_t n) { return fwrite(p, 1, n, f) == n; }

bool put_le(FILE* f, uint64_t v, int bytes) {
  unsigned char b[8];
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  return put(f, b, static_cast<size_t>(bytes));
}

bool put_text(FILE* f, int64_t v) {
  if (!text_cell(v)) return put_le(f, 0, 4);
  uint32_t n = static_cast<uint32_t>(str_len(v));
  return put_le(f, n, 4) && put(f, str_ptr(v), n);
}

bool put_record(FILE* f, int64_t base) {
  Cube id = cell_read(base);
  bool ok = put(f, id.t, ID_BYTES);
  for (int l = 0; l < LINK_COUNT; ++l)
    ok = ok && put_le(f, static_cast<uint64_t>(cube_to_int(cell_read(base + LINK_FIRST + l))), 8);
  return ok && put_text(f, cube_to_int(cell_read(base + TEXT_D0))) &&
         put_text(f, cube_to_int(cell_read(base + TEXT_D1)));
}

// A text longer than a file may hold would make the whole file unloadable: such a network
// is not saved at all.
bool texts_fit(int64_t n) {
  for (int64_t r = 0; r < n; ++r)
    for (int d = TEXT_D0; d <= TEXT_D1; ++d) {
      int64_t v = cube_to_int(cell_read(BUMP_BASE + RECORD_CELLS * r + d));
      if (text_cell(v) && static_cast<uint32_t>(str_len(v)) > TEXT_MAX) return false;
    }
  return true;
}

// Every write and the close are checked: a full disk gives -1, not a count.
void op_cell_save() {
  char path[PATH_MAX];
  if (!host_path(pop_int(), path, sizeof path)) return push_int(-1);
  int64_t n = (static_cast<int64_t>(mem_count) - BUMP_BASE) / RECORD_CELLS;
  if (!texts_fit(n)) return push_int(-1);
  FILE* f = fopen(path, "wb");
  if (!f) return push_int(-1);
  bool ok = put(f, MAGIC, sizeof MAGIC) && put_le(f, static_cast<uint32_t>(static_cast<int32_t>(n)), 4);
  for (int64_t r = 0; ok && r < n; ++r) ok = put_record(f, BUMP_BASE + RECORD_CELLS * r);
  ok = fclose(f) == 0 && ok;
  push_int(ok ? n : -1);
}

// The whole file, read before anything is changed, kept between calls.
struct Bytes {
  const unsigned char* p;
  size_t n, at;
  bool take(void* out, size_t k) {
    if (n - at < k) return false;
    if (out) memcpy(out, p + at, k);
    at += k;
    return true;
  }
  bool le(uint64_t* v, int bytes) {
    unsigned char b[8];
    if (!take(b, static_cast<size_t>(bytes))) return false;
    *v = 0;
    for (int i = bytes - 1; i >= 0; --i) *v = *v << 8 | b[i];
    return true;
  }
};

bool slurp(FILE* f, Bytes* out) {
  static unsigned char* buf;
  static size_t cap;
  size_t n = 0;
  for (;;) {
    if (n == cap) {
      size_t grown = cap ? cap * 2 : 65536;
      unsigned char* b = static_cast<unsigned char*>(realloc(buf, grown));
      if (!b) return false;
      buf = b;
      cap = grown;
    }
    size_t r = fread(buf + n, 1, cap - n, f);
    n += r;
    if (r == 0) break;
  }
  *out = Bytes{buf, n, 0};
  return !ferror(f);
}

// A record of the file: the identity bytes and links, and where its texts lie.
struct FileRecord {
  int8_t id[ID_BYTES];
  uint64_t links[LINK_COUNT];
  size_t text_at[2];
  uint32_t text_len[2];
};

bool read_record(Bytes& b, FileRecord* rec) {
  if (!b.take(rec->id, ID_BYTES)) return false;
  for (uint64_t& l : rec->links)
    if (!b.le(&l, 8)) return false;
  for (int t = 0; t < 2; ++t) {
    uint64_t len;
    if (!b.le(&len, 4) || len > TEXT_MAX) return false;
    rec->text_len[t] = static_cast<uint32_t>(len);
    rec->text_at[t] = b.at;
    if (!b.take(nullptr, len)) return false;
  }
  return true;
}

// Records that fit below MEM_MAX and the heap, of the n the file announces: a record's end
// stays below MEM_MAX and at most at heap_ptr.
int64_t records_to_load(int64_t n) {
  int64_t limit = MEM_MAX - 1 < heap_ptr ? MEM_MAX - 1 : heap_ptr;
  int64_t fit = limit >= BUMP_BASE ? (limit - BUMP_BASE) / RECORD_CELLS : 0;
  return n < fit ? n : fit;
}

void load_record(const Bytes& b, const FileRecord& rec, int64_t base) {
  mem_count = static_cast<int32_t>(base + RECORD_CELLS);
  Cube id{};
  memcpy(id.t, rec.id, ID_BYTES);
  memcpy(id.t + HDR_LAYER, IDENTITY_HEADER, sizeof IDENTITY_HEADER);
  cell_write(base, id);
  for (int l = 0; l < LINK_COUNT; ++l)
    cell_write(base + LINK_FIRST + l, int_to_cube(static_cast<int64_t>(rec.links[l])));
  for (int t = 0; t < 2; ++t) {
    uint32_t len = rec.text_len[t];
    int64_t v = len ? str_new(reinterpret_cast<const char*>(b.p + rec.text_at[t]), len) : 0;
    cell_write(base + (t ? TEXT_D1 : TEXT_D0), int_to_cube(v));
  }
}

// A damaged file (cut short, or a text longer than a file may hold) is refused whole with
// -1 before the bump region is touched.
void op_cell_load() {
  char path[PATH_MAX];
  if (!host_path(pop_int(), path, sizeof path)) return push_int(-1);
  FILE* f = fopen(path, "rb");
  if (!f) return push_int(-1);
  Bytes b;
  bool read = slurp(f, &b);
  fclose(f);
  char magic[4];
  uint64_t count;
  if (!read || !b.take(magic, 4) || memcmp(magic, MAGIC, 4) != 0 || !b.le(&count, 4)) return push_int(-1);
  int64_t n = low32(static_cast<int64_t>(count));
  if (!memory) mem_init();
  int64_t load = records_to_load(n);
  size_t first = b.at;
  FileRecord rec;
  for (int64_t r = 0; r < load; ++r)
    if (!read_record(b, &rec)) return push_int(-1);
  mem_count = BUMP_BASE;
  b.at = first;
  for (int64_t r = 0; r < load && read_record(b, &rec); ++r)
    load_record(b, rec, BUMP_BASE + RECORD_CELLS * r);
  push_int(n);
}

const OpReg ops[] = {
    {Op::CELL_SAVE, op_cell_save},
    {Op::CELL_LOAD, op_cell_load},
};

}  // namespace

const OpFamily family_cel1 = make_family("cel1", ops);
