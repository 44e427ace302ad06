// Modifier words and reflection: visibility and modifier codes written into a value's layer
// byte, the header bytes shown as integers, a test for the separator kind, assertions, and an
// annotation that writes a tag's hash into a cell.
#include <cstdio>

#include "core/machine.h"
#include "core/maps.h"
#include "isa/family.h"

namespace {

// The codes the modifier words write into byte 24. A value carrying PUBLIC's 1 reads as a
// T cube to anything that tests that byte.
constexpr int8_t MARK_PUBLIC = 1;
constexpr int8_t MARK_PRIVATE = 2;
constexpr int8_t MARK_PROTECTED = 3;
constexpr int8_t MARK_INTERNAL = 4;
constexpr int8_t MARK_STATIC = 5;
constexpr int8_t MARK_FINAL = 6;  // SEALED writes it into a memory cell
constexpr int8_t MARK_READONLY = 7;
// STATIC keeps its value in one of the cells 0..STATIC_CELLS - 1.
constexpr int64_t STATIC_CELLS = 256;
// ANNOTATION writes this many low trits of the tag's hash.
constexpr int ANNOTATION_TRITS = 6;

void op_reflect() {
  Cube x = pop();
  push_int(x.t[HDR_TYPE]);
  push_int(x.t[HDR_KIND]);
  push_int(x.t[HDR_LAYER]);
}

void op_nullsafe() {
  if (sp == 0) return;
  push_int(stack[sp - 1].t[HDR_KIND] == KIND_U ? -1 : 1);
}

void op_assert() {
  if (pop_int() > 0) return;
  fprintf(stderr, "단언 실패 (assertion failed): pc=%d\n", pc);
  running = 1;
}

template <int8_t CODE>
void op_mark() {
  Cube x = pop();
  x.t[HDR_LAYER] = CODE;
  push(x);
}

// The value goes unchanged into its cell (x rem 256); a negative remainder names no cell.
void op_static() {
  Cube x = pop();
  int64_t idx = cube_to_int(x) % STATIC_CELLS;
  if (idx >= 0) cell_write(idx, x);
  x.t[HDR_LAYER] = MARK_STATIC;
  push(x);
}

void op_sealed() {
  int64_t addr = pop_int();
  if (cell_in_range(addr)) {
    Cube c = cell_read(addr);
    c.t[HDR_LAYER] = MARK_FINAL;
    cell_write(addr, c);
  }
  push_int(1);
}

void op_annotation() {
  int64_t tag = pop_int();
  int64_t addr = pop_int();
  if (cell_in_range(addr)) {
    Cube k = int_to_cube(trit_hash_cube(int_to_cube(tag)));
    Cube c = cell_read(addr);
    for (int i = 0; i < ANNOTATION_TRITS; ++i) c.t[i] = k.t[i];
    cell_write(addr, c);
  }
  push_int(1);
}

const OpReg ops[] = {
    {Op::REFLECT, op_reflect},
    {Op::NULLSAFE, op_nullsafe},
    {Op::ASSERT, op_assert},
    {Op::PUBLIC, op_mark<MARK_PUBLIC>},
    {Op::PRIVATE, op_mark<MARK_PRIVATE>},
    {Op::PROTECTED, op_mark<MARK_PROTECTED>},
    {Op::INTERNAL, op_mark<MARK_INTERNAL>},
    {Op::STATIC, op_static},
    {Op::FINAL, op_mark<MARK_FINAL>},
    {Op::READONLY, op_mark<MARK_READONLY>},
    {Op::SEALED, op_sealed},
    {Op::ANNOTATION, op_annotation},
};

}  // namespace

const OpFamily family_reflection = make_family("reflection", ops);
