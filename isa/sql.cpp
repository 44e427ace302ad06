// The language's SQL words: set operations over runs of cells, not a database. Values are
// compared by their integer views and copied whole. Results are runs in the downward heap,
// element j at h - j, returned as h and a count; cells outside memory read as integer 0 and
// are not written.
#include <climits>

#include "core/machine.h"
#include "isa/calls.h"
#include "isa/cell_access.h"
#include "isa/family.h"
#include "isa/heap_records.h"

namespace {

// A table made by SQL_CREATE: its count, name and column count at t, t + 1 and t + 2, row r
// (from 1) in the 14 cells from t + 14 r. It is reserved whole, so its address is the lowest
// reserved cell and its rows never reach another record.
constexpr int64_t SQL_ROW_CELLS = 14;
constexpr int64_t SQL_ROW_CAP = 100;
constexpr int64_t SQL_TABLE_CELLS = SQL_ROW_CELLS * (SQL_ROW_CAP + 1);

void op_sql_create() {
  int64_t ncols = pop_int();
  Cube name = pop();
  int64_t top = heap_reserve(SQL_TABLE_CELLS);
  if (top < 0) return push_int(NO_RECORD);
  int64_t t = top - SQL_TABLE_CELLS + 1;
  cell_write(t, int_to_cube(0));
  cell_write(t + 1, name);
  cell_write(t + 2, int_to_cube(ncols));
  push_int(t);
}

// A row beyond the table's capacity, or beyond memory, is refused and not counted.
void op_sql_insert() {
  int64_t rec = pop_int();
  int64_t t = pop_int();
  if (!cell_in_range(t) || !cell_in_range(rec)) return push_int(-1);
  int64_t r = cube_to_int(cell_read(t)) + 1;
  int64_t row = t + SQL_ROW_CELLS * r;
  if (r < 1 || r > SQL_ROW_CAP || row + SQL_ROW_CELLS > MEM_MAX) return push_int(-1);
  for (int64_t i = 0; i < SQL_ROW_CELLS; ++i) cell_write(row + i, cell_read(rec + i));
  cell_write(t, int_to_cube(r));
  push_int(1);
}

void op_sql_insert2() {
  Cube v = pop();
  int64_t i = pop_int();
  int64_t base = pop_int();
  cell_write(base + i, v);
  push_int(i + 1);
}

void op_sql_delete() {
  int64_t i = pop_int();
  int64_t n = pop_int();
  int64_t base = pop_int();
  if (i < 0 || i >= n) return push_int(n);
  // Only cells inside memory move; the last one takes the 0 past memory's end.
  const int64_t from = cell_access::sum_clamped(base, i);
  const cell_access::Span s = cell_access::inside(from, n - 1 - i);
  for (int64_t t = s.lo; t < s.hi; ++t) cell_write(from + t, cell_read(from + t + 1));
  push_int(n - 1);
}

void op_sql_count() {
  int64_t k = pop_int();
  int64_t v = pop_int();
  int64_t n = pop_int();
  int64_t base = pop_int();
  // A key past memory is 0: those count for v = 0 without a walk.
  const int64_t key = cell_access::sum_clamped(base, k);
  const cell_access::Span s = cell_access::inside(key, n);
  int64_t count = v == 0 && n > s.cells() ? n - s.cells() : 0;
  for (int64_t i = s.lo; i < s.hi; ++i) count += cube_to_int(cell_read(key + i)) == v;
  push_int(count);
}

// 1000 times the mean, truncated toward zero. The sum is taken in 128 bits, so the mean is
// exact, and wraps into a cube only when pushed.
void op_sql_avg() {
  int64_t k = pop_int();
  int64_t n = pop_int();
  int64_t base = pop_int();
  if (n <= 0) return push_int(0);
  const int64_t key = cell_access::sum_clamped(base, k);
  const cell_access::Span s = cell_access::inside(key, n);  // the keys past memory add 0
  __int128 sum = 0;
  for (int64_t i = s.lo; i < s.hi; ++i) sum += cube_to_int(cell_read(key + i));
  push_int(static_cast<int64_t>(sum * 1000 / n));
}

// A query's result run. Each query selects twice: once to count (h < 0), so that the run is
// reserved whole before anything is written, then to write at most that many cells.
struct Run {
  int64_t h, cap, c;
};
constexpr int64_t RUN_COUNT_ONLY = -1;

void emit(Run& run, const Cube& v) {
  if (run.c >= run.cap) return;
  if (run.h >= 0) cell_write(run.h - run.c, v);
  ++run.c;
}

// Pushes h and the count of elements (each cells_per_element cells), or refuses the run.
template <class Select>
void push_query(Select select, int64_t cells_per_element) {
  Run probe{RUN_COUNT_ONLY, LLONG_MAX, 0};
  select(probe);
  int64_t h = heap_reserve(probe.c);
  if (h < 0) return push_run(NO_RECORD, 0);
  Run out{h, probe.c, 0};
  select(out);
  push_run(h, out.c / cells_per_element);
}

bool occurs(int64_t v, int64_t base, int64_t n) {
  for (int64_t j = 0; j < n; ++j)
    if (cube_to_int(cell_read(base + j)) == v) return true;
  return false;
}

// JOIN and UNION walk their runs once per cell of the other, and every cell past memory would
// take part: runs that leave memory are refused as a run the heap cannot hold is.
void op_sql_join() {
  int64_t k = pop_int();
  int64_t nb = pop_int();
  int64_t b = pop_int();
  int64_t na = pop_int();
  int64_t a = pop_int();
  if (!cell_access::span_in_memory(cell_access::sum_clamped(a, k), na) ||
      !cell_access::span_in_memory(cell_access::sum_clamped(b, k), nb))
    return push_run(NO_RECORD, 0);
  push_query(
      [=](Run& run) {
        for (int64_t i = 0; i < na; ++i)
          for (int64_t j = 0; j < nb; ++j)
            if (cube_to_int(cell_read(a + i + k)) == cube_to_int(cell_read(b + j + k))) {
              emit(run, cell_read(a + i));
              emit(run, cell_read(b + j));
            }
      },
      2);
}

// All of a, then each cell of b whose value neither a nor an earlier cell of b holds.
void op_sql_union() {
  int64_t nb = pop_int();
  int64_t b = pop_int();
  int64_t na = pop_int();
  int64_t a = pop_int();
  if (!cell_access::span_in_memory(a, na) || !cell_access::span_in_memory(b, nb))
    return push_run(NO_RECORD, 0);
  push_query(
      [=](Run& run) {
        for (int64_t i = 0; i < na; ++i) emit(run, cell_read(a + i));
        for (int64_t j = 0; j < nb; ++j) {
          int64_t v = cube_to_int(cell_read(b + j));
          if (!occurs(v, a, na) && !occurs(v, b, j)) emit(run, cell_read(b + j));
        }
      },
      1);
}

// keep with its last answer remembered, so that a run of equal keys (memory never written is
// all 0) costs one test. A write into memory may change the answer: forget() after each.
template <class Keep>
struct Remembered {
  Keep keep;
  bool known = false;
  int64_t key = 0;
  bool kept = false;
  bool operator()(int64_t k) {
    if (!known || k != key) known = true, key = k, kept = keep(k);
    return kept;
  }
  void forget() { known = false; }
};

// The run of the n elements from base whose keys (the integer views of the cells from key)
// keep selects. A key past memory reads 0 and so is kept as keep(0) says, judged once: those
// are counted, not walked, the run is reserved, and the writing walk ends at its last
// element, so neither walk passes memory by more than the run's length.
template <class Keep>
void push_selected(int64_t base, int64_t key, int64_t n, Keep keep_key) {
  Remembered<Keep> keep{keep_key};
  const cell_access::Span ks = cell_access::inside(key, n);
  const bool keep_outside = n > ks.cells() && keep(0);
  int64_t c = keep_outside ? n - ks.cells() : 0;
  for (int64_t i = ks.lo; i < ks.hi; ++i) c += keep(cube_to_int(cell_read(key + i)));
  int64_t h = heap_reserve(c);
  if (h < 0) return push_run(NO_RECORD, 0);
  // Cells outside are walked only when each one is written: the walk ends within c of them.
  const int64_t begin = keep_outside ? 0 : ks.lo, end = keep_outside ? n : ks.hi;
  int64_t w = 0;
  for (int64_t i = begin; w < c && i < end; ++i) {
    bool in = i >= ks.lo && i < ks.hi;
    if (!(in ? keep(cube_to_int(cell_read(key + i))) : keep_outside)) continue;
    cell_write(h - w++, cell_read(cell_access::sum_clamped(base, i)));
    keep.forget();
  }
  push_run(h, w);
}

// INTERSECT (Found true) keeps a's cells whose value occurs in b, EXCEPT the others. A cell
// of b past memory reads 0: 0 occurs when b leaves memory.
template <bool Found>
void op_sql_filter() {
  int64_t nb = pop_int();
  int64_t b = pop_int();
  int64_t na = pop_int();
  int64_t a = pop_int();
  const cell_access::Span bs = cell_access::inside(b, nb);
  const bool zero_outside = nb > bs.cells();
  push_selected(a, a, na, [=](int64_t v) {
    return ((v == 0 && zero_outside) || occurs(v, b + bs.lo, bs.cells())) == Found;
  });
}

void op_sql_where() {
  int64_t v = pop_int();
  int64_t k = pop_int();
  int64_t n = pop_int();
  int64_t base = pop_int();
  push_selected(base, cell_access::sum_clamped(base, k), n, [=](int64_t key) { return key == v; });
}

// The predicate's verdict on one row, which it takes from the stack. With no function
// (f < 1) every row is selected and nothing is pushed: no one would take the row.
bool select_row(int64_t row, int64_t f) {
  if (f < 1) return true;
  push(cell_read(row));
  nested_call(low32(f));
  if (sp == 0) return false;
  return pop_int() >= 1;
}

// The predicate runs once per row, so the run cannot be counted first: it is reserved for
// every row, and what stayed unused goes back when nothing was reserved after it.
void op_sql_select() {
  int64_t f = pop_int();
  int64_t n = pop_int();
  int64_t base = pop_int();
  int64_t rows = n > 0 ? n : 0;
  // A predicate that selects again nests one level per call: too deep, nothing is selected.
  const bool nested = f >= 1 && rows > 0;
  if (nested && !nested_enter()) rows = 0;
  int64_t h = heap_reserve(rows);
  if (h < 0) {
    if (nested && rows > 0) nested_leave();
    return push_run(NO_RECORD, 0);
  }
  int64_t c = 0;
  for (int64_t i = 0; i < rows && !nesting_refused; ++i)
    if (select_row(base + i, f)) cell_write(h - c++, cell_read(base + i));
  if (heap_ptr == h - rows) heap_ptr = static_cast<int32_t>(h - c);
  if (nested && rows > 0) nested_leave();
  push_run(h, c);
}

void op_sql_update() {
  Cube v = pop();
  int64_t k = pop_int();
  int64_t n = pop_int();
  int64_t base = pop_int();
  const int64_t key = cell_access::sum_clamped(base, k);
  const cell_access::Span s = cell_access::inside(key, n);  // writes past memory are dropped
  for (int64_t i = s.lo; i < s.hi; ++i) cell_write(key + i, v);
  push_int(n);
}

const OpReg ops[] = {
    {Op::SQL_INSERT, op_sql_insert},
    {Op::SQL_CREATE, op_sql_create},
    {Op::SQL_JOIN, op_sql_join},
    {Op::SQL_UNION, op_sql_union},
    {Op::SQL_INTERSECT, op_sql_filter<true>},
    {Op::SQL_EXCEPT, op_sql_filter<false>},
    {Op::SQL_INSERT2, op_sql_insert2},
    {Op::SQL_DELETE, op_sql_delete},
    {Op::SQL_COUNT, op_sql_count},
    {Op::SQL_AVG, op_sql_avg},
    {Op::SQL_SELECT, op_sql_select},
    {Op::SQL_WHERE, op_sql_where},
    {Op::SQL_UPDATE, op_sql_update},
};

}  // namespace

const OpFamily family_sql = make_family("sql", ops);
