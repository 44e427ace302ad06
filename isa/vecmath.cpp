// Vector, matrix, interpolation and noise opcodes, all in cube arithmetic (sums and products
// wrap at 24 trits, a / b is the balanced quotient, 7 / 2 = 3). Vectors and row-major
// matrices are runs of memory cells; interpolation parameters and curve values are
// thousandths, t = 1000 being the end.
//
// Some operands are read through the machine's cell access (memory grows, an address
// outside reaches the out-of-range cell); the cells that are touched directly pass a bounds
// test over their whole span first, and a span that leaves memory is refused whole: nothing
// is written and the opcode pushes its failure value.
#include <cstdint>

#include "core/cube.h"
#include "core/machine.h"
#include "core/maps.h"
#include "isa/cell_access.h"
#include "isa/family.h"
#include "isa/newton_root.h"

namespace {

using cell_access::inside;
using cell_access::span_in_memory;

constexpr int64_t UNIT = 1000;
constexpr int64_t NOISE_SPAN = 2000;
constexpr int64_t NOISE_HASH_MID = 242;  // the hash that maps to +1000

Cube I(int64_t v) { return int_to_cube(v); }
Cube add(const Cube& a, const Cube& b) { return cube_add(a, b); }
Cube sub(const Cube& a, const Cube& b) { return cube_sub(a, b); }
Cube mul(const Cube& a, const Cube& b) { return cube_mul(a, b); }
Cube quot(const Cube& a, const Cube& b) { return cube_divmod(a, b).quot; }

// VEC_ADD (144) ( a b n dst -- ), VEC_MUL (145) ( src k n dst -- ): the operand cells are
// read, the destination run is written directly.
void op_vec_add() {
  int64_t dst = pop_int();
  int64_t n = pop_int();
  int64_t b = pop_int();
  int64_t a = pop_int();
  if (!span_in_memory(dst, n)) return;
  for (int64_t i = 0; i < n; ++i) cell_write(dst + i, add(mem_get(a + i), mem_get(b + i)));
}

void op_vec_mul() {
  int64_t dst = pop_int();
  int64_t n = pop_int();
  Cube k = pop();
  int64_t src = pop_int();
  if (!span_in_memory(dst, n)) return;
  for (int64_t i = 0; i < n; ++i) cell_write(dst + i, mul(mem_get(src + i), k));
}

// A product with a cell past memory adds 0: only the steps inside both runs are taken.
Cube dot(int64_t a, int64_t b, int64_t n) {
  const cell_access::Span s = inside(inside(a, n), b);
  Cube d = I(0);
  for (int64_t i = s.lo; i < s.hi; ++i) d = add(d, mul(mem_get(a + i), mem_get(b + i)));
  return d;
}

// VEC_DOT (146) ( a b n -- d )
void op_vec_dot() {
  int64_t n = pop_int();
  int64_t b = pop_int();
  int64_t a = pop_int();
  push(dot(a, b, n));
}

// VEC_CROSS (147) ( a b dst -- ): the first cells of a and b by operand address (mem_get), the
// rest inside memory (cell_read).
void op_vec_cross() {
  int64_t dst = pop_int();
  int64_t b = pop_int();
  int64_t a = pop_int();
  if (!span_in_memory(a + 1, 2) || !span_in_memory(b + 1, 2) || !span_in_memory(dst, 3)) return;
  Cube a0 = mem_get(a), b0 = mem_get(b);
  Cube a1 = cell_read(a + 1), a2 = cell_read(a + 2), b1 = cell_read(b + 1), b2 = cell_read(b + 2);
  cell_write(dst, sub(mul(a1, b2), mul(a2, b1)));
  cell_write(dst + 1, sub(mul(a2, b0), mul(a0, b2)));
  cell_write(dst + 2, sub(mul(a0, b1), mul(a1, b0)));
}

// VEC_LEN (148) ( addr n -- len )
void op_vec_len() {
  int64_t n = pop_int();
  int64_t addr = pop_int();
  push(newton_root(dot(addr, addr, n)));
}

// VEC_NORM (149) ( addr n -- ): to length 1000 in place, through the cell access.
void op_vec_norm() {
  int64_t n = pop_int();
  int64_t addr = pop_int();
  Cube s = dot(addr, addr, n);
  Cube g = cube_is_zero(s) ? I(1) : newton_root(s);
  if (cube_is_zero(g)) return;
  const cell_access::Span in = inside(addr, n);
  for (int64_t i = in.lo; i < in.hi; ++i) mem_put(addr + i, quot(mul(mem_get(addr + i), I(UNIT)), g));
}

// The product of the dimensions when every one is at least 1 and the run fits memory; 0
// otherwise (a count no span in memory can hold is refused before it can overflow).
int64_t cells_of(int64_t rows, int64_t cols) {
  if (rows < 1 || cols < 1 || rows > MEM_MAX || cols > MEM_MAX) return 0;
  return rows * cols;
}

// MAT_MUL (150) ( A B C n p m -- ): C (n x p) = A (n x m) B (m x p), every cell direct.
void op_mat_mul() {
  int64_t m = pop_int(), p = pop_int(), n = pop_int();
  int64_t c = pop_int(), b = pop_int(), a = pop_int();
  int64_t na = cells_of(n, m), nb = cells_of(m, p), nc = cells_of(n, p);
  if (na == 0 || nb == 0 || nc == 0) return;
  if (!span_in_memory(a, na) || !span_in_memory(b, nb) || !span_in_memory(c, nc)) return;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < p; ++j) {
      Cube s = I(0);
      for (int64_t k = 0; k < m; ++k) s = add(s, mul(cell_read(a + i * m + k), cell_read(b + k * p + j)));
      cell_write(c + i * p + j, s);
    }
}

