// Modules, generators and coroutines. A module is a base address whose members are the cells
// at base + key; generators and coroutines live on the return stack: yielding returns to the
// word below the generator's own resume point, resuming pushes a return index and jumps.
// Records named by an operand are reached through the bounds-checked cell access, so a
// stray address reads 0 and writes nothing.
#include "core/machine.h"
#include "core/strpool.h"
#include "isa/calls.h"
#include "isa/family.h"
#include "isa/heap_records.h"

namespace {

// A coroutine: its entry index, then two cells kept at 0.
constexpr int64_t COROUTINE_CELLS = 3;

// A module is not loaded from anywhere: its handle is where the heap stands.
void op_mod_load() { push_int(str_is_handle(pop_int()) ? heap_ptr : -1); }

void op_mod_get() {
  int64_t key = pop_int();
  int64_t base = pop_int();
  push(cell_read(base + key));
}

void op_mod_set() {
  Cube v = pop();
  int64_t key = pop_int();
  int64_t base = pop_int();
  cell_write(base + key, v);
}

void op_mod_exists() {
  int64_t addr = pop_int();
  push_int(cell_in_range(addr) && cube_to_int(cell_read(addr)) != 0 ? 1 : -1);
}

void op_mod_meta() {
  int64_t n = pop_int();
  push_int(cell_in_range(n) ? n : -1);
}

// MOD_PATH_ADD and MOD_RELOAD: there is no search path and nothing to reload.
void op_mod_nothing() {
  pop();
  push_int(0);
}

// The resume point stays on the return stack for the consumer; control goes back to the
// caller whose return index lies below it. YIELD_IT is the same yield.
void op_gen_yield() {
  Cube v = pop();
  rpush(pc);
  if (rsp >= 2) pc = rstack[rsp - 2];
  push(v);
}

void op_yield_from() {
  Cube addr = pop();
  int64_t a = cube_to_int(addr);
  push(cell_in_range(a) ? cell_read(a) : addr);
}

// The next element of an iterator record, or -1 once it is exhausted.
void op_gen_next() {
  int64_t it = pop_int();
  int64_t base = cube_to_int(cell_read(it));
  int64_t count = cube_to_int(cell_read(it - 1));
  int64_t index = cube_to_int(cell_read(it - 2));
  if (index >= count) return push_int(-1);
  push(cell_read(base + index));
  cell_write(it - 2, int_to_cube(index + 1));
}

void op_gen_send() {
  Cube v = pop();
  int64_t g = pop_int();
  push(v);
  if (rsp >= 1 && cell_in_range(g)) enter_function(low32(g));
}

void op_gen_throw() {
  Cube v = pop();
  pop();
  push(v);
}

void op_gen_close() {
  int64_t g = pop_int();
  if (rsp >= 1 && rstack[rsp - 1] == g) --rsp;
}

// A return that keeps the value; with no return index it falls through.
void op_yield() {
  Cube v = pop();
  push(v);
  if (rsp >= 1) pc = rstack[--rsp];
}

void op_coro_new() {
  int64_t entry = pop_int();
  int64_t co = heap_reserve(COROUTINE_CELLS);
  if (co >= 0) {
    cell_write(co, int_to_cube(entry));
    cell_write(co - 1, int_to_cube(0));
    cell_write(co - 2, int_to_cube(0));
  }
  push_int(co);
}

void op_coro_resume() { enter_function(low32(cube_to_int(cell_read(pop_int())))); }

// Running while its record's address is one of the return-stack words.
void op_coro_status() {
  int64_t co = pop_int();
  for (int32_t i = 0; i < rsp; ++i)
    if (rstack[i] == co) return push_int(1);
  push_int(-1);
}

const OpReg ops[] = {
    {Op::MOD_LOAD, op_mod_load},      {Op::MOD_GET, op_mod_get},         {Op::MOD_SET, op_mod_set},
    {Op::MOD_EXISTS, op_mod_exists},  {Op::MOD_META, op_mod_meta},       {Op::MOD_PATH_ADD, op_mod_nothing},
    {Op::MOD_RELOAD, op_mod_nothing}, {Op::GEN_YIELD, op_gen_yield},     {Op::YIELD_IT, op_gen_yield},
    {Op::YIELD_FROM, op_yield_from},  {Op::GEN_NEXT, op_gen_next},       {Op::GEN_SEND, op_gen_send},
    {Op::GEN_THROW, op_gen_throw},    {Op::GEN_CLOSE, op_gen_close},     {Op::YIELD, op_yield},
    {Op::CORO_NEW, op_coro_new},      {Op::CORO_RESUME, op_coro_resume}, {Op::CORO_STATUS, op_coro_status},
};

}  // namespace

const OpFamily family_generators = make_family("generators", ops);
