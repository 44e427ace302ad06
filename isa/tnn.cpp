// Ternary neural-network opcodes over arrays of memory cells: weights count only by their
// sign, and a zero weight or element is skipped without a multiplication.
#include <algorithm>
#include <cstdint>

#include "core/cube.h"
#include "core/machine.h"
#include "isa/cell_access.h"
#include "isa/family.h"

namespace {

// RBCS's fixed bounds: it allocates nothing.
constexpr int RBCS_VISITED_MAX = 256;
constexpr int RBCS_QUEUE_STOP = 250;                 // no entry is taken once this many were queued
constexpr int RBCS_QUEUE_CAP = RBCS_QUEUE_STOP + 4;  // one entry can queue three links
constexpr int64_t RBCS_DEPTH_DEFAULT = 3;
constexpr int64_t RBCS_DEPTH_MAX = 27;
constexpr int64_t RBCS_LEVEL_MARK = INT64_MIN;
// A record's links and its signal cell lie within this many cells of its reference.
constexpr int64_t RBCS_RECORD_SPAN = 14;
constexpr int RBCS_SIGNAL_CELL = 4;

bool is_zero(const Cube& c) {
  for (int k = 0; k < VALUE_TRITS; ++k)
    if (c.t[k]) return false;
  return true;
}

// Memory is reached inside memory only (cell_read, cell_write): an address outside memory
// reads as integer 0 and is not written.

// The sum over i < n of sign(w + i) times the cell x + i; zeros counts the zero weights,
// every weight past memory among them.
Cube signed_sum(Cube s, int64_t w, int64_t x, int64_t n, int64_t& zeros) {
  const cell_access::Span in = cell_access::inside(w, n);
  if (n > 0) zeros += n - in.cells();
  for (int64_t i = in.lo; i < in.hi; ++i) {
    int t = cube_to_trit(cell_read(w + i));
    if (t == 0)
      ++zeros;
    else
      s = cube_add(s, t > 0 ? cell_read(x + i) : cube_neg(cell_read(x + i)));
  }
  return s;
}

// TMAC ( w x n acc -- zeros )
void op_tmac() {
  int64_t acc = pop_int();
  int64_t n = pop_int();
  int64_t x = pop_int();
  int64_t w = pop_int();
  int64_t zeros = 0;
  cell_write(acc, signed_sum(cell_read(acc), w, x, n, zeros));
  push_int(zeros);
}

// TVEC ( x w n -- dot )
void op_tvec() {
  int64_t n = pop_int();
  int64_t w = pop_int();
  int64_t x = pop_int();
  int64_t zeros = 0;
  push(signed_sum(int_to_cube(0), w, x, n, zeros));
}

// ZSKP ( addr n -- sum zeros )
void op_zskp() {
  int64_t n = pop_int();
  int64_t addr = pop_int();
  Cube sum = int_to_cube(0);
  const cell_access::Span in = cell_access::inside(addr, n);
  int64_t zeros = n > 0 ? n - in.cells() : 0;  // the cells past memory are zero cells
  for (int64_t i = in.lo; i < in.hi; ++i) {
    Cube c = cell_read(addr + i);
    if (is_zero(c))
      ++zeros;
    else
      sum = cube_add(sum, c);
  }
  push(sum);
  push_int(zeros);
}

struct RbcsWalk {
  int64_t queue[RBCS_QUEUE_CAP];
  int64_t visited[RBCS_VISITED_MAX];
  int head, tail, nvisited;
};

// Queues link t of a record unless it is no record, already seen, or the list is full.
void rbcs_follow(RbcsWalk& q, int64_t t) {
  if (t < 1 || t > MEM_MAX - RBCS_RECORD_SPAN || q.nvisited >= RBCS_VISITED_MAX) return;
  for (int i = 0; i < q.nvisited; ++i)
    if (q.visited[i] == t) return;
  q.visited[q.nvisited++] = t;
  q.queue[q.tail++] = t;
}

// RBCS ( start sig depth -- delivered ): breadth first, one level per marker.
void op_rbcs() {
  int64_t depth = pop_int();
  Cube sig = pop();
  int64_t start = pop_int();
  int64_t limit = depth < 1 ? RBCS_DEPTH_DEFAULT : depth < RBCS_DEPTH_MAX ? depth : RBCS_DEPTH_MAX;
  RbcsWalk q;
  q.queue[0] = start;
  q.queue[1] = RBCS_LEVEL_MARK;
  q.visited[0] = start;
  q.head = 0, q.tail = 2, q.nvisited = 1;
  int64_t level = 0, delivered = 0;
  while (level < limit && q.tail < RBCS_QUEUE_STOP && q.head < q.tail) {
    int64_t e = q.queue[q.head++];
    if (e == RBCS_LEVEL_MARK) {
      ++level;
      if (q.head == q.tail) break;
      q.queue[q.tail++] = RBCS_LEVEL_MARK;
    } else if (e >= 0 && e <= MEM_MAX - RBCS_RECORD_SPAN) {
      cell_write(e + RBCS_SIGNAL_CELL, sig);
      ++delivered;
      for (int l = 1; l <= 3; ++l) rbcs_follow(q, cube_to_int(cell_read(e + l)));
    }
  }
  push_int(delivered);
}

// One cell of C = A x B: row i of A against column j of B, K >= 1, counting the skipped.
Cube smat_cell(int64_t A, int64_t B, int64_t N, int64_t K, int64_t i, int64_t j, int64_t& skipped) {
  Cube s = int_to_cube(0);
  for (int64_t k = 0; k < K; ++k) {
    Cube a = cell_read(A + i * K + k);
    Cube b = is_zero(a) ? a : cell_read(B + k * N + j);
    if (is_zero(b))
      ++skipped;
    else
      s = cube_add(s, cube_mul(a, b));
  }
  return s;
}

// SMAT ( A B C M N K -- skipped ): C := A x B, row by row. The skipped count takes in every
// factor, so a product whose A, B or C leaves memory is refused as an empty one is: nothing
// written, 0 pushed. With K below 1 every cell of C inside memory becomes 0.
void op_smat() {
  int64_t K = pop_int(), N = pop_int(), M = pop_int();
  int64_t C = pop_int(), B = pop_int(), A = pop_int();
  if (M < 1 || N < 1) return push_int(0);
  const int64_t cells = cell_access::block_cells(M, N);
  if (K < 1) {
    const cell_access::Span cs = cell_access::inside(C, cells);
    for (int64_t c = cs.lo; c < cs.hi; ++c) cell_write(C + c, int_to_cube(0));
    return push_int(0);
  }
  if (!cell_access::span_in_memory(A, cell_access::block_cells(M, K)) ||
      !cell_access::span_in_memory(B, cell_access::block_cells(K, N)) ||
      !cell_access::span_in_memory(C, cells))
    return push_int(0);
  int64_t skipped = 0;
  for (int64_t i = 0; i < M; ++i)
    for (int64_t j = 0; j < N; ++j) cell_write(C + i * N + j, smat_cell(A, B, N, K, i, j, skipped));
  push_int(skipped);
}

// A convolution's kernel: its cells inside memory (the others are zero), and the offsets of
// the non-zero ones in ascending order while there are at most TCONV_TAPS_MAX of them, so
// that a long kernel of few taps costs its taps per output, not its length.
constexpr int64_t TCONV_TAPS_MAX = 1 << 16;
struct Kernel {
  int64_t at;
  cell_access::Span cells;
  int64_t ntaps;  // -1: walk every cell
  int64_t taps[TCONV_TAPS_MAX];
};

void find_taps(Kernel& k) {
  k.ntaps = 0;
  for (int64_t j = k.cells.lo; j < k.cells.hi; ++j) {
    if (is_zero(cell_read(k.at + j))) continue;
    if (k.ntaps == TCONV_TAPS_MAX) {
      k.ntaps = -1;
      return;
    }
    k.taps[k.ntaps++] = j;
  }
}

// Cell a was just written: when it is a kernel cell, its tap comes or goes, so the outputs
// after it see the kernel as it is now.
void retap(Kernel& k, int64_t a) {
  if (k.ntaps < 0 || k.cells.cells() == 0) return;
  if (a < k.at + k.cells.lo || a >= k.at + k.cells.hi) return;
  const int64_t j = a - k.at;
  int64_t* end = k.taps + k.ntaps;
  int64_t* p = std::lower_bound(k.taps, end, j);
  const bool present = p != end && *p == j;
  if (present == !is_zero(cell_read(a))) return;
  if (present) {
    std::copy(p + 1, end, p);
    --k.ntaps;
  } else if (k.ntaps == TCONV_TAPS_MAX) {
    k.ntaps = -1;
  } else {
    std::copy_backward(p, end, end + 1);
    *p = j;
    ++k.ntaps;
  }
}

// Output o of a convolution, its input run starting at from: the kernel cells against the
// input cells inside memory (the others add 0).
Cube conv_at(int64_t from, const Kernel& k) {
  const cell_access::Span js = cell_access::inside(k.cells, from);
  Cube s = int_to_cube(0);
  if (k.ntaps >= 0) {
    for (int64_t t = 0; t < k.ntaps; ++t)
      if (k.taps[t] >= js.lo && k.taps[t] < js.hi)
        s = cube_add(s, cube_mul(cell_read(k.at + k.taps[t]), cell_read(from + k.taps[t])));
    return s;
  }
  for (int64_t j = js.lo; j < js.hi; ++j) {
    Cube c = cell_read(k.at + j);
    if (!is_zero(c)) s = cube_add(s, cube_mul(c, cell_read(from + j)));
  }
  return s;
}

// TCONV ( in kern L K out -- m ): valid convolution, m = L - K + 1 outputs, of which only
// those inside memory are computed (the others could not be written).
void op_tconv() {
  int64_t out = pop_int();
  int64_t K = pop_int();
  int64_t L = pop_int();
  int64_t kern = pop_int();
  int64_t in = pop_int();
  const __int128 outputs = static_cast<__int128>(L) - K + 1;  // no overflow for any L and K
  int64_t m = static_cast<int64_t>(std::clamp<__int128>(outputs, INT64_MIN, INT64_MAX));
  const cell_access::Span os = cell_access::inside(out, m);
  static Kernel k;
  k.at = kern;
  k.cells = cell_access::inside(kern, K);
  if (os.cells() > 0) find_taps(k);
  for (int64_t o = os.lo; o < os.hi; ++o) {
    cell_write(out + o, conv_at(cell_access::sum_clamped(in, o), k));
    retap(k, out + o);
  }
  push_int(m);
}

Cube magnitude(const Cube& c) { return cube_to_trit(c) < 0 ? cube_neg(c) : c; }

// True when c takes the place of best in a pooling window.
bool pool_beats(const Cube& c, const Cube& best) {
  Cube mc = magnitude(c), mb = magnitude(best);
  for (int k = VALUE_TRITS - 1; k >= 0; --k)
    if (mc.t[k] != mb.t[k]) return mc.t[k] > mb.t[k];
  return cube_to_trit(c) > 0 && cube_to_trit(best) <= 0;
}

// The pooled cube of the w cells from start: its first cell, then each later one inside
// memory. A cell past memory is 0, which never takes the place of the best.
Cube pool_window(__int128 start, int64_t w) {
  if (start < INT64_MIN || start > INT64_MAX) return empty_cube();  // no cell of it is inside
  const int64_t a = static_cast<int64_t>(start);
  Cube best = cell_read(a);
  const cell_access::Span js = cell_access::inside(a, w);
  for (int64_t j = std::max<int64_t>(js.lo, 1); j < js.hi; ++j) {
    Cube c = cell_read(a + j);
    if (pool_beats(c, best)) best = c;
  }
  return best;
}

// TPOOL ( in L w out -- m ): the largest magnitude of each window of w cells, for the windows
// whose output cell lies inside memory.
void op_tpool() {
  int64_t out = pop_int();
  int64_t w = pop_int();
  int64_t L = pop_int();
  int64_t in = pop_int();
  const __int128 windows = w == 0 ? 0 : static_cast<__int128>(L) / w;  // INT64_MIN / -1 too
  const int64_t m = static_cast<int64_t>(std::min<__int128>(windows, INT64_MAX));
  const cell_access::Span ks = cell_access::inside(out, m);
  for (int64_t k = ks.lo; k < ks.hi; ++k)
    cell_write(out + k, pool_window(static_cast<__int128>(in) + static_cast<__int128>(k) * w, w));
  push_int(m);
}

const OpReg ops[] = {
    {Op::TMAC, op_tmac}, {Op::ZSKP, op_zskp},   {Op::RBCS, op_rbcs},   {Op::TVEC, op_tvec},
    {Op::SMAT, op_smat}, {Op::TCONV, op_tconv}, {Op::TPOOL, op_tpool},
};

}  // namespace

const OpFamily family_tnn = make_family("tnn", ops);