// base + x y + z as the cell access takes an address: only the low 32 bits count, and huge
// dimensions must not overflow on the way.
int64_t wrap_index(int64_t base, int64_t x, int64_t y, int64_t z) {
  uint64_t u = static_cast<uint64_t>(base) + static_cast<uint64_t>(x) * static_cast<uint64_t>(y);
  return static_cast<int64_t>(u + static_cast<uint64_t>(z));
}

// MAT_TRANS (151) ( src dst rows cols -- ), through the cell access, row by row of the
// source. A destination block that leaves memory takes values only in its cells inside, in
// address order: cell dst + j rows + i, of column j.
void op_mat_trans() {
  int64_t cols = pop_int();
  int64_t rows = pop_int();
  int64_t dst = pop_int();
  int64_t src = pop_int();
  if (rows < 1 || cols < 1) return;
  const int64_t cells = cell_access::block_cells(rows, cols);
  if (span_in_memory(dst, cells)) {
    for (int64_t i = 0; i < rows; ++i)
      for (int64_t j = 0; j < cols; ++j) mem_put(dst + j * rows + i, mem_get(wrap_index(src, i, cols, j)));
    return;
  }
  const cell_access::Span s = inside(dst, cells);
  for (int64_t d = s.lo; d < s.hi; ++d) mem_put(dst + d, mem_get(wrap_index(src, d % rows, cols, d / rows)));
}

// MAT_DET (152) ( addr n -- d ): 2 x 2 only, 0 for any other size.
void op_mat_det() {
  int64_t n = pop_int();
  int64_t addr = pop_int();
  if (n != 2 || !span_in_memory(addr + 1, 3)) return push_int(0);
  Cube m0 = mem_get(addr);
  push(sub(mul(m0, cell_read(addr + 3)), mul(cell_read(addr + 1), cell_read(addr + 2))));
}

// LERP2 (153) ( a b t -- r ): (a (1000 - t) + b t) / 1000.
void op_lerp2() {
  Cube t = pop(), b = pop(), a = pop();
  push(quot(add(mul(a, sub(I(UNIT), t)), mul(b, t)), I(UNIT)));
}

// SLERP (155) ( a b t -- r ): a + (b - a) t / 1000, which rounds only the offset.
void op_slerp() {
  Cube t = pop(), b = pop(), a = pop();
  push(add(a, quot(mul(sub(b, a), t), I(UNIT))));
}

// The powers of t in thousandths: t2 = t t / 1000, t3 = t2 t / 1000.
struct Powers {
  Cube t, t2, t3;
};
Powers powers(const Cube& t) {
  Cube t2 = quot(mul(t, t), I(UNIT));
  return {t, t2, quot(mul(t2, t), I(UNIT))};
}

