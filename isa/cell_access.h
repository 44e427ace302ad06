#pragma once
// Runs of cells in the number families (statistics, combinatorics, vectors): the bounds test
// of the opcodes that touch cells directly and the one rule for a count operand. The cells
// themselves are reached through core/machine.h (mem_get/mem_put, cell_read/cell_write).
#include <algorithm>
#include <cstdint>

#include "core/machine.h"

namespace cell_access {

// The count cells from base all lie inside memory (a count below 1 touches none).
inline bool span_in_memory(int64_t base, int64_t count) {
  if (count < 1) return true;
  return cell_in_range(base) && count <= MEM_MAX - base;
}

// Count operands. A count comes from the program as it is, so a walk of count cells from an
// address must never take longer than the cells memory holds, nor size a record or a string
// by more than them. The rule every opcode that walks a run applies to its counts:
// - A count below 1 walks nothing, as before.
// - The walk meets only the cells that lie inside memory (0 .. MEM_MAX - 1), taken on the
//   address as a number (no 32-bit wrap, no out-of-range cell). Outside, a read gives the
//   integer 0 and a write is dropped, so where those cells cannot change what the opcode
//   leaves behind (sums, products, norms, copies into a destination) the walk is clamped to
//   the offsets `inside` gives, and what the outside cells add is counted, not walked.
// - Where they would (elements produced, records reserved, counts pushed), the opcode
//   refuses a run that leaves memory with its own failure value (`span_in_memory`).
// So a walk costs at most one pass over memory per run it reads.
struct Span {
  int64_t lo, hi;  // the offsets lo <= i < hi of the walk whose cells lie inside memory
  int64_t cells() const { return hi - lo; }
};

// The offsets of the walk base, base + 1, ..., base + count - 1 whose cells lie inside
// memory; none for a count below 1. Any base and count: the bounds are taken in 128 bits.
inline Span inside(int64_t base, int64_t count) {
  if (!memory) mem_init();
  if (count < 1) return {0, 0};
  const __int128 b = base;
  const __int128 lo = b < 0 ? -b : 0;
  const __int128 hi = std::min<__int128>(count, static_cast<__int128>(MEM_MAX) - b);
  if (lo >= hi) return {0, 0};
  return {static_cast<int64_t>(lo), static_cast<int64_t>(hi)};
}

// s narrowed to the offsets whose cells base + i lie inside memory too: a walk over two runs
// in step, where a cell outside either run makes the step add nothing.
inline Span inside(const Span& s, int64_t base) {
  const Span t = inside(base, s.hi);
  const int64_t lo = std::max(s.lo, t.lo), hi = std::min(s.hi, t.hi);
  if (lo >= hi) return {0, 0};
  return {lo, hi};
}

// a + b, or the nearest int64 where the sum leaves it: the start of a run that follows
// another, or the count of a block, with operands the program chose.
inline int64_t sum_clamped(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

// rows x cols cells (both at least 1), or INT64_MAX where the product leaves int64: a block
// that large reaches past memory anyway.
inline int64_t block_cells(int64_t rows, int64_t cols) {
  int64_t r;
  if (!__builtin_mul_overflow(rows, cols, &r)) return r;
  return INT64_MAX;
}

}  // namespace cell_access
