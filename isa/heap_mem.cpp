// Direct access to memory and the downward heap: addresses and reads, boxes and blocks on the
// heap, a marked borrowed copy, scatter and gather through index cells, and folds over a run.
// The names of parallel runtimes (VOLATILE, ATOMIC, BARRIER) are plain single-threaded steps:
// no other thread touches memory.
#include "core/machine.h"
#include "isa/cell_access.h"
#include "isa/family.h"
#include "isa/heap_records.h"

namespace {

constexpr int64_t CELL_RECORD_CELLS = 14;  // a cell reference's address rounds to these
constexpr int8_t BORROW_MARK = 7;          // the layer byte of a borrowed copy

void op_addr() {
  Cube x = pop();
  int64_t a = cube_to_int(x);
  if (x.t[HDR_TYPE] == VT_CELL) a = a / CELL_RECORD_CELLS * CELL_RECORD_CELLS;
  push_int(a);
}

// DEREF, VOLATILE and ATOMIC: the whole cube, or integer 0 outside memory.
void op_deref() { push(cell_read(pop_int())); }

// The box is a heap record of its own, so a block reserved after it never covers it.
void op_ref() {
  Cube v = pop();
  int64_t h = heap_reserve(1);
  if (h >= 0) cell_write(h, v);
  push_int(h);
}

void op_alloc() { push_int(heap_reserve(pop_int())); }

// Gives back every record placed after the one at addr.
void op_free() {
  int64_t addr = pop_int();
  if (addr >= heap_ptr && addr < MEM_MAX) heap_ptr = static_cast<int32_t>(addr);
}

void op_borrow() {
  int64_t addr = pop_int();
  if (!cell_in_range(addr)) return push_int(0);
  Cube v = cell_read(addr);
  v.t[HDR_LAYER] = BORROW_MARK;
  push(v);
}

void op_raw() {
  Cube x = pop();
  x.t[HDR_LAYER] = x.t[HDR_TYPE] = x.t[HDR_KIND] = 0;
  push(x);
}

// The target of element i: base plus its index cell, or -1 when the index cell or the target
// lies outside memory (such an element is skipped).
int64_t indexed_cell(int64_t idx, int64_t base, int64_t i) {
  if (!cell_in_range(idx + i)) return -1;
  int64_t k = cell_access::sum_clamped(base, cube_to_int(cell_read(idx + i)));
  return cell_in_range(k) ? k : -1;
}

// SCATTER and GATHER: an element whose index cell or value cell (destination cell) lies
// past memory is skipped, so only the elements inside both runs are walked.
void op_scatter() {
  int64_t n = pop_int();
  int64_t base = pop_int();
  int64_t idx = pop_int();
  int64_t vals = pop_int();
  const cell_access::Span s = cell_access::inside(cell_access::inside(idx, n), vals);
  for (int64_t i = s.lo; i < s.hi; ++i) {
    int64_t k = indexed_cell(idx, base, i);
    if (k >= 0) cell_write(k, cell_read(vals + i));
  }
}

void op_gather() {
  int64_t n = pop_int();
  int64_t dst = pop_int();
  int64_t base = pop_int();
  int64_t idx = pop_int();
  const cell_access::Span s = cell_access::inside(cell_access::inside(idx, n), dst);
  for (int64_t i = s.lo; i < s.hi; ++i) {
    int64_t k = indexed_cell(idx, base, i);
    if (k >= 0) cell_write(dst + i, cell_read(k));
  }
}

// Fold operators, named by opcode numbers. Programs pass 84 for the product (it is DIV's
// number, and MUL's 83 adds like every other code); only REDUCE subtracts or multiplies.
using Fold = Cube (*)(const Cube&, const Cube&);
constexpr int64_t FOLD_SUB = op_num(Op::SUB), FOLD_PRODUCT = op_num(Op::DIV);

Fold fold_of(int64_t op, bool arithmetic) {
  if (op == op_num(Op::TRIT_AND)) return trit_and;
  if (op == op_num(Op::TRIT_OR)) return trit_or;
  if (arithmetic && op == FOLD_SUB) return cube_sub;
  if (arithmetic && op == FOLD_PRODUCT) return cube_mul;
  return cube_add;
}

// Left to right from cell addr; one cell is itself, header and all. Cells outside memory
// read as integer 0.
// The fold of the cells addr .. addr + n - 1, the first one as the start. A cell past memory
// is 0, and folding a 0 in twice gives what folding it in once gives (x + 0, x - 0, x * 0 = 0,
// trit AND and OR with 0), so each run of such cells is folded in once.
Cube fold_cells(int64_t addr, int64_t n, Fold f) {
  if (n <= 1) return cell_read(addr);
  const cell_access::Span s = cell_access::inside(addr, n);
  const Cube zero = empty_cube();
  if (s.cells() == 0) return f(zero, zero);
  Cube acc = s.lo == 0 ? cell_read(addr) : s.lo > 1 ? f(zero, zero) : zero;
  for (int64_t i = s.lo == 0 ? 1 : s.lo; i < s.hi; ++i) acc = f(acc, cell_read(addr + i));
  return s.hi < n ? f(acc, zero) : acc;
}

void op_reduce() {
  int64_t op = pop_int();
  int64_t n = pop_int();
  int64_t addr = pop_int();
  if (n <= 0) return push_int(0);
  push(fold_cells(addr, n, fold_of(op, true)));
}

void op_allreduce() {
  int64_t dst = pop_int();
  int64_t op = pop_int();
  int64_t n = pop_int();
  int64_t src = pop_int();
  Cube acc = fold_cells(src, n, fold_of(op, false));
  const cell_access::Span s = cell_access::inside(dst, n);  // writes past memory are dropped
  for (int64_t i = s.lo; i < s.hi; ++i) cell_write(dst + i, acc);
  push(acc);
}

void op_barrier() {
  pop();
  push_int(1);
}

const OpReg ops[] = {
    {Op::ADDR, op_addr},       {Op::DEREF, op_deref},         {Op::REF, op_ref},
    {Op::ALLOC, op_alloc},     {Op::FREE, op_free},           {Op::BORROW, op_borrow},
    {Op::RAW, op_raw},         {Op::VOLATILE, op_deref},      {Op::ATOMIC, op_deref},
    {Op::SCATTER, op_scatter}, {Op::GATHER, op_gather},       {Op::REDUCE, op_reduce},
    {Op::BARRIER, op_barrier}, {Op::ALLREDUCE, op_allreduce},
};

}  // namespace

const OpFamily family_heap_mem = make_family("heap_mem", ops);