// HERMITE (154) ( p0 p1 m0 m1 t -- r ): end points p0, p1 and tangents m0, m1.
void op_hermite() {
  Powers w = powers(pop());
  Cube m1 = pop(), m0 = pop(), p1 = pop(), p0 = pop();
  Cube h00 = add(sub(mul(I(2), w.t3), mul(I(3), w.t2)), I(UNIT));
  Cube h10 = add(sub(w.t3, mul(I(2), w.t2)), w.t);
  Cube h01 = add(mul(I(-2), w.t3), mul(I(3), w.t2));
  Cube h11 = sub(w.t3, w.t2);
  push(quot(add(add(mul(h00, p0), mul(h10, m0)), add(mul(h01, p1), mul(h11, m1))), I(UNIT)));
}

// CATMULL (159) ( p0 p1 p2 p3 t -- r ): the segment from p1 (t = 0) to p2 (t = 1000).
void op_catmull() {
  Powers w = powers(pop());
  Cube p3 = pop(), p2 = pop(), p1 = pop(), p0 = pop();
  Cube a = add(sub(add(cube_neg(p0), mul(I(3), p1)), mul(I(3), p2)), p3);
  Cube b = sub(add(sub(mul(I(2), p0), mul(I(5), p1)), mul(I(4), p2)), p3);
  Cube c = sub(p2, p0);
  Cube curve = quot(add(add(mul(a, w.t3), mul(b, w.t2)), mul(c, w.t)), I(UNIT));
  push(quot(add(curve, mul(I(2), p1)), I(2)));
}

// EASE_IN (156), EASE_OUT (157), EASE_IO (158): curves from 0 at t = 0 to 1000 at t = 1000.
void op_ease_in() {
  Cube t = pop();
  push(quot(mul(t, t), I(UNIT)));
}

void op_ease_out() {
  Cube rest = sub(I(UNIT), pop());
  push(sub(I(UNIT), quot(mul(rest, rest), I(UNIT))));
}

void op_ease_io() {
  Cube t = pop();
  push(quot(mul(mul(t, t), sub(I(3 * UNIT), mul(I(2), t))), I(UNIT * UNIT)));
}

// NOISE2D (160), NOISE3D (161): the hash of the operands' trit-wise product, spread to
// -1000 .. 5016 (hash 121 gives 0, 242 gives 1000). Only the trits enter: a lattice position
// has to be encoded into the operands.
template <int Count>
void op_noise() {
  Cube r = I(0);
  for (int k = 0; k < VALUE_TRITS; ++k) r.t[k] = 1;
  for (int i = 0; i < Count; ++i) {
    Cube c = pop();
    for (int k = 0; k < VALUE_TRITS; ++k)
      r.t[k] = static_cast<int8_t>(r.t[k] * ((c.t[k] > 0) - (c.t[k] < 0)));
  }
  int32_t h = trit_hash_cube(r);
  push_int(h * static_cast<int32_t>(NOISE_SPAN) / static_cast<int32_t>(NOISE_HASH_MID) -
           static_cast<int32_t>(UNIT));
}

const OpReg ops[] = {
    {Op::VEC_ADD, op_vec_add},     {Op::VEC_MUL, op_vec_mul},     {Op::VEC_DOT, op_vec_dot},
    {Op::VEC_CROSS, op_vec_cross}, {Op::VEC_LEN, op_vec_len},     {Op::VEC_NORM, op_vec_norm},
    {Op::MAT_MUL, op_mat_mul},     {Op::MAT_TRANS, op_mat_trans}, {Op::MAT_DET, op_mat_det},
    {Op::LERP2, op_lerp2},         {Op::HERMITE, op_hermite},     {Op::SLERP, op_slerp},
    {Op::EASE_IN, op_ease_in},     {Op::EASE_OUT, op_ease_out},   {Op::EASE_IO, op_ease_io},
    {Op::CATMULL, op_catmull},     {Op::NOISE2D, op_noise<2>},    {Op::NOISE3D, op_noise<3>},
};

}  // namespace

const OpFamily family_vecmath = make_family("vecmath", ops);
