// Exception opcodes: try frames on the return stack, the try stack that restores the whole
// machine position on a throw, the stopping throws and the error-value marks.
#include <cinttypes>
#include <cstdio>

#include "core/machine.h"
#include "isa/family.h"

namespace {

// Cells of the records EXC_WRAP and ERROR_CHAIN place below heap_ptr.
constexpr int WRAP_RECORD_CELLS = 2;
constexpr int CHAIN_RECORD_CELLS = 14;  // from e = h - 14 up; one cell more is reserved, e itself
// ERROR_CHAIN refuses when the bump region is this close to the end of memory.
constexpr int CHAIN_BUMP_MARGIN = 28;

int32_t pop_low32() { return low32(pop_int()); }

// ENTER_TRY: the handler and the depth after its pop.
void op_enter_try() {
  int32_t handler = pop_low32();
  rpush(handler);
  rpush(sp);
}

// LEAVE_TRY and FINALLY drop the two words of ENTER_TRY.
void op_leave_try() {
  if (rsp >= 2) rsp -= 2;
}

// TRY: the ENTER_TRY words and a third, 0, which RERAISE expects on top.
void op_try() {
  int32_t handler = pop_low32();
  rpush(handler);
  rpush(sp);
  rpush(0);
}

// A saved depth outside 0..sp is not a depth this stack can be cut back to (the words
// below the frame are not a TRY frame): the depth then stays.
void op_reraise() {
  if (rsp < 3) return;
  pc = rstack[rsp - 3];
  int32_t depth = rstack[rsp - 2];
  if (depth >= 0 && depth <= sp) sp = depth;
}

void op_try_v2() {
  int32_t handler = pop_low32();
  if (tsp > TRYSTACK_SIZE - 1) return;
  trystack[tsp++] = TryEntry{handler, sp, rsp, callstack_depth, fsp, frame_ptr};
}

void op_catch() {
  if (tsp >= 1) --tsp;
}

void report_uncaught(const Cube& v) {
  fprintf(stderr, "미처리 예외 (uncaught): %" PRId64 "\n", cube_to_int(v));
  running = 1;
}

// The handler starts with the stacks of its TRY_V2 moment and the thrown value on top.
void op_throw2() {
  Cube v = pop();
  if (tsp == 0) return report_uncaught(v);
  const TryEntry& e = trystack[--tsp];
  sp = e.sp;
  rsp = e.rsp;
  callstack_depth = e.callstack_depth;
  fsp = e.fsp;
  frame_ptr = e.frame_ptr;
  push(v);
  pc = e.handler_pc;
}

// Runs the finally block whose index is on the return stack; it returns here with RET.
void op_finally2() {
  if (rsp < 1) return;
  int32_t block = rstack[--rsp];
  if (block < 1 || block >= MEM_MAX) return;
  rpush(pc);
  pc = block;
}

void op_throw() { running = 1; }

void op_panic() {
  int64_t v = pop_int();
  fprintf(stderr, "치명적 오류 (fatal error): %" PRId64 "\n", v);
  running = 1;
}

void op_error() {
  Cube v = pop();
  v.t[HDR_TYPE] = VT_CELL;
  push(v);
}

void op_result() {
  if (sp == 0) return;
  if (sp == 1) {
    stack[0].t[HDR_LAYER] = 1;
    return;
  }
  int64_t flag = pop_int();
  Cube v = pop();
  v.t[HDR_LAYER] = static_cast<int8_t>(static_cast<uint8_t>(flag & 0xFF));
  push(v);
}

void op_error_chain() {
  Cube b = pop();
  Cube a = pop();
  int64_t h = static_cast<int64_t>(mem_count) + CHAIN_BUMP_MARGIN >= MEM_MAX
                  ? -1
                  : heap_reserve(CHAIN_RECORD_CELLS + 1);
  if (h < 0) return push(b);
  int64_t e = h - CHAIN_RECORD_CELLS;
  cell_write(e, b);
  cell_write(h - 13, int_to_cube(0));
  cell_write(h - 10, a);
  push_int(e);
}

void op_exc_wrap() {
  Cube b = pop();
  Cube a = pop();
  int64_t h = heap_reserve(WRAP_RECORD_CELLS);
  if (h < 0) return push_int(-1);
  cell_write(h, b);
  cell_write(h - 1, a);
  push_int(h);
}

void op_chain_exc() {
  int64_t h = pop_int();
  if (h >= 1 && h < MEM_MAX)
    push(cell_read(h - 1));
  else
    push_int(0);
}

// EXC_MSG: the value is its own message.
void op_exc_msg() { push(pop()); }

void op_exc_type() { push_int(sp >= 1 ? stack[sp - 1].t[HDR_TYPE] : 0); }

const OpReg ops[] = {
    {Op::ENTER_TRY, op_enter_try}, {Op::LEAVE_TRY, op_leave_try},
    {Op::FINALLY, op_leave_try},   {Op::TRY, op_try},
    {Op::RERAISE, op_reraise},     {Op::TRY_V2, op_try_v2},
    {Op::CATCH, op_catch},         {Op::THROW2, op_throw2},
    {Op::FINALLY2, op_finally2},   {Op::THROW, op_throw},
    {Op::PANIC, op_panic},         {Op::ERROR, op_error},
    {Op::RESULT, op_result},       {Op::ERROR_CHAIN, op_error_chain},
    {Op::EXC_WRAP, op_exc_wrap},   {Op::CHAIN_EXC, op_chain_exc},
    {Op::EXC_MSG, op_exc_msg},     {Op::EXC_TYPE, op_exc_type},
};

}  // namespace

const OpFamily family_except = make_family("except", ops);
