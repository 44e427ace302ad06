#pragma once
// Machine code for the call runs that follow each other: a recursion's calls through their
// callee's prologue and test, and its returns of a sum, go on from one to the next with the
// depths and pointers in registers and the values they wrote remembered beside their cubes.
// Every cube, record and count is written as the steps of the execution loop write it; the
// code stops at the first step it does not hold, and at any value it cannot read as a plain
// integer of sixteen trits or write as one of eight, leaving that step to the loop.
#include <cstdint>

#include "core/cube.h"
#include "core/machine.h"

// A step as the machine code sees it, from the execution loop's plans.
struct CallCodeStep {
  enum Kind : uint8_t {
    OTHER,
    CALL,
    ARGS_CALL,
    COMPUTED_CALL,
    OP_RETURN,
    VALUE_RETURN,
    LEAVE_RETURN,
    POP,
    STATEMENT
  } kind = OTHER;
  int op = 0;  // ADD, SUB or MUL of the argument's computation or of the return's sum; the
               // relation of an ARGS_CALL's test
  // Calls: the callee's first cell, the cell after the call run, the callee's frame and the
  // slot its test writes the truth to.
  int32_t callee = 0, ret = 0, frame = 0, truth_slot = 0;
  // CALL: the caller's local the argument is computed from (with imm), where the prologue
  // stores it, and the immediate the test compares it with.
  int32_t from_slot = 0, arg_slot = 0, imm = 0, test_k = 0;
  uint8_t truth_mask = 0;  // the test's answers by order, bit order + 1
  // ARGS_CALL: the caller's locals in the order they are pushed, the slots the prologue
  // stores them in (to_slot[q] takes the argument args - 1 - q), and the test's operands:
  // two arguments, or one (y_arg -1) against test_k.
  static constexpr int ARGS_MAX = 4;
  int32_t args = 0, from_slots[ARGS_MAX] = {}, to_slots[ARGS_MAX] = {}, x_arg = 0, y_arg = -1;
  // COMPUTED_CALL: no test when x_arg is -1 (nor truth_slot); each argument in the order pushed, the first
  // stack_args taken from the stack; the others a local's cube, or OP (op of the value) of two operands, each
  // a local or an immediate. depth: the most cells the run pushes above the stack.
  struct Value {
    enum Source : uint8_t { STACK, LOCAL, SUM } source = STACK;
    bool a_imm = false, b_imm = false;
    int op = 0;
    int32_t a = 0, b = 0;  // slots, or immediates
  } values[ARGS_MAX] = {};
  int32_t stack_args = 0, depth = 0;
  uint32_t cells = 0;  // the cells counted past the first
  // For a false truth and a true one: where the test goes on, the returned local's slot
  // when that is a return (else -1; calls of locals go on at the cell), and its cells.
  struct Outcome {
    int32_t at, leaf_slot;
    uint32_t leaf_cells;
  } then[2] = {};
  // Returns: their cells; VALUE_RETURN the local returned, or -1 for the constant at its cell.
  uint32_t span = 0;
  int32_t local = -1;
  // STATEMENT (its cells in span): a value computed term by term from locals, globals and
  // immediates, with the value below the top in the computation or an operand read in the
  // same term; stored into a global or a local, then on to next, or to target (when not -1)
  // when the stored value's truth takes the branch. room: the cells the stack must have free.
  struct Term {
    enum Kind : uint8_t { PUSH, WITH, NEG, NOT, MOD_K, DIV_K, TSHL_K, TSHR_K } kind = PUSH;
    enum Source : uint8_t { BELOW, LOCAL, GLOBAL, IMM } source = IMM;
    enum Operator : uint8_t { ADD, SUB, MUL, RELATION, AND, OR } op = ADD;
    uint8_t truth_mask = 0;  // a relation's answers by order, bit order + 1
    bool exact = false;      // a global read only as the integer cube of sixteen trits
    int32_t at = 0;          // the slot of a local, the address of a global
    int64_t k = 0;           // an immediate, a divisor or a count
  };
  static constexpr int TERMS_MAX = 24;
  Term terms[TERMS_MAX] = {};
  int32_t terms_len = 0, store = 0, next = 0, target = -1, room = 0;
  bool store_local = false, jump_if_true = false;
};

// The registers' values on entry and on leaving: the depth counts the calls made since
// entry (frames, returns and call records each grew by it).
struct CallCodeState {
  int64_t s, d, fp, mc;
  uint64_t ops;
  int64_t at;
};

using CallCodeStepAt = CallCodeStep (*)(int32_t cell);
// The code for the steps reachable from cell first, built on its first use; nullptr when the
// machine cannot run machine code or the first step is not held.
const void* call_code_for(int32_t first, CallCodeStepAt step_at);
// Runs code from st with the frame, return and call records at f, returns and calls; st is
// left as it was when none of them may be indexed.
void call_code_run(const void* code, CallCodeState& st, int32_t f, int32_t returns, int32_t calls);
// The same from the machine's own registers (sp, frame_ptr and the records' depths) at cell at,
// whose cell ops counted already: true when a step ran, with those registers, ops and at
// where the code left; false, with nothing changed, otherwise.
bool call_code_run_machine(const void* code, int32_t& at, uint32_t& ops);
// Forgets the code built for the previous program.
void call_code_clear();
// Whether call runs take machine code where it is built (the tests compare both).
extern bool call_code_native;
