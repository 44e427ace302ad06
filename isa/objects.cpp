// Classes and objects, and the decorator, registration and companion records: blocks of heap
// cells that programs address themselves. Nothing marks a block as a class or an object; cells
// outside memory read as 0 and are not written.
#include "core/machine.h"
#include "isa/calls.h"
#include "isa/family.h"
#include "isa/heap_records.h"

namespace {

// A class or object: slot i in cell c - i; the last slot links the parent class.
constexpr int64_t CLASS_CELLS = 27;
constexpr int64_t PARENT_SLOT = 26;
// MIXIN merges the method slots only.
constexpr int64_t MIXIN_SLOTS = 13;
constexpr int64_t DECORATOR_CELLS = 3;
// A registration lies at h - 2 and h - 1 below the heap_ptr h it found; h - 2 is the bottom of
// its block, so one more cell is reserved and the next record lies below it.
constexpr int64_t REGISTRATION_CELLS = 2;
constexpr int64_t RECORD_FLOOR_CELLS = 1;
constexpr int32_t REGISTRATION_MIN_HEAP = 3;  // below it DI_REGISTER refuses
constexpr int64_t COMPANION_CELLS = 27;

// A slot holding a zero cube (kind byte 0) is one nothing has set.
bool slot_empty(int64_t a) { return cell_read(a).t[HDR_KIND] == KIND_OPCODE; }

void op_class() { push_int(heap_reserve(CLASS_CELLS)); }

void op_new() {
  int64_t c = pop_int();
  int64_t o = heap_reserve(CLASS_CELLS);
  if (o >= 0)
    for (int64_t i = 0; i < CLASS_CELLS; ++i) cell_write(o - i, cell_read(c - i));
  push_int(o);
}

// METHOD and ENUM_DATA: the cube of cell base - i.
void op_slot_get() {
  int64_t i = pop_int();
  int64_t base = pop_int();
  push(cell_read(base - i));
}

void op_inherit() {
  int64_t parent = pop_int();
  int64_t child = pop_int();
  for (int64_t i = 0; i < CLASS_CELLS; ++i)
    if (slot_empty(child - i)) cell_write(child - i, cell_read(parent - i));
  push_int(child);
}

void op_override() {
  Cube v = pop();
  int64_t i = pop_int();
  int64_t o = pop_int();
  cell_write(o - i, v);
  push_int(1);
}

// The parent's method finds o on top and returns to the cell after SUPER.
void op_super() {
  int64_t i = pop_int();
  int64_t o = pop_int();
  int64_t parent = cube_to_int(cell_read(o - PARENT_SLOT));
  push_int(o);
  if (parent >= 1) enter_function(low32(cube_to_int(cell_read(parent - i))));
}

void op_mixin() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  for (int64_t i = 0; i < MIXIN_SLOTS; ++i)
    if (!slot_empty(b - i)) cell_write(a - i, cell_read(b - i));
  push_int(a);
}

void op_interface() {
  pop();
  push_int(heap_ptr);
}

// The third cell is kept for the decorator and not written.
void op_decorator() {
  Cube d = pop();
  Cube f = pop();
  int64_t h = heap_reserve(DECORATOR_CELLS);
  if (h >= 0) {
    cell_write(h, d);
    cell_write(h - 1, f);
  }
  push_int(h);
}

// The registration: name, then impl in the cell above it; nothing reads it again.
void op_di_register() {
  int64_t impl = pop_int();
  int64_t name = pop_int();
  int64_t h = heap_ptr < REGISTRATION_MIN_HEAP ? -1 : heap_reserve(REGISTRATION_CELLS + RECORD_FLOOR_CELLS);
  if (h < 0) return push_int(-1);
  cell_write(h - REGISTRATION_CELLS, int_to_cube(name));
  cell_write(h - REGISTRATION_CELLS + 1, int_to_cube(impl));
  push_int(1);
}

void op_companion() {
  Cube v = pop();
  int64_t h = heap_reserve(COMPANION_CELLS);
  if (h >= 0) cell_write(h, v);
  push_int(h);
}

const OpReg ops[] = {
    {Op::CLASS, op_class},         {Op::NEW, op_new},
    {Op::METHOD, op_slot_get},     {Op::INHERIT, op_inherit},
    {Op::OVERRIDE, op_override},   {Op::SUPER, op_super},
    {Op::MIXIN, op_mixin},         {Op::INTERFACE, op_interface},
    {Op::DECORATOR, op_decorator}, {Op::DI_REGISTER, op_di_register},
    {Op::COMPANION, op_companion}, {Op::ENUM_DATA, op_slot_get},
};

}  // namespace

const OpFamily family_objects = make_family("objects", ops);
