// Jump, loop and stop opcodes. pc already holds the index of the next cell when a body
// runs, so relative offsets count from the cell after the jump; a target outside the
// program ends the run at the loop test.
#include "core/cube.h"
#include "core/machine.h"
#include "core/profile.h"
#include "isa/family.h"
#include "media/framebuffer.h"

namespace {

int64_t pop_value() {
  if (sp < 1) return pop_int();
  return cube_to_int(stack[--sp]);
}
int pop_truth() {
  if (sp < 1) return cube_to_trit(pop());
  return cube_to_trit(stack[--sp]);
}
void jump_by(int64_t off) { pc = low32(static_cast<int64_t>(pc) + off); }

// Which truth values take a conditional jump.
enum class When { True, NotTrue, False };
bool holds(int c, When w) {
  switch (w) {
    case When::True:
      return c == 1;
    case When::NotTrue:
      return c != 1;
    default:
      return c == -1;
  }
}

// HALT (1)
void op_halt() {
  running = 1;
  print_profile();
  zorvik_fb_stat();
}

// JMP (243)
// Restated by the fused runs (engine/exec_loop.cpp) and the regions (engine/fast/region_run.cpp): a change of
// meaning here goes there too.
void op_jmp() { pc = low32(pop_value()); }

// JMPIF (244), JMPIFN (245), JMPIFN2 (27): ( c target -- )
// Restated by the fused runs (engine/exec_loop.cpp), the regions (engine/fast/region_run.cpp) and the call
// code (engine/fast/call_code.cpp): a change of meaning here goes there too.
template <When W>
void op_jump_if() {
  int64_t target = pop_value();
  int c = pop_truth();
  if (holds(c, W)) pc = low32(target);
}

// JMPREL (28)
void op_jmprel() { jump_by(pop_value()); }

// JMPREL_IF (33), JMPREL_IFN (34): ( c off -- )
template <When W>
void op_jmprel_if() {
  int64_t off = pop_value();
  int c = pop_truth();
  if (holds(c, W)) jump_by(off);
}

// JMPIF3 (707): ( c tpos tneg -- ), 0 falls through.
void op_jmpif3() {
  int64_t tneg = pop_value();
  int64_t tpos = pop_value();
  int c = pop_truth();
  if (c == 1) pc = low32(tpos);
  if (c == -1) pc = low32(tneg);
}

// FOR_ITER (29): the counter stays on the stack and is decremented in place.
void op_for_iter() {
  int64_t target = pop_value();
  if (sp < 1) return;
  Cube& n = stack[sp - 1];
  if (cube_to_trit(n) == 1) {
    cube_step_in_place(n, -1);
    pc = low32(target);
  } else {
    --sp;
  }
}

// LOOP_CNT (246): as FOR_ITER with an explicit pop and push; a spent counter is consumed.
void op_loop_cnt() {
  int64_t target = pop_value();
  Cube n = pop();
  if (cube_to_trit(n) != 1) return;
  cube_step_in_place(n, -1);
  push(n);
  pc = low32(target);
}

// SWITCH (31), TABLE_JMP (32): ( i base count -- ); a negative base + i passes the bound
// and reads the out-of-range cell.
void op_switch() {
  int64_t count = pop_value();
  int64_t base = pop_value();
  int64_t i = pop_value();
  if (i < 0 || i >= count || base + i >= MEM_MAX) return;
  pc = low32(cube_to_int(mem_get(base + i)));
}

// DISPATCH (35)
void op_dispatch() {
  int64_t addr = pop_value();
  if (addr < 0 || addr >= MEM_MAX) return;
  pc = low32(cube_to_int(mem_get(addr)));
}

const OpReg ops[] = {
    {Op::HALT, op_halt},
    {Op::JMP, op_jmp},
    {Op::JMPIF, op_jump_if<When::True>},
    {Op::JMPIFN, op_jump_if<When::NotTrue>},
    {Op::JMPIFN2, op_jump_if<When::False>},
    {Op::JMPREL, op_jmprel},
    {Op::JMPREL_IF, op_jmprel_if<When::True>},
    {Op::JMPREL_IFN, op_jmprel_if<When::False>},
    {Op::JMPIF3, op_jmpif3},
    {Op::FOR_ITER, op_for_iter},
    {Op::LOOP_CNT, op_loop_cnt},
    {Op::SWITCH, op_switch},
    {Op::TABLE_JMP, op_switch},
    {Op::DISPATCH, op_dispatch},
};

}  // namespace

const OpFamily family_jump = make_family("jump", ops);
