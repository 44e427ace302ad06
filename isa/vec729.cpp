// 729-vector, matrix and phase opcodes (820 to 845): a cube as four base-729 lanes, a run of
// memory cells as a vector or a row-major matrix of such cubes.
//
// Every address taken from an operand passes span_in_memory over the cells the opcode will
// read or write, so an address outside memory never wraps to its low 32 bits and never reads
// the shared out-of-range cell; a refused opcode writes nothing and pushes its failure value.
// Destination runs still end quietly at MEM_MAX, as the kernels do.
#include "kernels/vec729.h"

#include <algorithm>

#include "core/machine.h"
#include "isa/family.h"
#include "kernels/mat729.h"

namespace {

// What a refused opcode pushes: the neutral 0 for values, -1 for the convolution's count.
constexpr int64_t REFUSED_VALUE = 0;
constexpr int64_t REFUSED_COUNT = -1;

int32_t pop_i32() { return low32(pop_int()); }

// The one bounds check of this family: the count cells from base lie inside memory. A count
// below 1 touches no cell and passes.
bool span_in_memory(int64_t base, int64_t count) {
  if (count < 1) return true;
  return cell_in_range(base) && count <= MEM_MAX - base;
}

// The elements a destination run of n cells from dst takes before MEM_MAX; 0 when n < 1 and
// -1 when dst lies outside memory.
int64_t dest_run(int64_t dst, int32_t n) {
  if (n < 1) return 0;
  if (!span_in_memory(dst, 1)) return -1;
  return std::min<int64_t>(n, MEM_MAX - dst);
}

// ---- Element-wise walks: dst+i = op(a+i, b+i); unary operations pass b = a. ----

// The operation's parameters: k, t, (phase, mode), (lo, hi) or (scale, offset).
struct CellArgs {
  int64_t x, y;
};
using CellOp = Cube (*)(const Cube& a, const Cube& b, CellArgs p);

void walk_cells(int64_t a, int64_t b, int32_t n, int64_t dst, CellOp op, CellArgs p) {
  int64_t run = dest_run(dst, n);
  if (run < 1 || !span_in_memory(a, run) || !span_in_memory(b, run)) return;
  for (int64_t i = 0; i < run; ++i) {
    Cube r = op(memory[a + i], memory[b + i], p);
    mem_note_write(dst + i);
    cell_store_walked(dst + i, r);
  }
}

Cube sub_cell(const Cube& a, const Cube& b, CellArgs) { return vec729_sub_cube(a, b); }
Cube scale_cell(const Cube& a, const Cube&, CellArgs p) {
  return vec729_scale_cube(a, static_cast<int32_t>(p.x));
}
Cube lerp_cell(const Cube& a, const Cube& b, CellArgs p) {
  return vec729_lerp_cube(a, b, static_cast<int32_t>(p.x));
}
Cube proj_cell(const Cube& a, const Cube& b, CellArgs) { return vec729_proj_cube(a, b); }

constexpr int64_t PHASE_MODE_NEGATE = 1;
constexpr int64_t PHASE_MODE_DOUBLE = 2;

Cube phase_cell(const Cube& a, const Cube&, CellArgs p) {
  Cube x = phase_extract(a, static_cast<int32_t>(p.x));
  if (p.y == PHASE_MODE_NEGATE) return cube_neg(x);
  if (p.y == PHASE_MODE_DOUBLE) return cube_mul(x, int_to_cube(2));
  return x;
}

// Lanes below lo become lo, the rest at most hi; the result is written as a lane value.
Cube clamp_cell(const Cube& a, const Cube&, CellArgs p) {
  int32_t d[CUBE729_DIGITS];
  for (int k = 0; k < CUBE729_DIGITS; ++k) {
    int64_t lane = digit729_read(a, k);
    d[k] = static_cast<int32_t>(lane < p.x ? p.x : std::min(lane, p.y));
  }
  return cube729_pack(d);
}

// offset + scale * lane in wrapping 64-bit arithmetic, saturated.
Cube map_cell(const Cube& a, const Cube&, CellArgs p) {
  int64_t s[CUBE729_DIGITS];
  for (int k = 0; k < CUBE729_DIGITS; ++k) {
    uint64_t lane = static_cast<uint64_t>(static_cast<int64_t>(digit729_read(a, k)));
    s[k] = static_cast<int64_t>(static_cast<uint64_t>(p.y) + static_cast<uint64_t>(p.x) * lane);
  }
  return cube729_pack_saturated(s);
}

// ---- Sums over cells: wrapping 64-bit sum of term(a+i, b+i); 0 when refused. ----

using CellTerm = uint64_t (*)(const Cube& a, const Cube& b, const int64_t* w);

uint64_t sum_cells(int64_t a, int64_t b, int32_t n, CellTerm term, const int64_t* w) {
  if (!span_in_memory(a, n) || !span_in_memory(b, n)) return REFUSED_VALUE;
  uint64_t s = 0;
  for (int64_t i = 0; i < n; ++i) s += term(memory[a + i], memory[b + i], w);
  return s;
}

uint64_t dot_term(const Cube& a, const Cube& b, const int64_t*) {
  return static_cast<uint64_t>(vec729_dot_cube(a, b));
}
uint64_t dist_term(const Cube& a, const Cube& b, const int64_t*) {
  int64_t s = 0;
  for (int k = 0; k < CUBE729_DIGITS; ++k) {
    int64_t d = digit729_read(a, k) - digit729_read(b, k);
    s += d * d;
  }
  return static_cast<uint64_t>(s);
}
uint64_t norm_term(const Cube& a, const Cube&, const int64_t*) {
  return static_cast<uint64_t>(vec729_dot_cube(a, a));
}
// w holds the weights of the trits +1, 0 and -1; other byte values weigh nothing.
uint64_t weight_term(const Cube& a, const Cube&, const int64_t* w) {
  uint64_t s = 0;
  for (int i = 0; i < VALUE_TRITS; ++i) {
    int8_t t = a.t[i];
    if (t >= -1 && t <= 1) s += static_cast<uint64_t>(w[1 - t]);
  }
  return s;
}

// ---- Reduction over every lane of a vector. ----

enum ReduceOp : int32_t { REDUCE_SUM = 0, REDUCE_PRODUCT = 1, REDUCE_MAX = 2, REDUCE_MIN = 3 };

int64_t reduce_start(int32_t op) {
  switch (op) {
    case REDUCE_PRODUCT:
      return 1;
    case REDUCE_MAX:
      return -DIGIT729_MAX;
    case REDUCE_MIN:
      return DIGIT729_MAX;
    default:
      return 0;
  }
}

int64_t reduce_step(int32_t op, int64_t acc, int64_t lane) {
  switch (op) {
    case REDUCE_SUM:
      return static_cast<int64_t>(static_cast<uint64_t>(acc) + static_cast<uint64_t>(lane));
    case REDUCE_PRODUCT:
      return static_cast<int64_t>(static_cast<uint64_t>(acc) * static_cast<uint64_t>(lane));
    case REDUCE_MAX:
      return std::max(acc, lane);
    case REDUCE_MIN:
      return std::min(acc, lane);
    default:
      return acc;
  }
}

int64_t reduce_cells(int64_t src, int32_t n, int32_t op) {
  int64_t acc = reduce_start(op);
  for (int64_t i = 0; i < n; ++i)
    for (int k = 0; k < CUBE729_DIGITS; ++k) acc = reduce_step(op, acc, digit729_read(memory[src + i], k));
  return acc;
}

// ---- Convolution: dst+i = lane-wise sum over k < klen of src+i+k times ker+k. ----

bool conv_cells(int64_t src, int64_t ker, int64_t count, int32_t klen, int64_t dst) {
  int64_t run = dest_run(dst, static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)));
  if (run < 1) return false;
  if (klen >= 1 && (!span_in_memory(src, run + klen - 1) || !span_in_memory(ker, klen))) return false;
  for (int64_t i = 0; i < run; ++i) {
    int64_t s[CUBE729_DIGITS] = {};
    for (int64_t k = 0; k < klen; ++k)
      for (int d = 0; d < CUBE729_DIGITS; ++d)
        s[d] +=
            static_cast<int64_t>(digit729_read(memory[src + i + k], d)) * digit729_read(memory[ker + k], d);
    mem_note_write(dst + i);
    cell_store_walked(dst + i, cube729_pack_saturated(s));
  }
  return true;
}

