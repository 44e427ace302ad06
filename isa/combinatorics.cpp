// Combinatorics and pseudo-random choice opcodes: counting functions, permutation steps of
// memory arrays, and picks from memory arrays that are derived from the program position
// (and the stack depth) through the six-trit cube hash, so that the same position in the
// same state always picks the same way. No library generator is involved.
#include <cstdint>

#include "core/cube.h"
#include "core/machine.h"
#include "core/maps.h"
#include "isa/cell_access.h"
#include "isa/family.h"
#include "isa/numeric.h"

namespace {

using cell_access::span_in_memory;

constexpr uint32_t SHUFFLE_SEED = 5381;
constexpr int64_t SAMPLE_SEED = 2187;
constexpr uint64_t WEIGHT_MULTIPLIER = 6364136223846793005ULL;

// PERM (135) ( n k -- r ): n (n - 1) ... (n - k + 1), wrapping. Once the product wraps to 0
// it stays 0, which every long run reaches within a few dozen factors (each three
// consecutive factors bring a factor 3), so the loop ends there.
void op_perm() {
  int64_t k = pop_int();
  Cube n = pop();
  Cube r = int_to_cube(1);
  for (int64_t i = 0; i < k && !cube_is_zero(r); ++i) r = cube_mul(r, cube_sub(n, int_to_cube(i)));
  push(r);
}

// COMB (136) ( n k -- r ): the binomial coefficient, one factor and one balanced quotient per
// step (exact while no product wraps); a product of 0 stays 0.
void op_comb() {
  int64_t k = pop_int();
  Cube n = pop();
  Cube r = int_to_cube(1);
  for (int64_t i = 0; i < k && !cube_is_zero(r); ++i)
    r = cube_divmod(cube_mul(r, cube_sub(n, int_to_cube(i))), int_to_cube(i + 1)).quot;
  push(r);
}

int compare_cells(int64_t a, int64_t b) { return cube_trit_compare(mem_get(a), mem_get(b)); }

void swap_cells(int64_t a, int64_t b) {
  Cube x = mem_get(a), y = mem_get(b);
  mem_put(a, y);
  mem_put(b, x);
}

// NEXT_PERM (137) with Order 1, PREV_PERM (138) with Order -1: the next (previous)
// lexicographic arrangement in place; -1 and no change when there is none or the cells run
// past memory.
template <int Order>
void op_step_perm() {
  int64_t n = pop_int();
  int64_t base = pop_int();
  // Cells past memory all read as the one out-of-range cell: a count beyond memory would only
  // spin over it.
  if (!span_in_memory(base, n)) return push_int(-1);
  int64_t i = n - 2;
  while (i >= 0 && compare_cells(base + i + 1, base + i) != Order) --i;
  if (i < 0) return push_int(-1);
  int64_t j = n - 1;
  while (compare_cells(base + j, base + i) != Order) --j;
  swap_cells(base + i, base + j);
  for (int64_t lo = i + 1, hi = n - 1; lo < hi; ++lo, --hi) swap_cells(base + lo, base + hi);
  push_int(1);
}

// One mixing step: the state's trits times those of the counter; the draw is its hash.
int mix_draw(Cube& state, int64_t counter) {
  Cube c = int_to_cube(counter);
  for (int k = 0; k < VALUE_TRITS; ++k) state.t[k] = static_cast<int8_t>(state.t[k] * c.t[k]);
  cube_set_int_header(state);
  return trit_hash_cube(state);
}

// SHUFFLE (139) ( base n -- ): a Fisher-Yates pass driven by the mixing steps.
void op_shuffle() {
  int64_t n = pop_int();
  int64_t base = pop_int();
  if (n < 2 || !span_in_memory(base, n)) return;
  uint32_t seed = SHUFFLE_SEED + 13u * static_cast<uint32_t>(n) + 7u * static_cast<uint32_t>(pc);
  Cube state = int_to_cube(low32(seed));
  for (int64_t m = n; m >= 2; --m) swap_cells(base + m - 1, base + mix_draw(state, m - 1) % m);
}

// SAMPLE (140) ( base n k -- out k ): min(k, n) elements without replacement into a heap
// record of k cells running down from out; each drawn element leaves the source window.
// A k the heap cannot hold (or a negative one) reserves nothing and gives out = -1.
void op_sample() {
  int64_t k = pop_int();
  int64_t n = pop_int();
  int64_t base = pop_int();
  int64_t out = heap_reserve(k);
  if (out >= 0) {
    Cube state = int_to_cube(11 * static_cast<int64_t>(pc) + 17 * static_cast<int64_t>(sp) + SAMPLE_SEED);
    for (int64_t i = 0; i < k && i < n; ++i) {
      int64_t j = base + i + mix_draw(state, i) % (n - i);
      mem_put(out - i, mem_get(j));
      mem_put(j, mem_get(base + i));
    }
  }
  push_int(out);
  push_int(k);
}

// CHOICE (141) ( base n -- v )
void op_choice() {
  int64_t n = pop_int();
  int64_t base = pop_int();
  int64_t j = trit_hash_cube(int_to_cube(13 * static_cast<int64_t>(pc) + sp)) % (n > 1 ? n : 1);
  push(mem_get(base + j));
}

// The first index whose running weight passes a draw below the total of the n weights;
// index 0 when the total is not positive or none passes. A weight past memory is 0: it adds
// nothing to the total and cannot be the first to pass, so only the weights inside count.
int64_t weighted_index(int64_t weights, int64_t n) {
  const cell_access::Span s = cell_access::inside(weights, n);
  Cube total = int_to_cube(0);
  for (int64_t i = s.lo; i < s.hi; ++i) total = cube_add(total, mem_get(weights + i));
  int64_t sum = cube_to_int(total);
  uint64_t draw =
      sum <= 0 ? 0 : (static_cast<uint64_t>(pc) * WEIGHT_MULTIPLIER + 1) % static_cast<uint64_t>(sum);
  const Cube r = int_to_cube(static_cast<int64_t>(draw));
  Cube running = int_to_cube(0);
  for (int64_t i = s.lo; i < s.hi; ++i) {
    running = cube_add(running, mem_get(weights + i));
    if (cube_trit_compare(running, r) > 0) return i;
  }
  return 0;
}

// WEIGHTED (142) ( vals weights n -- v )
void op_weighted() {
  int64_t n = pop_int();
  int64_t weights = pop_int();
  int64_t vals = pop_int();
  push(mem_get(vals + weighted_index(weights, n)));
}

const OpReg ops[] = {
    {Op::PERM, op_perm},
    {Op::COMB, op_comb},
    {Op::NEXT_PERM, op_step_perm<1>},
    {Op::PREV_PERM, op_step_perm<-1>},
    {Op::SHUFFLE, op_shuffle},
    {Op::SAMPLE, op_sample},
    {Op::CHOICE, op_choice},
    {Op::WEIGHTED, op_weighted},
};

}  // namespace

const OpFamily family_combinatorics = make_family("combinatorics", ops);
