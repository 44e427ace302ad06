// Statistics opcodes: descriptive statistics of a data set on the stack (its count on top,
// the values below, the nearest taken first) and of runs of memory cells, all in cube
// arithmetic, so sums wrap at 24 trits and quotients are balanced.
#include <algorithm>
#include <cstdint>

#include "core/cube.h"
#include "core/machine.h"
#include "isa/cell_access.h"
#include "isa/family.h"
#include "isa/newton_root.h"
#include "isa/numeric.h"

namespace {

// The median and the variance sort or sum a table of at most this many values.
constexpr int64_t STAT_TABLE_MAX = 256;
constexpr int64_t NORM_SCALE = 1000;
constexpr int64_t STD_SCALE = 1000;

// How many of the n requested values the stack holds.
int64_t values_available(int64_t n) { return std::clamp<int64_t>(n, 0, sp); }

// A table of m entries: the values popped, and integer zeros where the stack ran short (so
// the result never depends on what an earlier body left in the table).
struct StatTable {
  Cube v[STAT_TABLE_MAX];
  int64_t m;
};

void pop_table(int64_t n, StatTable& t) {
  t.m = std::min(n, STAT_TABLE_MAX);
  int64_t k = values_available(t.m);
  for (int64_t i = 0; i < t.m; ++i) t.v[i] = i < k ? pop() : int_to_cube(0);
}

Cube table_sum(const StatTable& t) {
  Cube s = int_to_cube(0);
  for (int64_t i = 0; i < t.m; ++i) s = cube_add(s, t.v[i]);
  return s;
}

// The population variance of a table with m >= 1 entries.
Cube table_variance(const StatTable& t) {
  const Cube m = int_to_cube(t.m);
  Cube mean = cube_divmod(table_sum(t), m).quot;
  Cube acc = int_to_cube(0);
  for (int64_t i = 0; i < t.m; ++i) {
    Cube d = cube_sub(t.v[i], mean);
    acc = cube_add(acc, cube_mul(d, d));
  }
  return cube_divmod(acc, m).quot;
}

Cube pop_sum(int64_t n) {
  Cube s = int_to_cube(0);
  for (int64_t k = values_available(n); k > 0; --k) s = cube_add(s, pop());
  return s;
}

// STAT_SUM (126)
void op_stat_sum() { push(pop_sum(pop_int())); }

// STAT_AVG (127): divides by the requested count even when fewer values were there.
void op_stat_avg() {
  int64_t n = pop_int();
  Cube s = pop_sum(n);
  push(n <= 0 ? int_to_cube(0) : cube_divmod(s, int_to_cube(n)).quot);
}

// STAT_MAX (128), STAT_MIN (129): one value is always taken; the candidate is replaced only
// by a strictly larger (smaller) one and is pushed whole, header included.
template <int Wins>
void op_stat_extreme() {
  int64_t n = pop_int();
  Cube best = pop();
  for (int64_t k = values_available(n - 1); k > 0; --k) {
    Cube v = pop();
    if (cube_trit_compare(v, best) == Wins) best = v;
  }
  push(best);
}

// STAT_MED (130): the entry at m div 2 of the sorted table, the upper middle for even m.
void op_stat_med() {
  int64_t n = pop_int();
  if (n < 1) return push_int(0);
  static StatTable t;
  pop_table(n, t);
  // Insertion sort: a value moves left past every larger one, so equal values keep order.
  for (int64_t i = 1; i < t.m; ++i)
    for (int64_t j = i; j > 0 && cube_trit_compare(t.v[j - 1], t.v[j]) > 0; --j)
      std::swap(t.v[j - 1], t.v[j]);
  push(t.v[t.m / 2]);
}

// STAT_VAR (131), STAT_STD (132): the variance, or 1,000 x its integer root.
template <bool Root>
void op_stat_spread() {
  int64_t n = pop_int();
  if (n < 1) return push_int(0);
  static StatTable t;
  pop_table(n, t);
  Cube v = table_variance(t);
  if (!Root) return push(v);
  push(cube_is_zero(v) ? int_to_cube(0) : cube_mul(newton_root(v), int_to_cube(STD_SCALE)));
}

// The cells base .. base + n - 1 (n >= 1) become (cell - min) x 1,000 / (max - min). Cells
// past memory read as 0: one 0 stands for them all in the minimum and the maximum.
void rescale_cells(int64_t base, int64_t n) {
  const cell_access::Span s = cell_access::inside(base, n);
  Cube lo = s.cells() < n ? int_to_cube(0) : mem_get(base + s.lo), hi = lo;
  for (int64_t i = s.lo; i < s.hi; ++i) {
    Cube v = mem_get(base + i);
    if (cube_trit_compare(v, lo) < 0) lo = v;
    if (cube_trit_compare(v, hi) > 0) hi = v;
  }
  Cube range = cube_sub(hi, lo);
  if (cube_is_zero(range)) return;
  const Cube scale = int_to_cube(NORM_SCALE);
  for (int64_t i = s.lo; i < s.hi; ++i) {
    Cube v = mem_get(base + i);
    mem_put(base + i, cube_divmod(cube_mul(cube_sub(v, lo), scale), range).quot);
  }
}

// STAT_NORM (133) ( base n -- n ): rescales the cells to 0 .. 1,000 between their minimum
// and maximum; a constant run (or none) stays as it is.
void op_stat_norm() {
  int64_t n = pop_int();
  int64_t base = pop_int();
  if (n >= 1) rescale_cells(base, n);
  push_int(n);
}

// STAT_DOT (134) ( a b n -- d ): a product with a cell past memory adds 0.
void op_stat_dot() {
  int64_t n = pop_int();
  int64_t b = pop_int();
  int64_t a = pop_int();
  const cell_access::Span s = cell_access::inside(cell_access::inside(a, n), b);
  Cube d = int_to_cube(0);
  for (int64_t i = s.lo; i < s.hi; ++i) d = cube_add(d, cube_mul(mem_get(a + i), mem_get(b + i)));
  push(d);
}

const OpReg ops[] = {
    {Op::STAT_SUM, op_stat_sum},          {Op::STAT_AVG, op_stat_avg},
    {Op::STAT_MAX, op_stat_extreme<1>},   {Op::STAT_MIN, op_stat_extreme<-1>},
    {Op::STAT_MED, op_stat_med},          {Op::STAT_VAR, op_stat_spread<false>},
    {Op::STAT_STD, op_stat_spread<true>}, {Op::STAT_NORM, op_stat_norm},
    {Op::STAT_DOT, op_stat_dot},
};

}  // namespace

const OpFamily family_stats = make_family("stats", ops);
