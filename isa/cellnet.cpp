// Cell network opcodes: small records in the bump region with an identity cube, three
// links, two data cells and eight slots, a decision driven by an evidence counter, and the
// searches, path finding and text forms over them.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"

namespace {

constexpr int32_t CELL_RECORD_CELLS = 14;
// Record layout: the identity cube, then the links TI, OM, TA, then D0, D1 and the slots.
constexpr int CELL_IDENTITY = 0;
constexpr int CELL_LINK_FIRST = 1;
constexpr int CELL_LINK_COUNT = 3;
constexpr int CELL_D0 = 4;
constexpr int CELL_D1 = 5;
constexpr int CELL_LAST = 13;

// Identity trits with a meaning of their own; the others belong to the program.
constexpr int STATE_TRIT = 3;
constexpr int EVIDENCE_TRIT = 5;
constexpr int IDENTITY_TRITS = 24;
constexpr int8_t STATE_UNDECIDED = -2;
constexpr int8_t STATE_SEEN = 0;
constexpr int8_t STATE_ACCEPTED = 1;
constexpr int8_t STATE_REJECTED = -1;
constexpr int EVIDENCE_TO_ACCEPT = 3;
// The counter is one signed byte; it stops here instead of wrapping to -128, which would
// turn an accepted record into a rejected one.
constexpr int EVIDENCE_MAX = 127;

// Field codes of CELL_GET and CELL_SET.
constexpr int64_t CODE_SLOT_LAST = 9;
constexpr int64_t CODE_D0 = 16;
constexpr int64_t CODE_D1 = 17;
constexpr int64_t CODE_TI = 24;
constexpr int64_t CODE_TA = 26;
constexpr int64_t CODE_TRIT_FIRST = 100;
constexpr int64_t CODE_TRIT_LAST = 123;
// CELL_SEARCH compares identity trits for these codes (16 and 17 search the strings).
constexpr int64_t SEARCH_TRIT_LAST = 23;

// Breadth-first search: its queue and visited list hold this many entries each.
constexpr int PATH_QUEUE_MAX = 256;
constexpr int64_t PATH_DEPTH_MAX = 100;
constexpr int64_t PATH_DEPTH_DEFAULT = 20;

constexpr int EXPORT_BUF_SIZE = 65536;
char export_buf[EXPORT_BUF_SIZE];

// CELL_IMPORT writes its numbers from here up to the start of the bump region, so it never
// overwrites the records that live there.
constexpr int32_t IMPORT_BASE = 5000;

bool valid_ref(int64_t c) { return c >= 0 && c + CELL_RECORD_CELLS <= MEM_MAX; }

Cube* rec_cell(int64_t c, int k) { return mem_at(low32(c + k)); }
Cube& identity(int64_t c) { return *rec_cell(c, CELL_IDENTITY); }

// A handle of a string that exists, as the record fields store them (a 64-bit test).
bool live_string(int64_t v) { return v >= STR_HANDLE_BASE && v - STR_HANDLE_BASE < str_count; }

// The record cell a field code names, or -1 (trit fields and unknown codes).
int field_cell(int64_t code) {
  if (code >= 0 && code <= CODE_SLOT_LAST) return CELL_D0 + static_cast<int>(code);
  if (code == CODE_D0) return CELL_D0;
  if (code == CODE_D1) return CELL_D1;
  if (code >= CODE_TI && code <= CODE_TA) return CELL_LINK_FIRST + static_cast<int>(code - CODE_TI);
  return -1;
}

// The identity trit a field code names, or -1.
int field_trit(int64_t code) {
  if (code >= CODE_TRIT_FIRST && code <= CODE_TRIT_LAST) return static_cast<int>(code - CODE_TRIT_FIRST);
  return -1;
}

void push_ref(int64_t c) {
  Cube r = int_to_cube(c);
  r.t[HDR_TYPE] = VT_CELL;
  push(r);
}

void init_record(int64_t c) {
  Cube id{};
  id.t[STATE_TRIT] = STATE_UNDECIDED;
  id.t[HDR_TYPE] = VT_CELL;
  id.t[HDR_KIND] = KIND_DATA;
  identity(c) = id;
  for (int k = CELL_LINK_FIRST; k < CELL_LINK_FIRST + CELL_LINK_COUNT; ++k) *rec_cell(c, k) = int_to_cube(-1);
  for (int k = CELL_D0; k <= CELL_LAST; ++k) *rec_cell(c, k) = int_to_cube(0);
}

// CELL_NEW (696): ( a b -- ref ), operands ignored.
void op_cell_new() {
  pop();
  pop();
  int64_t old = mem_count;
  if (old + CELL_RECORD_CELLS >= MEM_MAX) return push_int(0);
  mem_count = static_cast<int32_t>(old + CELL_RECORD_CELLS);
  init_record(old);
  push_ref(old);
}

// CELL_LINK (697): ( c v -- c )
void op_cell_link() {
  int64_t v = pop_int();
  Cube c = pop();
  int64_t ref = cube_to_int(c);
  if (valid_ref(ref)) *rec_cell(ref, CELL_LINK_FIRST) = int_to_cube(v);
  push(c);
}

// CELL_GET (698): ( c code -- v )
void op_cell_get() {
  int64_t code = pop_int();
  int64_t c = pop_int();
  if (!valid_ref(c)) return push_int(0);
  int cell = field_cell(code), trit = field_trit(code);
  if (cell >= 0) return push(*rec_cell(c, cell));
  push_int(trit >= 0 ? identity(c).t[trit] : 0);
}

// CELL_SET (699): ( c code v -- c ); a trit field takes the low 8 bits of v.
void op_cell_set() {
  int64_t v = pop_int();
  int64_t code = pop_int();
  Cube c = pop();
  int64_t ref = cube_to_int(c);
  if (valid_ref(ref)) {
    int cell = field_cell(code), trit = field_trit(code);
    if (cell >= 0) *rec_cell(ref, cell) = int_to_cube(v);
    if (trit >= 0) identity(ref).t[trit] = static_cast<int8_t>(static_cast<uint8_t>(v & 0xFF));
  }
  push(c);
}

// CELL_NEIGHBORS (700): ( c -- n ), links that are not negative.
void op_cell_neighbors() {
  int64_t c = pop_int();
  int n = 0;
  if (valid_ref(c)) {
    for (int k = 0; k < CELL_LINK_COUNT; ++k) n += cube_to_int(*rec_cell(c, CELL_LINK_FIRST + k)) >= 0;
  }
  push_int(n);
}

// CELL_STATE (701), CELL_TRUST (702): one identity trit, with the value of an invalid c.
template <int TRIT, int INVALID>
void op_cell_trit() {
  int64_t c = pop_int();
  push_int(valid_ref(c) ? identity(c).t[TRIT] : INVALID);
}

// CELL_EVID (703): ( c e -- ), e ignored.
void op_cell_evid() {
  pop();
  int64_t c = pop_int();
  if (!valid_ref(c)) return;
  Cube& id = identity(c);
  int8_t counter = id.t[EVIDENCE_TRIT];
  if (counter < EVIDENCE_MAX) ++counter;
  id.t[EVIDENCE_TRIT] = counter;
  if (counter >= EVIDENCE_TO_ACCEPT) {
    id.t[STATE_TRIT] = STATE_ACCEPTED;
  } else if (id.t[STATE_TRIT] == STATE_UNDECIDED) {
    id.t[STATE_TRIT] = STATE_SEEN;
  }
}

// CELL_DECIDE (704): ( c -- d )
void op_cell_decide() {
  int64_t c = pop_int();
  if (!valid_ref(c)) return push_int(STATE_UNDECIDED);
  const Cube& id = identity(c);
  int8_t counter = id.t[EVIDENCE_TRIT];
  if (counter >= EVIDENCE_TO_ACCEPT) return push_int(1);
  if (counter >= 1) return push_int(0);
  push_int(id.t[STATE_TRIT] == STATE_REJECTED ? STATE_REJECTED : STATE_UNDECIDED);
}

// Whether the string key occurs in the string held by a data cell of the record.
bool data_holds(int64_t base, int cell, int64_t key) {
  int64_t d = cube_to_int(memory[base + cell]);
  if (d <= 0 || !live_string(key) || !live_string(d)) return false;
  return memmem(str_ptr(d), str_len(d), str_ptr(key), str_len(key)) != nullptr;
}

bool record_matches(int64_t base, int64_t key, int64_t code) {
  if (code == CODE_D0 || code == CODE_D1) return data_holds(base, code == CODE_D0 ? CELL_D0 : CELL_D1, key);
  if (code >= 0 && code <= SEARCH_TRIT_LAST) return memory[base].t[code] == static_cast<int32_t>(key);
  return false;
}

// CELL_SEARCH (705): ( key code -- ref ), over the whole bump region as 14-cell records.
void op_cell_search() {
  int64_t code = pop_int();
  int64_t key = pop_int();
  int64_t records = (static_cast<int64_t>(mem_count) - BUMP_BASE) / CELL_RECORD_CELLS;
  if (!memory || records < 1) return push_int(-1);
  for (int64_t r = 0; r < records; ++r) {
    int64_t base = BUMP_BASE + CELL_RECORD_CELLS * r;
    if (record_matches(base, key, code)) return push_int(base);
  }
  push_int(-1);
}

struct PathEntry {
  int64_t node;
  int64_t depth;
};

// Breadth-first over the links of node from..; -1 when to is not reached.
int64_t path_hops(int64_t from, int64_t to, int64_t limit) {
  PathEntry queue[PATH_QUEUE_MAX];
  int64_t visited[PATH_QUEUE_MAX];
  int queued = 0, seen = 0;
  queue[queued++] = PathEntry{from, 0};
  visited[seen++] = from;
  for (int head = 0; head < queued; ++head) {
    PathEntry e = queue[head];
    if (e.node == to) return e.depth;
    if (e.depth >= limit) continue;
    for (int k = 1; k <= CELL_LINK_COUNT; ++k) {
      if (!cell_in_range(e.node + k)) continue;
      int64_t n = cube_to_int(cell_read(e.node + k));
      if (n < 0 || queued == PATH_QUEUE_MAX || seen == PATH_QUEUE_MAX) continue;
      if (std::find(visited, visited + seen, n) != visited + seen) continue;
      queue[queued++] = PathEntry{n, e.depth + 1};
      visited[seen++] = n;
    }
  }
  return -1;
}

// CELL_PATH (706): ( from to limit -- hops )
void op_cell_path() {
  int64_t limit = pop_int();
  int64_t to = pop_int();
  int64_t from = pop_int();
  if (limit < 1 || limit > PATH_DEPTH_MAX) limit = PATH_DEPTH_DEFAULT;
  push_int(path_hops(from, to, limit));
}

// Appends to export_buf at *len, cutting the text at the buffer's last byte.
void export_add(int* len, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int room = EXPORT_BUF_SIZE - *len;
  int n = vsnprintf(export_buf + *len, room, fmt, ap);
  va_end(ap);
  if (n > 0) *len += n < room ? n : room - 1;
}

void export_data(int* len, const char* label, int64_t h) {
  if (live_string(h)) export_add(len, " %s:%s", label, str_ptr(h));
}

// CELL_EXPORT (708): ( c -- s ), "META:" with the identity trits, the links and the strings.
void op_cell_export() {
  int64_t c = pop_int();
  if (!valid_ref(c)) return push_int(str_new("", 0));
  int len = 0;
  export_add(&len, "META:");
  for (int k = 0; k < IDENTITY_TRITS; ++k) export_add(&len, "%d", identity(c).t[k]);
  export_add(&len, " TI:%" PRId64 " OM:%" PRId64 " TA:%" PRId64, cube_to_int(*rec_cell(c, 1)),
             cube_to_int(*rec_cell(c, 2)), cube_to_int(*rec_cell(c, 3)));
  export_data(&len, "D0", cube_to_int(*rec_cell(c, CELL_D0)));
  export_data(&len, "D1", cube_to_int(*rec_cell(c, CELL_D1)));
  push_int(str_new(export_buf, len));
}

bool c_space(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
bool c_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Reads a decimal integer at p[i] the way strtol does (leading blanks, a sign, saturation
// at the 64-bit range); returns the index after it, or i when no digit follows.
int64_t read_number(const char* p, int64_t len, int64_t i, int64_t* out) {
  int64_t j = i;
  while (j < len && c_space(p[j])) ++j;
  bool neg = j < len && p[j] == '-';
  if (j < len && (p[j] == '-' || p[j] == '+')) ++j;
  if (j >= len || !c_digit(p[j])) return i;
  uint64_t mag = 0, cap = neg ? static_cast<uint64_t>(INT64_MAX) + 1 : INT64_MAX;
  for (; j < len && c_digit(p[j]); ++j) {
    uint64_t d = static_cast<uint64_t>(p[j] - '0');
    mag = mag > (cap - d) / 10 ? cap : mag * 10 + d;
  }
  *out = neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  return j;
}

// CELL_IMPORT (709): ( s -- n ), the numbers of s into cells 5,000 up to 9,999.
void op_cell_import() {
  int64_t s = pop_int();
  if (!live_string(s)) return push_int(-1);
  const char* p = str_ptr(s);
  int64_t len = str_len(s);
  int64_t end = MEM_MAX < BUMP_BASE ? MEM_MAX : BUMP_BASE;
  int64_t k = 0;
  for (int64_t i = 0; i < len;) {
    if (p[i] == ' ' || p[i] == '\n') {
      ++i;
      continue;
    }
    int64_t v = 0;
    int64_t next = read_number(p, len, i, &v);
    if (next == i) {
      ++i;
      continue;
    }
    if (IMPORT_BASE + k >= end) break;
    mem_put(IMPORT_BASE + k++, int_to_cube(v));
    i = next;
  }
  push_int(k);
}

const OpReg ops[] = {
    {Op::CELL_NEW, op_cell_new},
    {Op::CELL_LINK, op_cell_link},
    {Op::CELL_GET, op_cell_get},
    {Op::CELL_SET, op_cell_set},
    {Op::CELL_NEIGHBORS, op_cell_neighbors},
    {Op::CELL_STATE, op_cell_trit<STATE_TRIT, STATE_UNDECIDED>},
    {Op::CELL_TRUST, op_cell_trit<EVIDENCE_TRIT, 0>},
    {Op::CELL_EVID, op_cell_evid},
    {Op::CELL_DECIDE, op_cell_decide},
    {Op::CELL_SEARCH, op_cell_search},
    {Op::CELL_PATH, op_cell_path},
    {Op::CELL_EXPORT, op_cell_export},
    {Op::CELL_IMPORT, op_cell_import},
};

}  // namespace

const OpFamily family_cellnet = make_family("cellnet", ops);