// Trit i is A's when not 0, else C's when not 0, else B's.
Cube phase_merge(const Cube& a, const Cube& b, const Cube& c) {
  Cube m{};
  cube_set_int_header(m);
  for (int i = 0; i < VALUE_TRITS; ++i) m.t[i] = a.t[i] != 0 ? a.t[i] : (c.t[i] != 0 ? c.t[i] : b.t[i]);
  return m;
}

// ---- Bodies. ----

// VEC729_ADD ( a b n dst -- )
void op_vec729_add() {
  int64_t dst = pop_int();
  int32_t n = pop_i32();
  int64_t b = pop_int(), a = pop_int();
  int64_t run = dest_run(dst, n);
  if (run < 1 || !span_in_memory(a, run) || !span_in_memory(b, run)) return;
  vec729_mem_add(low32(dst), low32(a), low32(b), n);
}

// VEC729_SUB, VEC729_PROJ ( a b n dst -- )
void binary_walk(CellOp op) {
  int64_t dst = pop_int();
  int32_t n = pop_i32();
  int64_t b = pop_int(), a = pop_int();
  walk_cells(a, b, n, dst, op, CellArgs{0, 0});
}
void op_vec729_sub() { binary_walk(sub_cell); }
void op_vec729_proj() { binary_walk(proj_cell); }

