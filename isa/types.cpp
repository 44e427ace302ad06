// Enums, algebraic types, tuples and structs, and the run-time side of the type words: small
// groups of values laid into heap cells and read back, tags in the header bytes, and answers
// on type identifiers (plain integers) and the value-type byte.
#include <cinttypes>
#include <cstdio>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/heap_records.h"

namespace {

constexpr int64_t ENUM_CELLS = 9;
constexpr int64_t SUM_PAIR_CELLS = 2;
// What SUM_TYPE pushes above the pair's address.
constexpr int64_t SUM_PAIR_MARKER = 2;
// Instance keys of TC_INST and HKT pack two identifiers in these bases.
constexpr int64_t INSTANCE_KEY_BASE = 729;
constexpr int64_t KIND_KEY_BASE = 27;
// CAST's target codes.
constexpr int64_t CAST_TO_INTEGER = 1;
constexpr int64_t CAST_TO_STRING = 2;
constexpr int CAST_TEXT_BYTES = 32;

void op_enum() { push_int(heap_reserve(ENUM_CELLS)); }

void op_enum_val() {
  Cube v = pop();
  int64_t i = pop_int();
  int64_t e = pop_int();
  if (e - i >= 0) cell_write(e - i, v);
}

void op_adt() {
  int64_t tag = pop_int();
  Cube v = pop();
  v.t[HDR_LAYER] = static_cast<int8_t>(static_cast<uint8_t>(tag & 0xff));
  push(v);
}

// A refused pair pushes no marker either: -1 and 0, as every refused run.
void op_sum_type() {
  Cube b = pop();
  Cube a = pop();
  int64_t h = heap_reserve(SUM_PAIR_CELLS);
  if (h >= 0) {
    cell_write(h, a);
    cell_write(h - 1, b);
  }
  push_run(h, SUM_PAIR_MARKER);
}

// The n values into a block at h in push order, the deepest at h; values the stack runs out
// of are counted as empty pops and leave 0 in the lowest cells. NO_RECORD (the operands
// dropped) when the heap has no room.
int64_t group_block(int64_t n) {
  if (n < 1) return heap_ptr;
  int64_t h = heap_reserve(n);
  if (h < 0) {
    drop_operands(n);
    return NO_RECORD;
  }
  int64_t held = n < sp ? n : sp;
  mem_will_write_range(h - n + 1, h);
  for (int64_t k = 0; k < n; ++k) cell_write(h - k, k < held ? stack[sp - held + k] : empty_cube());
  drop_operands(n);
  return h;
}

// PRODUCT_T and MULTI_RET: the block and its count.
void op_group_counted() {
  int64_t n = pop_int();
  int64_t h = group_block(n);
  push_run(h, n);
}

void op_tuple() { push_int(group_block(pop_int())); }

// A fresh bump cell named as a cell reference; -1 when the bump region meets the heap.
void op_struct() {
  int64_t ref = mem_count;
  if (ref >= heap_ptr) return push_int(NO_RECORD);
  mem_count = static_cast<int32_t>(ref + 1);
  Cube c = int_to_cube(ref);
  c.t[HDR_TYPE] = VT_CELL;
  push(c);
}

void op_union_t() {
  pop();
  push(pop());
}

// Only the cells of the group that lie in memory are pushed, in push order.
void op_spread() {
  int64_t h = pop_int();
  int64_t n = pop_int();
  int64_t first = h - (static_cast<int64_t>(MEM_MAX) - 1);
  int64_t k = first > 0 ? first : 0;
  int64_t last = n - 1 < h ? n - 1 : h;
  for (; k <= last; ++k) push(cell_read(h - k));
}

void op_sv_class() {
  int64_t v = pop_int();
  int64_t addr = pop_int();
  cell_write(addr, int_to_cube(v));
  push_int(addr);
}

// TC_INST and HKT.
template <int64_t BASE>
void op_type_key() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  push_int(a * BASE + b);
}

void op_type_fam() {
  int64_t idx = pop_int();
  int64_t base = pop_int();
  push(cell_read(base + idx));
}

void op_typeof() { push_int(pop().t[HDR_TYPE]); }

void push_decimal(int64_t v) {
  char text[CAST_TEXT_BYTES];
  int len = snprintf(text, sizeof text, "%" PRId64, v);
  push_int(str_new(text, len));
}

void op_cast() {
  int64_t t = pop_int();
  Cube v = pop();
  if (t == CAST_TO_INTEGER) return push_int(cube_to_int(v));
  if (t == CAST_TO_STRING) return push_decimal(cube_to_int(v));
  push(v);
}

void op_narrow() {
  int64_t t = pop_int();
  Cube v = pop();
  push(v);
  push_int(v.t[HDR_TYPE] == t ? 1 : -1);
}

void op_widen() {
  pop();
  push(pop());
}

// 0 is an unbound type variable and unifies with anything.
void op_unify() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  if (a == 0) return push_int(b);
  if (b == 0) return push_int(a);
  push_int(a == b ? a : -1);
}

void op_subtype() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  push_int(a == b ? 1 : -1);
}

const OpReg ops[] = {
    {Op::ENUM, op_enum},
    {Op::ENUM_VAL, op_enum_val},
    {Op::ADT, op_adt},
    {Op::SUM_TYPE, op_sum_type},
    {Op::PRODUCT_T, op_group_counted},
    {Op::TUPLE, op_tuple},
    {Op::STRUCT, op_struct},
    {Op::UNION_T, op_union_t},
    {Op::MULTI_RET, op_group_counted},
    {Op::SPREAD, op_spread},
    {Op::SV_CLASS, op_sv_class},
    {Op::TC_INST, op_type_key<INSTANCE_KEY_BASE>},
    {Op::HKT, op_type_key<KIND_KEY_BASE>},
    {Op::TYPE_FAM, op_type_fam},
    {Op::TYPEOF, op_typeof},
    {Op::CAST, op_cast},
    {Op::NARROW, op_narrow},
    {Op::WIDEN, op_widen},
    {Op::UNIFY, op_unify},
    {Op::SUBTYPE, op_subtype},
};

}  // namespace

const OpFamily family_types = make_family("types", ops);
