// N-dict opcodes and the PSV table loader. Keys are the bytes of string operands; an
// n-dict is named by its index. No n-dict opcode prints anything.
#include "core/ndict.h"

#include <cstdio>
#include <cstdlib>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/host_text.h"

namespace {

struct Bytes {
  const char* p;
  uint32_t len;
};

bool key_operand(int64_t v, Bytes* out) {
  if (!str_is_handle(v)) return false;
  *out = Bytes{str_ptr(v), static_cast<uint32_t>(str_len(v))};
  return true;
}

void op_ndict_new() { push_int(nd_new()); }

void op_ndict_set() {
  int64_t value = pop_int();
  int64_t key = pop_int();
  Cube d = pop();
  NDict* dict = nd_at(cube_to_int(d));
  Bytes k;
  if (dict && key_operand(key, &k)) nd_set(dict, k.p, k.len, static_cast<uint64_t>(value));
  push(d);
}

// 1 and the value when dict d holds the string key, else 0.
int find_operand(int64_t d, int64_t key, uint64_t* value) {
  NDict* dict = nd_at(d);
  Bytes k;
  return dict && key_operand(key, &k) ? nd_find(dict, k.p, k.len, value) : 0;
}

void op_ndict_get() {
  int64_t key = pop_int();
  int64_t d = pop_int();
  uint64_t value;
  push_int(find_operand(d, key, &value) ? static_cast<int64_t>(value) : -1);
}

void op_ndict_has() {
  int64_t key = pop_int();
  int64_t d = pop_int();
  push_int(find_operand(d, key, nullptr) ? 1 : -1);
}

void op_ndict_size() {
  NDict* dict = nd_at(pop_int());
  push_int(dict ? static_cast<int64_t>(dict->count) : 0);
}

// --- PSV loader ----------------------------------------------------------------

constexpr size_t PATH_CAP = 1024;     // a file name of up to 1023 bytes; a longer one is refused
constexpr int PSV_LINE_BYTES = 8191;  // longer lines are read as several
constexpr int PSV_MAX_FIELDS = 16;    // the last one takes the rest of the line
// Kept in a table for a value whose string could not be kept alive; settles to -1.
constexpr uint64_t NO_HANDLE = UINT64_MAX;

// The string collector roots heap cells from heap_ptr up, keeping and renumbering the
// handles there. So each string a load makes gets one reserved heap cell, and both tables
// hold the number of that cell until the load ends and they receive the handles. The
// reserved cells then get their old contents back.
struct PsvLoad {
  NDict* result;
  NDict* intern;  // value text to kept string
  int64_t top;    // heap_ptr when the load began; string j lives in cell top - j
  int64_t kept;
};

// Old contents of the reserved cells; static so an exit through the embedding jump leaves
// nothing to destroy.
Cube* saved_cells = nullptr;
int64_t saved_cap = 0;

bool room_to_save(int64_t n) {
  if (n <= saved_cap) return true;
  int64_t cap = saved_cap ? saved_cap * 2 : 1024;
  auto* p = static_cast<Cube*>(realloc(saved_cells, sizeof(Cube) * cap));
  if (!p) return false;
  saved_cells = p;
  saved_cap = cap;
  return true;
}

uint64_t keep_new_string(PsvLoad& load, const char* text, uint32_t len) {
  if (!room_to_save(load.kept + 1)) return NO_HANDLE;
  int64_t cell = heap_reserve(1);
  if (cell < 0) return NO_HANDLE;
  Cube* c = mem_at(low32(cell));
  saved_cells[load.kept] = *c;
  *c = int_to_cube(-1);
  *c = int_to_cube(str_new(text, len));  // memory never moves, so c stays valid
  return static_cast<uint64_t>(load.kept++);
}

void settle(NDict* d, const PsvLoad& load) {
  for (uint64_t i = 0; i < d->capacity; ++i) {
    NDictEntry& e = d->entries[i];
    if (!e.used) continue;
    int64_t h = e.value == NO_HANDLE ? -1 : cube_to_int(mem_get(load.top - e.value));
    e.value = static_cast<uint64_t>(h);
  }
}

void finish_load(const PsvLoad& load) {
  settle(load.result, load);
  settle(load.intern, load);
  for (int64_t j = 0; j < load.kept; ++j) mem_put(load.top - j, saved_cells[j]);
  heap_ptr = static_cast<int32_t>(load.top);
}

struct Field {
  const char* p;
  uint32_t len;
};

// A field ends at its first CR or LF.
Field field_of(const char* p, int n) {
  int len = 0;
  while (len < n && p[len] != '\r' && p[len] != '\n') ++len;
  return Field{p, static_cast<uint32_t>(len)};
}

int split_fields(const char* line, int len, Field* out) {
  int n = 0, start = 0;
  for (int i = 0; i < len; ++i) {
    if (line[i] != '|' || n == PSV_MAX_FIELDS - 1) continue;
    out[n++] = field_of(line + start, i - start);
    start = i + 1;
  }
  out[n++] = field_of(line + start, len - start);
  return n;
}

void load_line(PsvLoad& load, const char* line, int len, int64_t keycol, int64_t valcol) {
  if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') return;
  Field f[PSV_MAX_FIELDS];
  int n = split_fields(line, len, f);
  if (keycol < 0 || valcol < 0 || keycol >= n || valcol >= n) return;
  const Field key = f[keycol], val = f[valcol];
  if (key.len == 0 || val.len == 0) return;
  uint64_t kept;
  if (!nd_find(load.intern, val.p, val.len, &kept)) {
    kept = keep_new_string(load, val.p, val.len);
    nd_set(load.intern, val.p, val.len, kept);
  }
  nd_set(load.result, key.p, key.len, kept);
}

// Reads one line of at most PSV_LINE_BYTES bytes, its LF included; false at the end.
bool read_line(FILE* f, char* buf, int* len) {
  int n = 0, c;
  while (n < PSV_LINE_BYTES && (c = getc_unlocked(f)) != EOF) {
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  *len = n;
  return n > 0;
}

// A load abandoned through the embedding jump leaves its file here for the next load.
FILE* psv_file = nullptr;

void load_psv(const char* name, NDict* result, NDict* intern, int64_t keycol, int64_t valcol) {
  if (psv_file) fclose(psv_file);
  psv_file = fopen(name, "rb");
  if (!psv_file) return;
  static char line[PSV_LINE_BYTES + 1];
  PsvLoad load{result, intern, heap_ptr, 0};
  int len;
  while (read_line(psv_file, line, &len)) load_line(load, line, len, keycol, valcol);
  finish_load(load);
  fclose(psv_file);
  psv_file = nullptr;
}

void op_ndict_load_psv() {
  int64_t valcol = pop_int();
  int64_t keycol = pop_int();
  int64_t path = pop_int();
  int a = nd_new();
  int b = nd_new();
  char name[PATH_CAP];
  if (a >= 0 && b >= 0 && host_path(path, name, sizeof name))
    load_psv(name, ndicts[a], ndicts[b], keycol, valcol);
  push_int(a);
}

const OpReg ops[] = {
    {Op::NDICT_NEW, op_ndict_new}, {Op::NDICT_SET, op_ndict_set},   {Op::NDICT_GET, op_ndict_get},
    {Op::NDICT_HAS, op_ndict_has}, {Op::NDICT_SIZE, op_ndict_size}, {Op::NDICT_LOAD_PSV, op_ndict_load_psv},
};

}  // namespace

const OpFamily family_ndict = make_family("ndict", ops);