// VEC729_SCALE ( src k n dst -- )
void op_vec729_scale() {
  int64_t dst = pop_int();
  int32_t n = pop_i32();
  int64_t k = pop_int(), src = pop_int();
  walk_cells(src, src, n, dst, scale_cell, CellArgs{k, 0});
}

// VEC729_LERP ( a b t n dst -- )
void op_vec729_lerp() {
  int64_t dst = pop_int();
  int32_t n = pop_i32();
  int64_t t = pop_int(), b = pop_int(), a = pop_int();
  walk_cells(a, b, n, dst, lerp_cell, CellArgs{t, 0});
}

// VEC729_DOT, VEC729_DIST ( a b n -- s )
void binary_sum(CellTerm term) {
  int32_t n = pop_i32();
  int64_t b = pop_int(), a = pop_int();
  push_int(static_cast<int64_t>(sum_cells(a, b, n, term, nullptr)));
}
void op_vec729_dot() { binary_sum(dot_term); }
void op_vec729_dist() { binary_sum(dist_term); }

// VEC729_NORM ( a n -- s )
void op_vec729_norm() {
  int32_t n = pop_i32();
  int64_t a = pop_int();
  push_int(static_cast<int64_t>(sum_cells(a, a, n, norm_term, nullptr)));
}

// PHASE_WEIGHT ( src n wplus wzero wminus -- s )
void op_phase_weight() {
  int64_t w[3];
  w[2] = pop_int();
  w[1] = pop_int();
  w[0] = pop_int();
  int32_t n = pop_i32();
  int64_t src = pop_int();
  push_int(static_cast<int64_t>(sum_cells(src, src, n, weight_term, w)));
}

