// Stack and memory-slot opcodes: rearranging the operand stack and moving whole cubes
// between it and VM memory.
#include <algorithm>

#include "core/cube.h"
#include "core/machine.h"
#include "isa/family.h"

namespace {

// POP (3), MOD_UNLOAD (55)
// Restated by the fused runs (engine/exec_loop.cpp) and the regions (engine/fast/region_run.cpp): a change of
// meaning here goes there too.
void op_pop() { pop(); }

// DUP (4): an empty stack gives 27 zero bytes and counts no underflow.
// Restated by the fused runs (engine/exec_loop.cpp) and the regions (engine/fast/region_run.cpp): a change of
// meaning here goes there too.
void op_dup() {
  if (sp >= 1)
    push(stack[sp - 1]);
  else
    push(Cube{});
}

// SWAP (5)
// Restated by the fused runs (engine/exec_loop.cpp) and the regions (engine/fast/region_run.cpp): a change of
// meaning here goes there too.
void op_swap() {
  Cube b = pop();
  Cube a = pop();
  push(b);
  push(a);
}

// CLEAR (6)
void op_clear() { sp = 0; }

// STORE (7)
// Restated by the fused runs (engine/exec_loop.cpp) and the regions (engine/fast/region_run.cpp): a change of
// meaning here goes there too.
void op_store() {
  int64_t addr = pop_int();
  Cube v = pop();
  mem_put(addr, v);
}

// LOAD (8)
// Restated by the fused runs (engine/exec_loop.cpp) and the regions (engine/fast/region_run.cpp): a change of
// meaning here goes there too.
void op_load() {
  int64_t addr = pop_int();
  Cube v = mem_get(addr);
  push(v);
}

// ROT (9): ( a b c -- b c a )
void op_rot() {
  Cube c = pop();
  Cube b = pop();
  Cube a = pop();
  push(b);
  push(c);
  push(a);
}

// OVER (10)
void op_over() {
  Cube b = pop();
  Cube a = pop();
  push(a);
  push(b);
  push(a);
}

// INC (11), DEC (16): in place on the top, which is the pop and push of one slot.
template <int D>
void op_step() {
  if (sp < 1) {
    Cube c = pop();
    cube_step_in_place(c, D);
    push(c);
    return;
  }
  cube_step_in_place(stack[sp - 1], D);
}

// DEPTH (12)
void op_depth() { push_int(sp); }

// PICK (13): n counts down from the top of what is left after n is popped.
void op_pick() {
  int64_t n = pop_int();
  if (n < 0 || n >= sp) return;
  Cube x = stack[sp - 1 - n];
  push(x);
}

// PICK2 (14), DUP2 (15): the second copy is read after the first push, so on a full stack
// (first copy dropped) it copies the same lower cell again.
void op_dup2() {
  if (sp < 2) return;
  Cube first = stack[sp - 2];
  push(first);
  Cube second = stack[sp - 2];
  push(second);
}

// NIP (17)
void op_nip() {
  Cube b = pop();
  pop();
  push(b);
}

// LOAD_SLOT0..3 (18..21), STORE_SLOT0..3 (22..25): the quick slots exist from start-up on.
template <int Slot>
void op_load_slot() {
  Cube v = memory[Slot];
  push(v);
}
template <int Slot>
void op_store_slot() {
  mem_note_write(Slot);
  memory[Slot] = pop();
}

// The pushes of MULTI_LOAD's cells from addr + k on that a full stack refuses: each is
// counted as a refused push, without walking the cells it would have read.
void count_refused_loads(int64_t addr, int64_t k, int64_t count) {
  int64_t refused = std::min(count, static_cast<int64_t>(MEM_MAX) - addr) - k;
  if (refused <= 0) return;
  int64_t total = static_cast<int64_t>(stack_overflow_count) + refused;
  stack_overflow_count = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

// MULTI_LOAD (26): negative addresses pass the bound and read the out-of-range cell. The
// walk ends with the stack full: nothing more could be kept.
void op_multi_load() {
  int64_t addr = pop_int();
  int64_t count = pop_int();
  for (int64_t k = 0; k < count; ++k) {
    int64_t a = addr + k;
    if (a >= MEM_MAX) break;
    if (sp >= STACK_SIZE && stack_overflow_count > 0) return count_refused_loads(addr, k, count);
    Cube v = mem_get(a);
    push(v);
  }
}

const OpReg ops[] = {
    {Op::POP, op_pop},
    {Op::MOD_UNLOAD, op_pop},
    {Op::DUP, op_dup},
    {Op::SWAP, op_swap},
    {Op::CLEAR, op_clear},
    {Op::STORE, op_store},
    {Op::LOAD, op_load},
    {Op::ROT, op_rot},
    {Op::OVER, op_over},
    {Op::INC, op_step<1>},
    {Op::DEPTH, op_depth},
    {Op::PICK, op_pick},
    {Op::PICK2, op_dup2},
    {Op::DUP2, op_dup2},
    {Op::DEC, op_step<-1>},
    {Op::NIP, op_nip},
    {Op::LOAD_SLOT0, op_load_slot<0>},
    {Op::LOAD_SLOT1, op_load_slot<1>},
    {Op::LOAD_SLOT2, op_load_slot<2>},
    {Op::LOAD_SLOT3, op_load_slot<3>},
    {Op::STORE_SLOT0, op_store_slot<0>},
    {Op::STORE_SLOT1, op_store_slot<1>},
    {Op::STORE_SLOT2, op_store_slot<2>},
    {Op::STORE_SLOT3, op_store_slot<3>},
    {Op::MULTI_LOAD, op_multi_load},
};

}  // namespace

const OpFamily family_stack = make_family("stack", ops);
