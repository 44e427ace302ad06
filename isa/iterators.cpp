// Iterators over runs of cells and the runs derived from them (ranges, enumerations, chains).
// An iterator is three heap cells at it: the base of element 0, the count and the next index;
// nothing marks a record as one, so NEXT and TAKE accept any address.
#include "core/machine.h"
#include "isa/family.h"
#include "isa/heap_records.h"

namespace {

constexpr int64_t ITER_CELLS = 3;

// The three cells of an iterator record already reserved at it.
void write_iter(int64_t it, int64_t base, int64_t count) {
  cell_write(it, int_to_cube(base));
  cell_write(it - 1, int_to_cube(count));
  cell_write(it - 2, int_to_cube(0));
}

void op_iter() {
  int64_t count = pop_int();
  int64_t base = pop_int();
  int64_t it = heap_reserve(ITER_CELLS);
  if (it >= 0) write_iter(it, base, count);
  push_int(it);
}

// The element and 1 above it, or a single -1 once the iterator is exhausted.
void op_next() {
  int64_t it = pop_int();
  int64_t base = cube_to_int(mem_get(it));
  int64_t count = cube_to_int(mem_get(it - 1));
  int64_t index = cube_to_int(mem_get(it - 2));
  if (index >= count) return push_int(-1);
  push(cell_read(base + index));
  mem_put(it - 2, int_to_cube(index + 1));
  push_int(1);
}

// The iterator's record with the values a .. b-1 below it, lowest value in the lowest cell.
void op_range() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  int64_t n = b > a ? b - a : 0;
  int64_t it = heap_reserve(ITER_CELLS + n);
  if (it < 0) return push_int(NO_RECORD);
  int64_t base = it - ITER_CELLS + 1 - n;
  write_iter(it, base, n);
  if (n > 0) mem_will_write_range(base, base + n - 1);
  for (int64_t k = 0; k < n; ++k) cell_write(base + k, int_to_cube(a + k));
  push_int(it);
}

void op_infinite() { push_int(pc); }

// Pairs (i, element i) downward from h.
void op_enumerate() {
  int64_t n = pop_int();
  int64_t base = pop_int();
  if (n <= 0) return push_run(heap_ptr, n);
  int64_t h = heap_reserve(2 * n);
  if (h < 0) return push_run(NO_RECORD, 0);
  for (int64_t i = 0; i < n; ++i) {
    cell_write(h - 2 * i, int_to_cube(i));
    cell_write(h - 2 * i - 1, cell_read(base + i));
  }
  push_run(h, n);
}

void op_skip() {
  int64_t k = pop_int();
  int64_t addr = pop_int();
  push_int(addr + k);
}

void op_take() {
  int64_t k = pop_int();
  int64_t it = pop_int();
  if (k < cube_to_int(mem_get(it - 1))) mem_put(it - 1, int_to_cube(k));
  push_int(it);
}

// na cells of a, then nb cells of b, at descending addresses from h. A negative count copies
// nothing: it would otherwise move b's cells above the reservation.
void op_chain() {
  int64_t nb = pop_int();
  int64_t b = pop_int();
  int64_t na = pop_int();
  int64_t a = pop_int();
  if (na < 0) na = 0;
  if (nb < 0) nb = 0;
  int64_t h = heap_reserve(na + nb);
  if (h < 0) return push_run(NO_RECORD, 0);
  for (int64_t i = 0; i < na; ++i) cell_write(h - i, mem_get(a + i));
  for (int64_t j = 0; j < nb; ++j) cell_write(h - na - j, mem_get(b + j));
  push_run(h, na + nb);
}

const OpReg ops[] = {
    {Op::ITER, op_iter},           {Op::NEXT, op_next}, {Op::RANGE, op_range}, {Op::INFINITE, op_infinite},
    {Op::ENUMERATE, op_enumerate}, {Op::SKIP, op_skip}, {Op::TAKE, op_take},   {Op::CHAIN, op_chain},
};

}  // namespace

const OpFamily family_iterators = make_family("iterators", ops);