// MAT729_MUL ( A B dst rows cols inner -- )
void op_mat729_mul() {
  int32_t inner = pop_i32(), cols = pop_i32(), rows = pop_i32();
  int64_t dst = pop_int(), b = pop_int(), a = pop_int();
  if (rows < 1 || cols < 1 || !span_in_memory(dst, 1)) return;
  // The kernel ends at the first row that starts at or above MEM_MAX.
  int64_t rows_run = std::min<int64_t>(rows, (MEM_MAX - dst + cols - 1) / cols);
  if (!span_in_memory(a, rows_run * inner) || !span_in_memory(b, static_cast<int64_t>(inner) * cols)) return;
  mat729_multiply(low32(dst), low32(a), low32(b), rows, cols, inner);
}

// MAT729_TRANS ( src dst rows cols -- )
void op_mat729_trans() {
  int32_t cols = pop_i32(), rows = pop_i32();
  int64_t dst = pop_int(), src = pop_int();
  if (rows < 1 || cols < 1) return;
  if (!span_in_memory(dst, 1) || !span_in_memory(src, static_cast<int64_t>(rows) * cols)) return;
  mat729_transpose(low32(dst), low32(src), rows, cols);
}

// MAT729_DET ( base n -- det )
void op_mat729_det() {
  int32_t n = pop_i32();
  int64_t base = pop_int();
  if (n >= 1 && !span_in_memory(base, static_cast<int64_t>(n) * n)) {
    push_int(REFUSED_VALUE);
    return;
  }
  push_int(mat729_determinant(low32(base), n));
}

// PHASE_SPLIT ( addr phase -- c )
void op_phase_split() {
  int32_t phase = pop_i32();
  int64_t addr = pop_int();
  if (!span_in_memory(addr, 1)) {
    push_int(REFUSED_VALUE);
    return;
  }
  push(phase_extract(memory[addr], phase));
}

// PHASE_MERGE ( a b c -- m )
void op_phase_merge() {
  int64_t c = pop_int(), b = pop_int(), a = pop_int();
  if (!span_in_memory(a, 1) || !span_in_memory(b, 1) || !span_in_memory(c, 1)) {
    push_int(REFUSED_VALUE);
    return;
  }
  push(phase_merge(memory[a], memory[b], memory[c]));
}

// PHASE_VEC ( src n phase mode dst -- )
void op_phase_vec() {
  int64_t dst = pop_int(), mode = pop_int();
  int32_t phase = pop_i32(), n = pop_i32();
  int64_t src = pop_int();
  walk_cells(src, src, n, dst, phase_cell, CellArgs{phase, mode});
}

// CUBE729_ENCODE ( d0 d1 d2 d3 -- c )
void op_cube729_encode() {
  int32_t d[CUBE729_DIGITS];
  for (int k = CUBE729_DIGITS - 1; k >= 0; --k) d[k] = pop_i32();
  push(cube729_pack(d));
}

// CUBE729_DECODE ( c -- d0 d1 d2 d3 )
void op_cube729_decode() {
  Cube c = pop();
  int32_t d[CUBE729_DIGITS];
  cube729_unpack(c, d);
  for (int32_t x : d) push_int(x);
}

// CUBE729_GET ( c k -- d )
void op_cube729_get() {
  int32_t k = pop_i32();
  Cube c = pop();
  push_int(cube729_get_digit(c, k));
}

// CUBE729_SET ( c k v -- c2 ): the header and the other lanes stay.
void op_cube729_set() {
  int32_t v = pop_i32(), k = pop_i32();
  Cube c = pop();
  if (static_cast<uint32_t>(k) < CUBE729_DIGITS) digit729_encode(v, c.t + k * DIGIT729_TRITS);
  push(c);
}

// VEC729_BATCH ( src n op k dst -- )
void op_vec729_batch() {
  int64_t dst = pop_int();
  int32_t k = pop_i32(), op = pop_i32(), n = pop_i32();
  int64_t src = pop_int();
  int64_t run = dest_run(dst, n);
  if (run < 1 || !span_in_memory(src, run)) return;
  vec729_batch_op(low32(dst), low32(src), n, op, k);
}

// TRIT6_PACK ( t0 t1 t2 t3 t4 t5 -- v ): each operand's low byte as a signed trit.
void op_trit6_pack() {
  // t5 is popped first, so Horner's rule runs from the top trit down.
  int64_t v = 0;
  for (int j = 0; j < DIGIT729_TRITS; ++j) v = v * 3 + static_cast<int8_t>(pop_int());
  push_int(v);
}

// TRIT6_UNPACK ( v -- t0 t1 t2 t3 t4 t5 )
void op_trit6_unpack() {
  int8_t t[DIGIT729_TRITS];
  digit729_encode(pop_i32(), t);
  for (int8_t x : t) push_int(x);
}

// VEC729_CLAMP ( src n lo hi dst -- )
void op_vec729_clamp() {
  int64_t dst = pop_int(), hi = pop_int(), lo = pop_int();
  int32_t n = pop_i32();
  int64_t src = pop_int();
  walk_cells(src, src, n, dst, clamp_cell, CellArgs{lo, hi});
}

// VEC729_MAP ( src n scale offset dst -- )
void op_vec729_map() {
  int64_t dst = pop_int(), offset = pop_int(), scale = pop_int();
  int32_t n = pop_i32();
  int64_t src = pop_int();
  walk_cells(src, src, n, dst, map_cell, CellArgs{scale, offset});
}

// VEC729_REDUCE ( src n op -- r )
void op_vec729_reduce() {
  int32_t op = pop_i32(), n = pop_i32();
  int64_t src = pop_int();
  push_int(span_in_memory(src, n) ? reduce_cells(src, n, op) : REFUSED_VALUE);
}

// VEC729_CONV ( src ker n klen dst -- count )
void op_vec729_conv() {
  int64_t dst = pop_int();
  int32_t klen = pop_i32(), n = pop_i32();
  int64_t ker = pop_int(), src = pop_int();
  int64_t count = static_cast<int64_t>(n) - klen + 1;
  if (low32(count) < 1) {
    push_int(count);
    return;
  }
  push_int(conv_cells(src, ker, count, klen, dst) ? count : REFUSED_COUNT);
}

const OpReg ops[] = {
    {Op::VEC729_ADD, op_vec729_add},         {Op::VEC729_SUB, op_vec729_sub},
    {Op::VEC729_SCALE, op_vec729_scale},     {Op::VEC729_DOT, op_vec729_dot},
    {Op::VEC729_DIST, op_vec729_dist},       {Op::VEC729_LERP, op_vec729_lerp},
    {Op::VEC729_PROJ, op_vec729_proj},       {Op::MAT729_MUL, op_mat729_mul},
    {Op::MAT729_TRANS, op_mat729_trans},     {Op::MAT729_DET, op_mat729_det},
    {Op::PHASE_SPLIT, op_phase_split},       {Op::PHASE_MERGE, op_phase_merge},
    {Op::PHASE_VEC, op_phase_vec},           {Op::CUBE729_ENCODE, op_cube729_encode},
    {Op::CUBE729_DECODE, op_cube729_decode}, {Op::CUBE729_GET, op_cube729_get},
    {Op::CUBE729_SET, op_cube729_set},       {Op::VEC729_BATCH, op_vec729_batch},
    {Op::TRIT6_PACK, op_trit6_pack},         {Op::TRIT6_UNPACK, op_trit6_unpack},
    {Op::VEC729_NORM, op_vec729_norm},       {Op::VEC729_CLAMP, op_vec729_clamp},
    {Op::VEC729_MAP, op_vec729_map},         {Op::VEC729_REDUCE, op_vec729_reduce},
    {Op::PHASE_WEIGHT, op_phase_weight},     {Op::VEC729_CONV, op_vec729_conv},
};

}  // namespace

const OpFamily family_vec729 = make_family("vec729", ops);
