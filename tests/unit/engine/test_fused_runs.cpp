// The fused runs of the fast loop against the reference loop: with profiling on
// the fast loop takes every cell on its own through the dispatcher's frame, so both runs of
// each program must leave the machine in exactly the same state.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/maps.h"
#include "core/opcodes.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "engine/fast/call_code.h"
#include "isa/arrays.h"
#include "vm_fixture.h"

namespace {

// Cells a program may touch: the quick slots and globals, the frames from the bump base, and
// the last cells, where frames pushed past the end of memory land.
constexpr int32_t WATCHED[][2] = {
    {0, 16}, {1000, 1016}, {10000, 10040}, {200000, 200016}, {MEM_CELL_LIMIT - 16, MEM_CELL_LIMIT}};

using Snapshot = MachineSnapshot;
Snapshot snapshot() { return snapshot_machine(WATCHED); }

Cube str_cube(const char* s) { return int_to_cube(str_new(s, static_cast<int64_t>(strlen(s)))); }
Cube float_cube(double v) { return tfloat_from_double(v); }
Cube typed(Cube c, int8_t type) {
  c.t[HDR_TYPE] = type;
  return c;
}
Cube kind(Cube c, int8_t k) {
  c.t[HDR_KIND] = k;
  return c;
}
Cube odd_trit(Cube c) {
  c.t[4] = 2;  // a byte outside one trit: only the trit algorithms apply
  return c;
}

Cube odd_low_trit(Cube c) {
  c.t[1] = 2;  // the same outside one trit, low enough for a short recursion
  return c;
}

Cube negative_low_trit(Cube c) {
  c.t[1] = -2;  // below -1: read as an unsigned digit it would weigh 256
  return c;
}

struct RunCase {
  const char* name;
  std::vector<Cube> cells;
  std::function<void()> prepare;  // memory and stack before the run
  uint8_t first_run;              // the fused run expected at cell 0 (SUPER_NONE: not checked)
};

Snapshot run_case(const RunCase& c, bool fused) {
  fresh_machine(WATCHED, false);
  if (c.prepare) c.prepare();
  load_cells(c.cells);
  std::string messages = execute_messages(fused);
  Snapshot s = snapshot();
  s.messages = messages;
  return s;
}

// Runs c fused and then in the reference loop: both leave the same machine state and messages; with
// expect_first, the fused run at cell 0 is c.first_run.
void expect_runs_alike(const RunCase& c, bool expect_first) {
  Snapshot fused = run_case(c, true);
  if (expect_first) {
    EXPECT_EQ(precomp[0].super, c.first_run) << c.name;
  }
  Snapshot single = run_case(c, false);
  EXPECT_EQ(fused.scalars, single.scalars) << c.name;
  EXPECT_TRUE(fused.cells == single.cells) << c.name;
  EXPECT_EQ(fused.messages, single.messages) << c.name;
}

// Each case of a table of calls with the call code's machine code and without.
template <size_t N>
void expect_calls_alike(const RunCase (&table)[N]) {
  for (bool native : {true, false}) {
    call_code_native = native;
    for (const RunCase& c : table) {
      SCOPED_TRACE(std::string(c.name) + (native ? " with machine code" : " without machine code"));
      expect_runs_alike(c, false);
    }
  }
  call_code_native = true;
}

// Sets the globals g0 (1000) and g1 (1001).
std::function<void()> globals_of(Cube g0, Cube g1) {
  return [=] {
    memory[1000] = g0;
    memory[1001] = g1;
  };
}

void push_values(std::initializer_list<Cube> cubes) {
  for (const Cube& c : cubes) stack[sp++] = c;
}
void fill_stack(int32_t depth) {
  for (sp = 0; sp < depth; ++sp) stack[sp] = data(sp);
}

// A recursive fib as the compiler lays it out, its function at cell f after main's cells:
// prologue, the test of the argument kept in a second local, the leaf return, two calls of
// the argument less one and less two, and the sum returned.
constexpr int32_t FIB_ENTER = 0, FIB_TEST = 4, FIB_LEAF = 15, FIB_CALL1 = 19, FIB_CALL2 = 25, FIB_SUM = 31;
std::vector<Cube> fib_program(std::vector<Cube> main) {
  const int32_t f = static_cast<int32_t>(main.size());
  std::vector<Cube> fn = {data(2),
                          op(op_num(Op::FRAME_ENTER)),
                          op(op_num(Op::LOAD_FP)),
                          op(op_num(Op::STORE)),
                          op(op_num(Op::LOAD_FP)),
                          op(op_num(Op::LOAD)),
                          data(2),
                          op(op_num(Op::LT)),
                          op(op_num(Op::DUP)),
                          op(op_num(Op::LOAD_FP)),
                          data(1),
                          op(op_num(Op::ADD)),
                          op(op_num(Op::STORE)),
                          data(f + FIB_CALL1),
                          op(op_num(Op::JMPIFN)),
                          op(op_num(Op::LOAD_FP)),
                          op(op_num(Op::LOAD)),
                          op(op_num(Op::FRAME_LEAVE)),
                          op(op_num(Op::RET)),
                          op(op_num(Op::LOAD_FP)),
                          op(op_num(Op::LOAD)),
                          data(1),
                          op(op_num(Op::SUB)),
                          data(f),
                          op(op_num(Op::CALL)),
                          op(op_num(Op::LOAD_FP)),
                          op(op_num(Op::LOAD)),
                          data(2),
                          op(op_num(Op::SUB)),
                          data(f),
                          op(op_num(Op::CALL)),
                          op(op_num(Op::ADD)),
                          op(op_num(Op::FRAME_LEAVE)),
                          op(op_num(Op::RET))};
  main.insert(main.end(), fn.begin(), fn.end());
  return main;
}
// main: fib(arg), then stop.
std::vector<Cube> fib_of(Cube arg) {
  return fib_program({arg, data(4), op(op_num(Op::CALL)), op(op_num(Op::HALT))});
}
// main: jump to cell k of the function with arg on the stack.
std::vector<Cube> fib_entered_at(int32_t k, Cube arg) {
  return fib_program({arg, data(4 + k), op(op_num(Op::JMP)), op(op_num(Op::HALT))});
}
void fill_rstack(int32_t depth) {
  for (rsp = 0; rsp < depth; ++rsp) rstack[rsp] = 3;  // back to main's HALT
}
void fill_callstack(int32_t depth) {
  for (callstack_depth = 0; callstack_depth < depth; ++callstack_depth)
    callstack[callstack_depth] = CallFrame{3, 4, BUMP_BASE};
}
void fill_fstack(int32_t depth) {
  for (fsp = 0; fsp < depth; ++fsp) {
    fstack[fsp] = BUMP_BASE;
    fstack_mc[fsp] = BUMP_BASE + 2;
  }
}

Cube with_byte(Cube c, int k, int8_t b) {
  c.t[k] = b;
  return c;
}

// One local run through the arithmetic of the fused runs: against immediates, then the two
// top cells, around the edges of the small values (eight trits) and of six-trit results.
std::vector<RunCase> local_value_cases() {
  const struct {
    const char* name;
    Cube local;
  } locals[] = {
      {"zero", data(0)},
      {"one", data(1)},
      {"minus one", data(-1)},
      {"363", data(363)},
      {"364", data(364)},
      {"365", data(365)},
      {"-367", data(-367)},
      {"3280, the largest small value", data(3280)},
      {"-3280", data(-3280)},
      {"3281", data(3281)},
      {"a byte -2", with_byte(data(4), 0, -2)},
      {"a byte 0x81", with_byte(data(4), 2, -127)},
      {"a byte 2 at trit 7", with_byte(data(4), 7, 2)},
      {"a byte 0x7f", with_byte(data(0), 3, 127)},
      {"trit 8 set", with_byte(data(4), 8, 1)},
      {"trit 23 set", with_byte(data(4), 23, -1)},
      {"the largest integer", data(CUBE_INT_MAX)},
      {"the lowest integer", data(-CUBE_INT_MAX)},
      {"a character", typed(data(5), VT_CHAR)},
      {"a cell reference", typed(data(5), VT_CELL)},
      {"a float", float_cube(1.5)},
      {"a float literal", with_byte(data(7), HDR_LAYER, LAYER_FLOAT_MARK)},
      {"a string", str_cube("z")},
  };
  std::vector<RunCase> out;
  for (const auto& l : locals) {
    const Cube local = l.local;
    out.push_back({l.name,
                   {op(op_num(Op::LOAD_FP)),
                    op(op_num(Op::LOAD)),
                    data(1),
                    op(op_num(Op::SUB)),
                    op(op_num(Op::LOAD_FP)),
                    op(op_num(Op::LOAD)),
                    data(-3),
                    op(op_num(Op::ADD)),
                    op(op_num(Op::ADD)),
                    op(op_num(Op::LOAD_FP)),
                    op(op_num(Op::LOAD)),
                    data(3),
                    op(op_num(Op::MUL)),
                    op(op_num(Op::SUB)),
                    op(op_num(Op::LOAD_FP)),
                    op(op_num(Op::LOAD)),
                    data(5),
                    op(op_num(Op::LT)),
                    op(op_num(Op::LOAD_FP)),
                    op(op_num(Op::LOAD)),
                    op(op_num(Op::MUL)),
                    op(op_num(Op::LOAD_FP)),
                    op(op_num(Op::LOAD)),
                    op(op_num(Op::LOAD_FP)),
                    op(op_num(Op::LOAD)),
                    op(op_num(Op::SUB))},
                   [local] { memory[BUMP_BASE] = local; },
                   SUPER_LOCAL_IMM});
  }
  return out;
}

void add_cells(std::vector<Cube>& to, std::initializer_list<Cube> cells) { to.insert(to.end(), cells); }
void add_local(std::vector<Cube>& to, int32_t slot, int access) {
  if (slot == 0)
    add_cells(to, {op(op_num(Op::LOAD_FP)), op(access)});
  else
    add_cells(to, {op(op_num(Op::LOAD_FP)), data(slot), op(op_num(Op::ADD)), op(access)});
}

// A one-argument function's start: its prologue into slot 0, the test n < 2 keeping the truth
// in slot truth, and the return of slot leaf (the constant 7 for -1) when it holds; the body
// goes on after it.
void add_leaf_test(std::vector<Cube>& cells, int64_t size, int32_t truth, int32_t leaf) {
  add_cells(cells, {data(size), op(op_num(Op::FRAME_ENTER))});
  add_local(cells, 0, op_num(Op::STORE));
  add_local(cells, 0, op_num(Op::LOAD));
  add_cells(cells, {data(2), op(op_num(Op::LT)), op(op_num(Op::DUP))});
  add_local(cells, truth, op_num(Op::STORE));
  const size_t target = cells.size();
  add_cells(cells, {data(0), op(op_num(Op::JMPIFN))});
  if (leaf >= 0)
    add_local(cells, leaf, op_num(Op::LOAD));
  else
    cells.push_back(data(7));
  add_cells(cells, {op(op_num(Op::FRAME_LEAVE)), op(op_num(Op::RET))});
  cells[target] = data(static_cast<int64_t>(cells.size()));
}
// The body of f(n) = n < 2 ? its slot leaf : g(n - 1) SUM g(n - second) at cell f, in frames
// of size cells with the truth of the test in slot truth.
void add_recursion(std::vector<Cube>& cells, int64_t g, int64_t size, int32_t truth, int32_t leaf,
                   int64_t second, int sum = op_num(Op::ADD)) {
  add_leaf_test(cells, size, truth, leaf);
  for (int64_t d : {int64_t{1}, second}) {
    add_local(cells, 0, op_num(Op::LOAD));
    add_cells(cells, {data(d), op(op_num(Op::SUB)), data(g), op(op_num(Op::CALL))});
  }
  add_cells(cells, {op(sum), op(op_num(Op::FRAME_LEAVE)), op(op_num(Op::RET))});
}
// That f calling itself, from main with arg.
std::vector<Cube> recursion_of(int64_t arg, int64_t size, int32_t truth, int32_t leaf, int64_t second,
                               int sum = op_num(Op::ADD)) {
  constexpr int64_t F = 4;
  std::vector<Cube> cells = {data(arg), data(F), op(op_num(Op::CALL)), op(op_num(Op::HALT))};
  add_recursion(cells, F, size, truth, leaf, second, sum);
  return cells;
}
// Two such functions calling each other, the second in frames of three cells returning the
// truth of its test, and differences.
std::vector<Cube> mutual_recursion_of(int64_t arg) {
  constexpr int64_t F = 4;
  std::vector<Cube> cells = {data(arg), data(F), op(op_num(Op::CALL)), op(op_num(Op::HALT))}, first;
  add_recursion(first, 0, 2, 1, 0, 2);
  const int64_t second_at = F + static_cast<int64_t>(first.size());
  add_recursion(cells, second_at, 2, 1, 0, 2);
  add_recursion(cells, F, 3, 2, 2, 2, op_num(Op::SUB));
  return cells;
}

// g(n) = n < 2 ? n : h(n, n) + g(n - 1), where h(a, b) = a >= b ? a : 0 keeps its arguments
// and truth in the cells where g's deeper frames keep theirs.
std::vector<Cube> mixed_recursion_of(int64_t arg) {
  constexpr int64_t G = 4;
  std::vector<Cube> cells = {data(arg), data(G), op(op_num(Op::CALL)), op(op_num(Op::HALT))};
  add_leaf_test(cells, 2, 1, 0);
  add_local(cells, 0, op_num(Op::LOAD));
  add_local(cells, 0, op_num(Op::LOAD));
  const size_t h_call = cells.size();
  add_cells(cells, {data(0), op(op_num(Op::CALL))});
  add_local(cells, 0, op_num(Op::LOAD));
  add_cells(cells, {data(1), op(op_num(Op::SUB)), data(G), op(op_num(Op::CALL)), op(op_num(Op::ADD)),
                    op(op_num(Op::FRAME_LEAVE)), op(op_num(Op::RET))});
  cells[h_call] = data(static_cast<int64_t>(cells.size()));
  add_cells(cells, {data(3), op(op_num(Op::FRAME_ENTER))});
  add_local(cells, 1, op_num(Op::STORE));
  add_local(cells, 0, op_num(Op::STORE));
  add_local(cells, 0, op_num(Op::LOAD));
  add_local(cells, 1, op_num(Op::LOAD));
  add_cells(cells, {op(op_num(Op::GTE)), op(op_num(Op::DUP))});
  add_local(cells, 2, op_num(Op::STORE));
  const size_t zero = cells.size();
  add_cells(cells, {data(0), op(op_num(Op::JMPIFN))});
  add_local(cells, 0, op_num(Op::LOAD));
  add_cells(cells, {op(op_num(Op::FRAME_LEAVE)), op(op_num(Op::RET))});
  cells[zero] = data(static_cast<int64_t>(cells.size()));
  add_cells(cells, {data(0), op(op_num(Op::FRAME_LEAVE)), op(op_num(Op::RET))});
  return cells;
}

// An array block at ARRAY_AT holding 10, 20, ... in its first len cells, the length cell len.
constexpr int32_t ARRAY_AT = 200000;
void make_array(Cube len) {
  for (int32_t k = 0; k < 8; ++k) memory[ARRAY_AT + k] = data(10 * (k + 1));
  memory[ARRAY_AT + ARRAY_LEN_CELL] = len;
}

// The one- and two-cell runs of MOD, the trit shifts, NEG, NOT, AND, OR and INDEX: each on its
// plain operands and on every operand that sends it back to the opcode's body.
std::vector<RunCase> value_run_cases() {
  const Cube max = data(CUBE_INT_MAX);
  return {
      // MOD by an immediate: the remainder nearest to zero, an exact half toward zero.
      {"immediate MOD of integers",
       {data(1000003), op(Op::MOD),   data(-9),      data(4),     op(Op::MOD), data(10),    data(-4),
        op(Op::MOD),   data(5),       data(2),       op(Op::MOD), data(-5),    data(2),     op(Op::MOD),
        data(-7),      data(-7),      op(Op::MOD),   data(3281),  data(1000),  op(Op::MOD), data(8),
        data(5),       op(Op::MOD),   data(-8),      data(5),     op(Op::MOD), data(7),     data(-4),
        op(Op::MOD),   data(2999999), data(1000003), op(Op::MOD)},
       [=] { push_values({max}); },
       SUPER_IMM_MOD},
      {"immediate MOD of the lowest integer",
       {data(-2), op(Op::MOD), data(3), op(Op::MOD)},
       [] {
         push_values({data(-CUBE_INT_MAX), data(-CUBE_INT_MAX)});
       },
       SUPER_IMM_MOD},
      {"immediate MOD of a character",
       {data(5), op(Op::MOD)},
       [] { push_values({typed(data(67), VT_CHAR)}); },
       SUPER_IMM_MOD},
      {"immediate MOD of a string",
       {data(5), op(Op::MOD)},
       [] { push_values({str_cube("m")}); },
       SUPER_IMM_MOD},
      {"immediate MOD of a float",
       {data(2), op(Op::MOD)},
       [] { push_values({float_cube(5.5)}); },
       SUPER_IMM_MOD},
      {"immediate MOD of a cube with an odd byte",
       {data(7), op(Op::MOD)},
       [] { push_values({odd_trit(data(40))}); },
       SUPER_IMM_MOD},
      {"immediate MOD on an empty stack", {data(2), op(Op::MOD)}, nullptr, SUPER_IMM_MOD},
      {"immediate MOD on a full stack",
       {data(2), op(Op::MOD)},
       [] { fill_stack(STACK_SIZE); },
       SUPER_IMM_MOD},
      {"MOD by an immediate zero pushes nothing",
       {data(0), op(Op::MOD)},
       [] { push_values({data(4)}); },
       SUPER_NONE},
      {"MOD by an immediate character",
       {typed(data(4), VT_CHAR), op(Op::MOD)},
       [] { push_values({data(9)}); },
       SUPER_IMM_MOD},
      {"MOD by an immediate float",
       {float_cube(2.0), op(Op::MOD)},
       [] { push_values({data(9)}); },
       SUPER_NONE},
      {"jump onto the MOD of a run",
       {data(3), op(Op::JMP), data(5), op(Op::MOD)},
       [] {
         push_values({data(23), data(7)});
       },
       SUPER_JMP},
      // Trit shifts by an immediate count: counts past the width or below one move nothing.
      {"immediate shifts of integers",
       {data(1),     op(Op::TSHL), data(2),      op(Op::TSHR), data(23), op(Op::TSHL),
        data(-4),    data(1),      op(Op::TSHR), data(5),      data(24), op(Op::TSHL),
        data(-3),    data(0),      op(Op::TSHR), data(1000),   data(-1), op(Op::TSHL),
        data(-1000), data(3),      op(Op::TSHR), data(7),      data(22), op(Op::TSHL)},
       [=] { push_values({max}); },
       SUPER_IMM_SHIFT},
      {"immediate shifts past the top trit",
       {data(3), op(Op::TSHL), data(12), op(Op::TSHL), data(13), op(Op::TSHR)},
       [] { push_values({data(-CUBE_INT_MAX + 5)}); },
       SUPER_IMM_SHIFT},
      {"immediate shift of a character",
       {data(1), op(Op::TSHL)},
       [] { push_values({typed(data(9), VT_CHAR)}); },
       SUPER_IMM_SHIFT},
      {"immediate shift of a string",
       {data(1), op(Op::TSHR)},
       [] { push_values({str_cube("t")}); },
       SUPER_IMM_SHIFT},
      {"immediate shift of a float",
       {data(1), op(Op::TSHL)},
       [] { push_values({float_cube(2.5)}); },
       SUPER_IMM_SHIFT},
      {"immediate shift of a cube with an odd byte",
       {data(2), op(Op::TSHR)},
       [] { push_values({odd_trit(data(400))}); },
       SUPER_IMM_SHIFT},
      {"immediate shift on an empty stack", {data(1), op(Op::TSHL)}, nullptr, SUPER_IMM_SHIFT},
      {"immediate shift on a full stack",
       {data(1), op(Op::TSHR)},
       [] { fill_stack(STACK_SIZE); },
       SUPER_IMM_SHIFT},
      {"shift by a float count", {float_cube(1.0), op(Op::TSHL)}, [] { push_values({data(4)}); }, SUPER_NONE},
      {"jump onto the shift of a run",
       {data(3), op(Op::JMP), data(1), op(Op::TSHL)},
       [] {
         push_values({data(23), data(2)});
       },
       SUPER_JMP},
      // NEG and NOT on the top cell.
      {"NEG and NOT of integers",
       {op(Op::NEG), data(0), op(Op::NEG), op(Op::NOT), data(-4000), op(Op::NOT), data(0), op(Op::NOT),
        op(Op::NEG)},
       [=] { push_values({max}); },
       SUPER_UNARY_OP},
      {"NEG keeps a character's type",
       {op(Op::NEG)},
       [] { push_values({typed(data(66), VT_CHAR)}); },
       SUPER_UNARY_OP},
      {"NEG of a cube with odd bytes",
       {op(Op::NEG)},
       [] { push_values({with_byte(odd_trit(data(40)), 9, -128)}); },
       SUPER_UNARY_OP},
      {"NEG of a float", {op(Op::NEG)}, [] { push_values({float_cube(-2.25)}); }, SUPER_UNARY_OP},
      {"NEG of a float literal",
       {op(Op::NEG)},
       [] { push_values({with_byte(data(7), HDR_LAYER, LAYER_FLOAT_MARK)}); },
       SUPER_UNARY_OP},
      {"NEG of a string", {op(Op::NEG)}, [] { push_values({str_cube("n")}); }, SUPER_UNARY_OP},
      {"NOT of a float and a string",
       {op(Op::NOT), op(Op::SWAP), op(Op::NOT)},
       [] {
         push_values({float_cube(-0.5), str_cube("s")});
       },
       SUPER_UNARY_OP},
      {"NOT of a cube with an odd top byte",
       {op(Op::NOT)},
       [] { push_values({with_byte(data(0), 5, 2)}); },
       SUPER_UNARY_OP},
      {"NEG on an empty stack", {op(Op::NEG)}, nullptr, SUPER_UNARY_OP},
      {"NOT on an empty stack", {op(Op::NOT)}, nullptr, SUPER_UNARY_OP},
      {"NOT on a full stack", {op(Op::NOT)}, [] { fill_stack(STACK_SIZE); }, SUPER_UNARY_OP},
      // AND and OR of the two top cells' truths.
      {"AND and OR of integers",
       {op(Op::AND), data(0), op(Op::OR), data(-5), op(Op::AND), data(1), op(Op::OR), data(0), op(Op::AND),
        data(-1), op(Op::OR)},
       [=] {
         push_values({data(7), max});
       },
       SUPER_TRUTH_OP},
      {"AND of a string and a float",
       {op(Op::AND)},
       [] {
         push_values({str_cube("a"), float_cube(-1.5)});
       },
       SUPER_TRUTH_OP},
      {"OR of odd bytes",
       {op(Op::OR)},
       [] {
         push_values({with_byte(data(0), 3, -2), with_byte(data(0), 2, 3)});
       },
       SUPER_TRUTH_OP},
      {"OR with one operand", {op(Op::OR)}, [] { push_values({data(1)}); }, SUPER_TRUTH_OP},
      {"AND on an empty stack", {op(Op::AND)}, nullptr, SUPER_TRUTH_OP},
      // INDEX of an array block.
      {"INDEX of the elements of an array",
       {data(ARRAY_AT), data(0), op(Op::INDEX), data(ARRAY_AT), data(4), op(Op::INDEX), op(Op::ADD)},
       [] { make_array(data(5)); },
       SUPER_NONE},
      {"INDEX at the length faults",
       {op(Op::INDEX)},
       [] {
         make_array(data(5));
         push_values({data(ARRAY_AT), data(5)});
       },
       SUPER_INDEX},
      {"INDEX below the first element faults",
       {op(Op::INDEX)},
       [] {
         make_array(data(5));
         push_values({data(ARRAY_AT), data(-1)});
       },
       SUPER_INDEX},
      {"INDEX by a float",
       {op(Op::INDEX)},
       [] {
         make_array(data(5));
         push_values({data(ARRAY_AT), float_cube(2.0)});
       },
       SUPER_INDEX},
      {"INDEX by a character",
       {op(Op::INDEX)},
       [] {
         make_array(data(5));
         push_values({data(ARRAY_AT), typed(data(2), VT_CHAR)});
       },
       SUPER_INDEX},
      {"INDEX of a string",
       {op(Op::INDEX)},
       [] {
         push_values({str_cube("abc"), data(1)});
       },
       SUPER_INDEX},
      {"INDEX of a block whose length has an odd byte",
       {op(Op::INDEX)},
       [] {
         make_array(odd_low_trit(data(5)));
         push_values({data(ARRAY_AT), data(6)});
       },
       SUPER_INDEX},
      {"INDEX of a block past memory",
       {op(Op::INDEX)},
       [] {
         push_values({data(MEM_MAX - 4000), data(1)});
       },
       SUPER_INDEX},
      {"INDEX of a negative base",
       {op(Op::INDEX)},
       [] {
         push_values({data(-3), data(1)});
       },
       SUPER_INDEX},
      {"INDEX of an element past memory",
       {op(Op::INDEX)},
       [] {
         memory[MEM_MAX - 4100 + ARRAY_LEN_CELL] = data(9000);
         push_values({data(MEM_MAX - 4100), data(4200)});
       },
       SUPER_INDEX},
      {"INDEX with one operand", {op(Op::INDEX)}, [] { push_values({data(ARRAY_AT)}); }, SUPER_INDEX},
  };
}

// g2 = (g0 * 7 + local 1 * 3 + local 0) % 1000003 as the compiler lays it out, the product
// by three a trit shift, then (g1 - g0 / 2 + 5) / 3 stored into local 2.
std::vector<Cube> statements() {
  std::vector<Cube> cells = {data(1000), op(Op::LOAD), data(7), op(Op::MUL)};
  add_local(cells, 1, op_num(Op::LOAD));
  add_cells(cells, {data(1), op(Op::TSHL), op(Op::ADD)});
  add_local(cells, 0, op_num(Op::LOAD));
  add_cells(cells, {op(Op::ADD), data(1000003), op(Op::MOD), data(1002), op(Op::STORE)});
  add_cells(cells, {data(1001), op(Op::LOAD), data(1000), op(Op::LOAD), data(2), op(Op::DIV), op(Op::SUB),
                    data(5), op(Op::ADD), data(1), op(Op::TSHR)});
  add_local(cells, 2, op_num(Op::STORE));
  return cells;
}
// Those statements over g0, g1 and the locals 0 and 1.
RunCase statements_of(const char* name, Cube g0, Cube g1, Cube l0, Cube l1,
                      std::function<void()> more = nullptr) {
  return {name, statements(),
          [=] {
            memory[1000] = g0;
            memory[1001] = g1;
            memory[BUMP_BASE] = l0;
            memory[BUMP_BASE + 1] = l1;
            if (more) more();
          },
          SUPER_EXPR_STORE};
}

// The value's cells, its copy kept in local 4 (or global 1004) and branched on by branch: the
// fall-through pushes 1, the target 2. The cells go at origin.
std::vector<Cube> kept_test(std::vector<Cube> cells, bool local, Op branch, int64_t origin = 0) {
  add_cells(cells, {op(Op::DUP)});
  if (local)
    add_local(cells, 4, op_num(Op::STORE));
  else
    add_cells(cells, {data(1004), op(Op::STORE)});
  const int64_t target = origin + static_cast<int64_t>(cells.size()) + 4;
  add_cells(cells, {data(target), op(branch), data(1), op(Op::HALT), data(2)});
  return cells;
}
// x == w || y == h over the locals 0 to 3, kept in local 4.
std::vector<Cube> either_equal() {
  std::vector<Cube> cells;
  for (int32_t slot : {0, 2, 1, 3}) {
    add_local(cells, slot, op_num(Op::LOAD));
    if (slot == 2 || slot == 3) cells.push_back(op(Op::EQ));
  }
  cells.push_back(op(Op::OR));
  return kept_test(cells, true, Op::JMPIFN);
}
RunCase either_equal_of(const char* name, Cube x, Cube y, Cube w, Cube h,
                        std::function<void()> more = nullptr) {
  return {name, either_equal(),
          [=] {
            const Cube locals[] = {x, y, w, h};
            for (int32_t k = 0; k < 4; ++k) memory[BUMP_BASE + k] = locals[k];
            if (more) more();
          },
          SUPER_EXPR_STORE};
}
// -g0 > 3 AND NOT g1, kept in a global and branched on by branch.
std::vector<Cube> global_test(Op branch, int64_t origin = 0) {
  return kept_test({data(1000), op(Op::LOAD), op(Op::NEG), data(3), op(Op::GT), data(1001), op(Op::LOAD),
                    op(Op::NOT), op(Op::AND)},
                   false, branch, origin);
}
RunCase global_test_of(const char* name, Cube g0, Cube g1, Op branch) {
  return {name, global_test(branch), globals_of(g0, g1), SUPER_EXPR_STORE};
}

// The statement runs on plain numbers and on every operand or result that needs the bodies.
std::vector<RunCase> statement_cases() {
  const Cube max = data(CUBE_INT_MAX);
  std::vector<RunCase> out = {
      statements_of("statements of numbers", data(123456), data(-77), data(9), data(-4000)),
      statements_of("statements whose sums wrap", max, data(-CUBE_INT_MAX), max, max),
      statements_of("a statement whose product overflows", data(CUBE_INT_MAX / 3), data(1), data(1), data(1)),
      statements_of("a statement over a float", data(5), float_cube(2.5), data(1), data(1)),
      statements_of("a statement over a float literal", data(5), data(1),
                    with_byte(data(7), HDR_LAYER, LAYER_FLOAT_MARK), data(1)),
      statements_of("a statement over a character", typed(data(70), VT_CHAR), data(1), data(1), data(1)),
      statements_of("a statement over a cube with an odd byte", data(5), data(1), data(1), odd_trit(data(4))),
      statements_of("a statement over a string", data(5), data(1), str_cube("s"), data(1)),
      statements_of("a statement in a frame past memory", data(5), data(1), data(1), data(1),
                    [] {
                      frame_ptr = MEM_MAX + 10;
                      *mem_at(frame_ptr) =
                          data(3);  // the shared cell past the end, which both runs read first
                    }),
      statements_of("a statement with the stack nearly full", data(5), data(1), data(2), data(3),
                    [] { fill_stack(STACK_SIZE - 3); }),
      {"a statement over a global outside memory",
       {data(-7), op(Op::LOAD), data(2), op(Op::MUL), data(1), op(Op::ADD), data(1003), op(Op::STORE)},
       [] { *mem_at(-1) = data(6); },
       SUPER_EXPR_STORE},
      {"jump into the middle of a statement",
       {data(4), op(Op::JMP), data(1000), op(Op::LOAD), data(7), op(Op::MUL), data(3), op(Op::ADD),
        data(1003), op(Op::STORE)},
       [] {
         memory[1000] = data(4);
         push_values({data(8)});
       },
       SUPER_JMP},
  };
  // Tests kept and branched on: the truth of every answer, and the operands the bodies take.
  const std::vector<RunCase> tests = {
      either_equal_of("a test of two equalities that holds", data(3), data(4), data(3), data(9)),
      either_equal_of("a test of two equalities that fails", data(3), data(4), data(5), data(9)),
      either_equal_of("a test of equal strings", str_cube("ab"), data(4), str_cube("ab"), data(9)),
      {"a test of strings that order by their bytes",
       kept_test({data(1000), op(Op::LOAD), data(1001), op(Op::LOAD), op(Op::LT), data(1002), op(Op::LOAD),
                  data(0), op(Op::GT), op(Op::AND)},
                 true, Op::JMPIF),
       [] {
         memory[1000] = str_cube("b");
         memory[1001] = str_cube("a");
         memory[1002] = data(1);
       },
       SUPER_EXPR_STORE},
      either_equal_of("a test of a string and a number", str_cube("ab"), data(4), data(3), data(4)),
      either_equal_of("a test of floats", float_cube(1.5), data(4), float_cube(1.5), data(9)),
      either_equal_of("a test of characters", typed(data(65), VT_CHAR), data(4), typed(data(65), VT_CHAR),
                      data(4)),
      either_equal_of("a test with the stack nearly full", data(3), data(4), data(3), data(9),
                      [] { fill_stack(STACK_SIZE - 4); }),
      global_test_of("a test of a global that holds", data(-5), data(-1), Op::JMPIF),
      global_test_of("a test of a global that fails", data(-2), data(-1), Op::JMPIF),
      global_test_of("a test of a global that is unknown", data(-5), data(0), Op::JMPIFN),
      global_test_of("a test of a negated float", float_cube(-5.0), data(-1), Op::JMPIF),
      {"jump onto the negation of a test",
       [] {
         std::vector<Cube> cells = {data(4), op(Op::JMP)};
         const std::vector<Cube> test = global_test(Op::JMPIF, 2);
         cells.insert(cells.end(), test.begin(), test.end());
         return cells;
       }(),
       [] {
         memory[1001] = data(1);
         push_values({data(-7)});
       },
       SUPER_JMP},
      {"a test of a global against an immediate",
       kept_test({data(1000), op(Op::LOAD), data(0), op(Op::LT)}, true, Op::JMPIFN),
       [] { memory[1000] = data(-8); }, SUPER_EXPR_STORE},
  };
  out.insert(out.end(), tests.begin(), tests.end());
  // Every relation on each order of its operands, the second a local, a global or an immediate.
  for (const Op rel : {Op::EQ, Op::NEQ, Op::GT, Op::LT, Op::GTE, Op::LTE})
    for (const int64_t g0 : {6, 7, 8}) {
      const std::vector<Cube> second[] = {
          {op(op_num(Op::LOAD_FP)), data(1), op(op_num(Op::ADD)), op(op_num(Op::LOAD))},
          {data(1001), op(Op::LOAD)},
          {data(7)}};
      for (const std::vector<Cube>& operand : second) {
        std::vector<Cube> cells = {data(1000), op(Op::LOAD)};
        cells.insert(cells.end(), operand.begin(), operand.end());
        cells.push_back(op(rel));
        out.push_back({"a relation of a global and a local, a global or an immediate",
                       kept_test(cells, false, Op::JMPIF),
                       [g0] {
                         memory[1000] = data(g0);
                         memory[1001] = data(7);
                         memory[BUMP_BASE + 1] = data(7);
                       },
                       SUPER_EXPR_STORE});
      }
    }
  // A sum that comes to a string's handle joins it at the next sum; the run leaves both to the bodies.
  out.push_back({"a statement whose first sum is a string's handle",
                 {data(1000), op(Op::LOAD), data(1001), op(Op::LOAD), op(Op::ADD), data(1), op(Op::ADD),
                  data(1003), op(Op::STORE)},
                 [] {
                   const int64_t h = cube_to_int(str_cube("joined"));
                   memory[1000] = data(h - 40);
                   memory[1001] = data(40);
                 },
                 SUPER_EXPR_STORE});
  return out;
}

// Small functions of no argument as the compiler lays them out, from main at cell 0: next()
// steps the global seed x = (x * 75 + 74) % 65537, corrects a negative remainder and returns x;
// pick() takes next() % 8 into its local, corrects a negative remainder and returns the
// element of the array in global 1001 there. main joins pick() + pick() into global 1002, keeps
// next() % 3 == 0 in global 1003, and goes round while the count in global 1004 stays positive.
constexpr int32_t SEED = 1000, WORDS = 1001, WORD = 1002, THIRD = 1003, ROUNDS = 1004;
std::vector<Cube> small_functions_program() {
  std::vector<Cube> cells;
  const auto at = [&] { return static_cast<int64_t>(cells.size()); };
  const auto global = [&](int32_t a, int access) { add_cells(cells, {data(a), op(access)}); };
  const int load = op_num(Op::LOAD), store = op_num(Op::STORE);
  std::vector<size_t> to_next, to_pick;
  const auto call = [&](std::vector<size_t>& to) {
    to.push_back(cells.size());
    add_cells(cells, {data(0), op(Op::CALL)});
  };
  call(to_pick);
  call(to_pick);
  add_cells(cells, {op(Op::ADD)});
  global(WORD, store);
  call(to_next);
  add_cells(cells, {data(3), op(Op::MOD), data(0), op(Op::EQ), op(Op::DUP)});
  global(THIRD, store);
  add_cells(cells, {data(at() + 2), op(Op::JMPIFN)});
  global(ROUNDS, load);
  add_cells(cells, {data(1), op(Op::SUB)});
  global(ROUNDS, store);
  global(ROUNDS, load);
  add_cells(cells, {data(0), op(Op::GT), data(0), op(Op::JMPIF), op(Op::HALT)});
  const int64_t next = at();
  add_cells(cells, {data(1), op(Op::FRAME_ENTER)});
  global(SEED, load);
  add_cells(cells, {data(75), op(Op::MUL), data(74), op(Op::ADD), data(65537), op(Op::MOD)});
  global(SEED, store);
  global(SEED, load);
  add_cells(cells, {data(0), op(Op::LT), op(Op::DUP)});
  add_local(cells, 0, store);
  const size_t skip_next = cells.size();
  add_cells(cells, {data(0), op(Op::JMPIFN)});
  global(SEED, load);
  add_cells(cells, {data(65537), op(Op::ADD)});
  global(SEED, store);
  cells[skip_next] = data(at());
  global(SEED, load);
  add_cells(cells, {op(Op::FRAME_LEAVE), op(Op::RET)});
  const int64_t pick = at();
  add_cells(cells, {data(2), op(Op::FRAME_ENTER), data(next), op(Op::CALL), data(8), op(Op::MOD)});
  add_local(cells, 0, store);
  add_local(cells, 0, load);
  add_cells(cells, {data(0), op(Op::LT), op(Op::DUP)});
  add_local(cells, 1, store);
  const size_t skip_pick = cells.size();
  add_cells(cells, {data(0), op(Op::JMPIFN)});
  add_local(cells, 0, load);
  add_cells(cells, {data(8), op(Op::ADD)});
  add_local(cells, 0, store);
  cells[skip_pick] = data(at());
  global(WORDS, load);
  add_local(cells, 0, load);
  add_cells(cells, {op(Op::INDEX), op(Op::FRAME_LEAVE), op(Op::RET)});
  for (size_t k : to_next) cells[k] = data(next);
  for (size_t k : to_pick) cells[k] = data(pick);
  return cells;
}

// A function's last cells run at cell 0 with a frame and a caller's records, returning to the
// HALT after them: rets of them, slot 0 of the frame holding index.
void returning_frame(int32_t rets, Cube index) {
  rsp = 1;
  rstack[0] = rets;
  callstack_depth = 1;
  callstack[0] = CallFrame{rets, 0, BUMP_BASE};
  fsp = 1;
  fstack[0] = BUMP_BASE;
  fstack_mc[0] = BUMP_BASE + 4;
  frame_ptr = BUMP_BASE + 2;
  mem_count = BUMP_BASE + 4;
  memory[frame_ptr] = index;
}

// The words array in global 1001: eight two-letter strings, the length cell len.
void words_array(Cube len) {
  const char* words[] = {"ka", "no", "ri", "su", "te", "mo", "ha", "ze"};
  for (int32_t k = 0; k < 8; ++k) memory[ARRAY_AT + k] = str_cube(words[k]);
  memory[ARRAY_AT + ARRAY_LEN_CELL] = len;
  memory[WORDS] = data(ARRAY_AT);
}

std::vector<RunCase> small_function_cases() {
  const std::vector<Cube> element_ret = {data(WORDS),   op(Op::LOAD),        op(Op::LOAD_FP), op(Op::LOAD),
                                         op(Op::INDEX), op(Op::FRAME_LEAVE), op(Op::RET),     op(Op::HALT)},
                          global_ret = {data(SEED), op(Op::LOAD), op(Op::FRAME_LEAVE), op(Op::RET),
                                        op(Op::HALT)};
  const auto element_at = [](Cube index, Cube len) {
    return [=] {
      words_array(len);
      returning_frame(7, index);
    };
  };
  // A global's test kept in global 1003, or in slot 1 of the frame.
  const auto kept = [](int rel, int64_t k, bool local) {
    std::vector<Cube> cells = {data(k), op(rel), op(Op::DUP)};
    if (local)
      add_local(cells, 1, op_num(Op::STORE));
    else
      add_cells(cells, {data(THIRD), op(Op::STORE)});
    const int64_t end = static_cast<int64_t>(cells.size()) + 3;
    add_cells(cells, {data(end), op(Op::JMPIFN), data(5), data(6)});
    return cells;
  };
  // Global 1000 against an immediate, the truth kept in global 1003 or in slot 1 of the frame.
  const auto global_test = [&](int rel, int64_t k, bool local) {
    std::vector<Cube> cells = {data(SEED), op(Op::LOAD)};
    const std::vector<Cube> test = kept(rel, k, local);
    cells.insert(cells.end(), test.begin(), test.end());
    cells[cells.size() - 4] = data(static_cast<int64_t>(cells.size()) - 1);
    return cells;
  };
  const auto seed = [](Cube x) { return [=] { memory[SEED] = x; }; };
  // Global 1000 = global 1000 * 3 - 7, then that test of it.
  const auto stored_then_tested = [&](int rel, int64_t k, bool local) {
    std::vector<Cube> cells = {data(SEED), op(Op::LOAD), data(3),    op(Op::MUL),
                               data(-7),   op(Op::ADD),  data(SEED), op(Op::STORE)};
    const std::vector<Cube> test = global_test(rel, k, local);
    cells.insert(cells.end(), test.begin(), test.end());
    cells[cells.size() - 4] = data(static_cast<int64_t>(cells.size()) - 1);
    return cells;
  };
  const std::vector<Cube> mod_store = {data(8), op(Op::MOD), op(Op::LOAD_FP),
                                       data(1), op(Op::ADD), op(Op::STORE)},
                          local_step = {op(Op::LOAD_FP), op(Op::LOAD), data(8),     op(Op::ADD),
                                        op(Op::LOAD_FP), data(1),      op(Op::ADD), op(Op::STORE)};
  // The remainder stored into slot 1, then slot tested below zero, the truth kept in slot 2.
  const auto mod_then_test = [&](int32_t slot) {
    std::vector<Cube> cells = mod_store;
    add_local(cells, slot, op_num(Op::LOAD));
    add_cells(cells, {data(0), op(Op::LT), op(Op::DUP)});
    add_local(cells, 2, op_num(Op::STORE));
    const int64_t end = static_cast<int64_t>(cells.size()) + 3;
    add_cells(cells, {data(end), op(Op::JMPIFN), data(5), data(6)});
    return cells;
  };
  const auto in_frame = [](Cube slot0) { return [=] { memory[frame_ptr] = slot0; }; };
  // The program above over words of length len, from seed, going round rounds times.
  const auto small_functions = [](const char* name, Cube len, Cube seed, int64_t rounds) {
    return RunCase{name, small_functions_program(),
                   [=] {
                     words_array(len);
                     memory[SEED] = seed;
                     memory[ROUNDS] = data(rounds);
                   },
                   SUPER_NONE};
  };
  // f() counts global 1000 down by calling itself while it stays positive and returns it;
  // g(n) stores n * 3 + 1 in global 1002 and returns n: frames opened by the call itself.
  constexpr int64_t F = 8, F_SKIP = 28, G = 32;
  std::vector<Cube> countdown = {data(F), op(Op::CALL), data(WORD),   op(Op::STORE),
                                 data(5), data(G),      op(Op::CALL), op(Op::HALT)};
  add_cells(countdown, {data(1), op(Op::FRAME_ENTER)});
  add_cells(countdown, {data(SEED), op(Op::LOAD), data(1), op(Op::SUB), data(SEED), op(Op::STORE)});
  add_cells(countdown,
            {data(SEED), op(Op::LOAD), data(0), op(Op::GT), op(Op::DUP), op(Op::LOAD_FP), op(Op::STORE)});
  add_cells(countdown, {data(F_SKIP), op(Op::JMPIFN), data(F), op(Op::CALL), op(Op::POP)});
  add_cells(countdown,
            {data(SEED), op(Op::LOAD), op(Op::FRAME_LEAVE), op(Op::RET), data(2), op(Op::FRAME_ENTER)});
  add_local(countdown, 0, op_num(Op::STORE));
  add_local(countdown, 0, op_num(Op::LOAD));
  add_cells(countdown, {data(3), op(Op::MUL), data(1), op(Op::ADD), data(WORD), op(Op::STORE)});
  add_local(countdown, 0, op_num(Op::LOAD));
  add_cells(countdown, {op(Op::FRAME_LEAVE), op(Op::RET)});
  return {
      // An array in a global indexed by a local and returned.
      {"a string element returned", element_ret, element_at(data(6), data(8)), SUPER_GLOBAL_INDEX},
      {"an element at the length faults", element_ret, element_at(data(8), data(8)), SUPER_GLOBAL_INDEX},
      {"an element below the first faults", element_ret, element_at(data(-1), data(8)), SUPER_GLOBAL_INDEX},
      {"an element by a float", element_ret, element_at(float_cube(1.0), data(8)), SUPER_GLOBAL_INDEX},
      {"an element of a string global", element_ret,
       [] {
         returning_frame(7, data(1));
         memory[WORDS] = str_cube("abc");
       },
       SUPER_GLOBAL_INDEX},
      {"an element with the stack nearly full", element_ret,
       [=] {
         element_at(data(2), data(8))();
         fill_stack(STACK_SIZE - 2);
       },
       SUPER_GLOBAL_INDEX},
      {"an element pushed and stored",
       {data(WORDS), op(Op::LOAD), op(Op::LOAD_FP), op(Op::LOAD), op(Op::INDEX), data(WORD), op(Op::STORE)},
       element_at(data(3), data(8)),
       SUPER_GLOBAL_INDEX},
      {"an element in a frame past memory", element_ret,
       [=] {
         element_at(data(3), data(8))();
         frame_ptr = MEM_MAX + 10;
       },
       SUPER_GLOBAL_INDEX},
      // A global returned.
      {"a global returned", global_ret,
       [] {
         returning_frame(4, data(0));
         memory[SEED] = data(-7);
       },
       SUPER_GLOBAL_LEAVE_RET},
      {"a global returned with no caller", global_ret, [] { memory[SEED] = str_cube("s"); },
       SUPER_GLOBAL_LEAVE_RET},
      {"a global returned with the stack nearly full", global_ret,
       [] {
         returning_frame(4, data(0));
         fill_stack(STACK_SIZE - 1);
       },
       SUPER_GLOBAL_LEAVE_RET},
      // The top against an immediate, kept and branched on.
      {"a remainder equal to zero kept", kept(op_num(Op::EQ), 0, false), [] { push_values({data(0)}); },
       SUPER_IMM_OP_STORE_BRANCH},
      {"a remainder not zero kept", kept(op_num(Op::EQ), 0, false), [] { push_values({data(-2)}); },
       SUPER_IMM_OP_STORE_BRANCH},
      {"a lookup's answer kept in a local", kept(op_num(Op::GT), 0, true), [] { push_values({data(1)}); },
       SUPER_IMM_OP_STORE_BRANCH},
      {"a sum kept", kept(op_num(Op::ADD), 1, false), [] { push_values({data(-1)}); },
       SUPER_IMM_OP_STORE_BRANCH},
      {"a string compared and kept", kept(op_num(Op::EQ), 0, true), [] { push_values({str_cube("q")}); },
       SUPER_IMM_OP_STORE_BRANCH},
      {"a float compared and kept", kept(op_num(Op::LT), 0, false), [] { push_values({float_cube(-0.5)}); },
       SUPER_IMM_OP_STORE_BRANCH},
      {"a test kept on an empty stack", kept(op_num(Op::EQ), 0, false), nullptr, SUPER_IMM_OP_STORE_BRANCH},
      {"a test kept with the stack nearly full", kept(op_num(Op::EQ), 0, true),
       [] { fill_stack(STACK_SIZE - 2); }, SUPER_IMM_OP_STORE_BRANCH},
      {"a test kept in a frame past memory", kept(op_num(Op::EQ), 0, true),
       [] {
         frame_ptr = MEM_MAX + 10;
         push_values({data(0)});
       },
       SUPER_IMM_OP_STORE_BRANCH},
      // A global tested against an immediate and kept.
      {"a negative global tested", global_test(op_num(Op::LT), 0, true), seed(data(-5)), SUPER_EXPR_STORE},
      {"a global equal to the immediate tested", global_test(op_num(Op::GTE), 7, false), seed(data(7)),
       SUPER_EXPR_STORE},
      {"a global of sixteen trits and more tested", global_test(op_num(Op::GT), -1, true),
       seed(data(CUBE_INT_MAX - 5)), SUPER_EXPR_STORE},
      {"a string global tested", global_test(op_num(Op::LT), 0, true), seed(str_cube("g")), SUPER_EXPR_STORE},
      {"a character global tested", global_test(op_num(Op::NEQ), 65, false), seed(typed(data(65), VT_CHAR)),
       SUPER_EXPR_STORE},
      {"a float global tested", global_test(op_num(Op::LT), 0, true), seed(float_cube(-0.5)),
       SUPER_EXPR_STORE},
      {"a global with an odd byte tested", global_test(op_num(Op::LT), 0, true), seed(odd_trit(data(3))),
       SUPER_EXPR_STORE},
      {"a global tested into a frame past memory", global_test(op_num(Op::LT), 0, true),
       [] {
         frame_ptr = MEM_MAX + 10;
         memory[SEED] = data(-1);
       },
       SUPER_EXPR_STORE},
      {"a global tested with the stack nearly full", global_test(op_num(Op::LT), 0, false),
       [] { fill_stack(STACK_SIZE - 3); }, SUPER_EXPR_STORE},
      // The same test straight after the statement that stores the global.
      {"a stored negative global tested", stored_then_tested(op_num(Op::LT), 0, true), seed(data(2)),
       SUPER_EXPR_STORE},
      {"a stored global tested against its value", stored_then_tested(op_num(Op::EQ), 8, false),
       seed(data(5)), SUPER_EXPR_STORE},
      {"a stored global past sixteen trits tested", stored_then_tested(op_num(Op::GT), 0, true),
       seed(data(CUBE_INT_MAX / 4)), SUPER_EXPR_STORE},
      {"a stored global tested into a frame past memory", stored_then_tested(op_num(Op::LT), 0, true),
       [] {
         frame_ptr = MEM_MAX + 10;
         memory[SEED] = data(-1);
       },
       SUPER_EXPR_STORE},
      {"a stored global tested with the stack nearly full", stored_then_tested(op_num(Op::LT), 0, false),
       [] {
         memory[SEED] = data(1);
         fill_stack(STACK_SIZE - 3);
       },
       SUPER_EXPR_STORE},
      // A remainder stored into a local.
      {"a negative remainder stored", mod_store, [] { push_values({data(-13)}); }, SUPER_IMM_MOD_STORE},
      {"a remainder of a float stored", mod_store, [] { push_values({float_cube(9.5)}); },
       SUPER_IMM_MOD_STORE},
      {"a remainder of a string stored", mod_store, [] { push_values({str_cube("r")}); },
       SUPER_IMM_MOD_STORE},
      {"a remainder stored from an empty stack", mod_store, nullptr, SUPER_IMM_MOD_STORE},
      {"a remainder stored with the stack nearly full", mod_store, [] { fill_stack(STACK_SIZE - 1); },
       SUPER_IMM_MOD_STORE},
      {"a remainder stored in a frame past memory", mod_store,
       [] {
         frame_ptr = MEM_MAX + 10;
         push_values({data(20)});
       },
       SUPER_IMM_MOD_STORE},
      // The same remainder tested straight after.
      {"a negative remainder stored and tested", mod_then_test(1), [] { push_values({data(13)}); },
       SUPER_IMM_MOD_STORE},
      {"a remainder stored and tested", mod_then_test(1), [] { push_values({data(-13)}); },
       SUPER_IMM_MOD_STORE},
      {"a remainder stored and another local tested", mod_then_test(0),
       [] {
         memory[frame_ptr] = data(-4);
         push_values({data(13)});
       },
       SUPER_IMM_MOD_STORE},
      {"a remainder stored and tested in a frame past memory", mod_then_test(1),
       [] {
         frame_ptr = MEM_MAX + 10;
         push_values({data(-20)});
       },
       SUPER_IMM_MOD_STORE},
      {"a remainder stored and tested with the stack nearly full", mod_then_test(1),
       [] {
         fill_stack(STACK_SIZE - 3);
         push_values({data(13)});
       },
       SUPER_IMM_MOD_STORE},
      // A local OP an immediate stored into a local.
      {"a local corrected", local_step, in_frame(data(-3)), SUPER_LOCAL_IMM_STORE},
      {"a string local joined", local_step, in_frame(str_cube("w")), SUPER_LOCAL_IMM_STORE},
      {"a float local stepped", local_step, in_frame(float_cube(0.25)), SUPER_LOCAL_IMM_STORE},
      {"a local stored with the stack nearly full", local_step,
       [] {
         memory[frame_ptr] = data(1);
         fill_stack(STACK_SIZE - 2);
       },
       SUPER_LOCAL_IMM_STORE},
      // Whole programs last: a fault in one of the runs above shows there first.
      small_functions("small functions writing a global their caller reads", data(8), data(4321), 40),
      small_functions("small functions from a negative seed", data(8), data(-60000), 6),
      small_functions("small functions over a words array too short", data(3), data(4321), 6),
      small_functions("small functions whose seed is a string", data(8), str_cube("x"), 2),
      {"a function calling itself, then one opening with its argument's store", countdown,
       [] { memory[SEED] = data(5); }, SUPER_CALL},
  };
}

std::vector<RunCase> cases() {
  const Cube max = data(CUBE_INT_MAX);
  std::vector<RunCase> all = local_value_cases();
  for (RunCase& c : value_run_cases()) all.push_back(std::move(c));
  for (RunCase& c : statement_cases()) all.push_back(std::move(c));
  for (RunCase& c : small_function_cases()) all.push_back(std::move(c));
  std::vector<RunCase> listed = {
      // Frame cells.
      {"local store and load",
       {data(3), op(op_num(Op::FRAME_ENTER)), data(7), op(op_num(Op::LOAD_FP)), data(2), op(op_num(Op::ADD)), op(op_num(Op::STORE)),
        op(op_num(Op::LOAD_FP)), data(2), op(op_num(Op::ADD)), op(op_num(Op::LOAD)), op(op_num(Op::LOAD_FP)), op(op_num(Op::LOAD))},
       nullptr,
       SUPER_FRAME_ENTER},
      {"local store on an empty stack",
       {op(op_num(Op::LOAD_FP)), data(1), op(op_num(Op::ADD)), op(op_num(Op::STORE))},
       nullptr,
       SUPER_LOCAL_STORE},
      {"local load with the stack nearly full",
       {op(op_num(Op::LOAD_FP)), data(1), op(op_num(Op::ADD)), op(op_num(Op::LOAD))},
       [] { fill_stack(STACK_SIZE - 1); },
       SUPER_LOCAL_LOAD},
      // Immediates.
      {"immediate ADD, SUB, MUL and relations",
       {data(5), op(op_num(Op::ADD)), data(-9), op(op_num(Op::SUB)), data(4), op(op_num(Op::MUL)), data(56), op(op_num(Op::EQ)), data(0),
        op(op_num(Op::GT))},
       [] { push_values({data(2)}); },
       SUPER_IMM_OP},
      {"unit steps wrap at the range end",
       {data(1), op(op_num(Op::ADD)), data(-1), op(op_num(Op::ADD)), data(1), op(op_num(Op::ADD)), data(1), op(op_num(Op::SUB))},
       [=] { push_values({max}); },
       SUPER_IMM_OP},
      {"immediate ADD joins a string",
       {data(12), op(op_num(Op::ADD))},
       [] { push_values({str_cube("ab")}); },
       SUPER_IMM_OP},
      {"immediate ADD to a float",
       {data(1), op(op_num(Op::ADD))},
       [] { push_values({float_cube(2.5)}); },
       SUPER_IMM_OP},
      {"immediate SUB warns about a character",
       {data(1), op(op_num(Op::SUB))},
       [] { push_values({typed(data(65), VT_CHAR)}); },
       SUPER_IMM_OP},
      {"immediate MUL warns about overflow",
       {data(1000000), op(op_num(Op::MUL))},
       [] { push_values({data(1000000)}); },
       SUPER_IMM_OP},
      {"immediate step of a cube with an odd byte",
       {data(1), op(op_num(Op::ADD))},
       [] { push_values({odd_trit(data(40))}); },
       SUPER_IMM_OP},
      {"immediate DIV rounds to the nearest",
       {data(2), op(op_num(Op::DIV)), data(-3), op(op_num(Op::DIV)), data(4), op(op_num(Op::DIV)), data(-2), op(op_num(Op::DIV)), data(7),
        op(op_num(Op::DIV))},
       [] { push_values({data(-9), data(0), data(10), data(-7), data(9), data(CUBE_INT_MAX)}); },
       SUPER_IMM_DIV},
      {"immediate DIV of the lowest integer",
       {data(2), op(op_num(Op::DIV)), data(-1), op(op_num(Op::DIV))},
       [] { push_values({data(-CUBE_INT_MAX), data(-CUBE_INT_MAX)}); },
       SUPER_IMM_DIV},
      {"immediate DIV warns about a character",
       {data(2), op(op_num(Op::DIV))},
       [] { push_values({typed(data(65), VT_CHAR)}); },
       SUPER_IMM_DIV},
      {"immediate DIV of a float", {data(2), op(op_num(Op::DIV))}, [] { push_values({float_cube(5.0)}); }, SUPER_IMM_DIV},
      {"immediate DIV of a cube with an odd byte",
       {data(3), op(op_num(Op::DIV))},
       [] { push_values({odd_trit(data(40))}); },
       SUPER_IMM_DIV},
      {"immediate DIV of a string", {data(3), op(op_num(Op::DIV))}, [] { push_values({str_cube("s")}); }, SUPER_IMM_DIV},
      {"immediate DIV on an empty stack", {data(2), op(op_num(Op::DIV))}, nullptr, SUPER_IMM_DIV},
      {"immediate DIV on a full stack", {data(2), op(op_num(Op::DIV))}, [] { fill_stack(STACK_SIZE); }, SUPER_IMM_DIV},
      {"DIV by an immediate zero reports", {data(0), op(op_num(Op::DIV))}, [] { push_values({data(4)}); }, SUPER_NONE},
      {"DIV by an immediate character",
       {typed(data(2), VT_CHAR), op(op_num(Op::DIV))},
       [] { push_values({data(4)}); },
       SUPER_NONE},
      {"immediate op on an empty stack", {data(1), op(op_num(Op::SUB))}, nullptr, SUPER_IMM_OP},
      {"immediate op on a full stack", {data(1), op(op_num(Op::ADD))}, [] { fill_stack(STACK_SIZE); }, SUPER_IMM_OP},
      // Jumps and calls.
      {"jump over a cell", {data(3), op(op_num(Op::JMP)), data(99), data(4)}, nullptr, SUPER_JMP},
      {"jump with a full stack",
       {data(3), op(op_num(Op::JMP)), data(99), data(4)},
       [] { fill_stack(STACK_SIZE); },
       SUPER_JMP},
      {"branches on true, unknown and false",
       {data(2), op(op_num(Op::JMPIFN)), data(4), op(op_num(Op::JMPIF)), data(7), op(op_num(Op::JMPIFN)), data(99), data(1)},
       [] {
         push_values({data(-1), data(0), data(1)});
       },
       SUPER_BRANCH},
      {"branch on an empty stack", {data(3), op(op_num(Op::JMPIFN)), data(5)}, nullptr, SUPER_BRANCH},
      {"call, frame and return",
       {data(4), op(op_num(Op::CALL)), data(77), op(op_num(Op::HALT)), data(2), op(op_num(Op::FRAME_ENTER)), op(op_num(Op::LOAD_FP)),
        op(op_num(Op::STORE)), op(op_num(Op::FRAME_LEAVE)), op(op_num(Op::RET))},
       [] { push_values({data(31)}); },
       SUPER_CALL},
      {"return with no caller ends the run",
       {op(op_num(Op::FRAME_LEAVE)), op(op_num(Op::RET)), data(5)},
       nullptr,
       SUPER_LEAVE_RET},
      // Relations that branch.
      {"relation then branch",
       {op(op_num(Op::LT)), data(4), op(op_num(Op::JMPIFN)), data(1), data(2)},
       [] {
         push_values({data(3), data(9)});
       },
       SUPER_REL_BRANCH},
      {"strings compare by their bytes",
       {op(op_num(Op::LT)), data(4), op(op_num(Op::JMPIFN)), data(1), data(2)},
       [] {
         push_values({str_cube("b"), str_cube("a")});
       },
       SUPER_REL_BRANCH},
      {"floats compare as doubles",
       {op(op_num(Op::LTE)), data(4), op(op_num(Op::JMPIF)), data(1), data(2)},
       [] {
         push_values({float_cube(1.5), data(1)});
       },
       SUPER_REL_BRANCH},
      {"relation of a cube with an odd byte",
       {op(op_num(Op::GT)), data(4), op(op_num(Op::JMPIF)), data(1), data(2)},
       [] {
         push_values({data(3), odd_trit(data(5))});
       },
       SUPER_REL_BRANCH},
      {"string against a number orders by trits",
       {op(op_num(Op::LT)), data(4), op(op_num(Op::JMPIFN)), data(1), data(2)},
       [] {
         push_values({str_cube("a"), data(3)});
       },
       SUPER_REL_BRANCH},
      {"relation with one operand",
       {op(op_num(Op::LT)), data(4), op(op_num(Op::JMPIFN)), data(1)},
       [] { push_values({data(3)}); },
       SUPER_REL_BRANCH},
      // The condition kept for the unknown branch.
      {"copy into a global then branch",
       {op(op_num(Op::DUP)), data(1000), op(op_num(Op::STORE)), data(6), op(op_num(Op::JMPIFN)), data(1)},
       [] { push_values({data(0)}); },
       SUPER_DUP_STORE_BRANCH},
      {"copy into a frame cell then branch",
       {op(op_num(Op::DUP)), op(op_num(Op::LOAD_FP)), data(1), op(op_num(Op::ADD)), op(op_num(Op::STORE)), data(8), op(op_num(Op::JMPIF)), data(1)},
       [] { push_values({data(5)}); },
       SUPER_DUP_STORE_BRANCH},
      {"copy on an empty stack",
       {op(op_num(Op::DUP)), data(1000), op(op_num(Op::STORE)), data(6), op(op_num(Op::JMPIFN)), data(1)},
       nullptr,
       SUPER_DUP_STORE_BRANCH},
      // Runs over globals.
      {"counted loop over globals",
       {data(0),    data(1000),   op(op_num(Op::STORE)),  data(1000), op(op_num(Op::LOAD)), data(1001), op(op_num(Op::LOAD)),
        op(op_num(Op::LT)),  data(25),     op(op_num(Op::JMPIFN)), data(1002), op(op_num(Op::LOAD)), data(1000), op(op_num(Op::LOAD)),
        op(op_num(Op::ADD)), data(1002),   op(op_num(Op::STORE)),  data(1000), op(op_num(Op::LOAD)), data(1),    op(op_num(Op::ADD)),
        data(1000), op(op_num(Op::STORE)), data(3),       op(op_num(Op::JMP))},
       [] { memory[1001] = data(50); },
       SUPER_NONE},
      {"global sum joins strings",
       {data(1000), op(op_num(Op::LOAD)), data(1001), op(op_num(Op::LOAD)), op(op_num(Op::ADD)), data(1002), op(op_num(Op::STORE))},
       [] {
         memory[1000] = str_cube("x");
         memory[1001] = data(7);
       },
       SUPER_GLOBALS_OP_STORE},
      {"global compare of floats",
       {data(1000), op(op_num(Op::LOAD)), data(1001), op(op_num(Op::LOAD)), op(op_num(Op::GT)), data(9), op(op_num(Op::JMPIF)), data(1),
        op(op_num(Op::HALT)), data(2)},
       [] {
         memory[1000] = float_cube(0.5);
         memory[1001] = data(0);
       },
       SUPER_GLOBALS_REL_BRANCH},
      {"global compare with an odd byte",
       {data(1000), op(op_num(Op::LOAD)), data(1001), op(op_num(Op::LOAD)), op(op_num(Op::LT)), data(9), op(op_num(Op::JMPIF)), data(1),
        op(op_num(Op::HALT)), data(2)},
       [] {
         memory[1000] = data(2);
         memory[1001] = odd_trit(data(7));
       },
       SUPER_GLOBALS_REL_BRANCH},
      {"global step of a character",
       {data(1000), op(op_num(Op::LOAD)), data(1), op(op_num(Op::SUB)), data(1000), op(op_num(Op::STORE))},
       [] { memory[1000] = typed(data(9), VT_CHAR); },
       SUPER_GLOBAL_IMM_STORE},
      {"global immediate into another cell",
       {data(1000), op(op_num(Op::LOAD)), data(3), op(op_num(Op::MUL)), data(1001), op(op_num(Op::STORE))},
       [] { memory[1000] = odd_trit(data(4)); },
       SUPER_GLOBAL_IMM_STORE},
      {"indexed store and load",
       {data(1000), op(op_num(Op::LOAD)), data(1001), op(op_num(Op::LOAD)), op(op_num(Op::ADD)), data(42), op(op_num(Op::SWAP)), op(op_num(Op::STORE)),
        data(1000), op(op_num(Op::LOAD)), data(1001), op(op_num(Op::LOAD)), op(op_num(Op::ADD)), op(op_num(Op::LOAD))},
       [] {
         memory[1000] = data(200000);
         memory[1001] = data(3);
       },
       SUPER_GLOBALS_OP},
      {"swap and store with one cell",
       {op(op_num(Op::SWAP)), op(op_num(Op::STORE))},
       [] { push_values({data(1003)}); },
       SUPER_SWAP_STORE},
      // A compiled recursive function, its argument of every kind.
      {"fib of 7", fib_of(data(7)), nullptr, SUPER_NONE},
      {"fib of a float", fib_of(float_cube(3.5)), nullptr, SUPER_NONE},
      {"fib of a character", fib_of(typed(data(4), VT_CHAR)), nullptr, SUPER_NONE},
      {"fib of a cube with an odd byte", fib_of(odd_low_trit(data(1))), nullptr, SUPER_NONE},
      {"fib of a cell reference", fib_of(typed(data(4), VT_CELL)), nullptr, SUPER_NONE},
      {"fib of the lowest integer wraps", fib_of(data(-CUBE_INT_MAX)), nullptr, SUPER_NONE},
      // Frames and results that overlap the cells of the test and of other frames.
      {"fib in frames of one cell returning the truth", recursion_of(12, 1, 1, 1, 2), nullptr, SUPER_NONE},
      {"fib returning the truth", recursion_of(12, 2, 1, 1, 2), nullptr, SUPER_NONE},
      {"fib returning a cell it never writes", recursion_of(12, 3, 1, 2, 2), nullptr, SUPER_NONE},
      {"fib keeping its truth below its frame", recursion_of(12, 2, -1, 0, 2), nullptr, SUPER_NONE},
      {"fib returning a cell past its frame", recursion_of(12, 2, 1, 2, 2), nullptr, SUPER_NONE},
      {"a recursion deeper than the values kept", recursion_of(45, 2, 1, 0, 100), nullptr, SUPER_NONE},
      {"fib whose sums outgrow small values", recursion_of(20, 2, 1, 0, 2), nullptr, SUPER_NONE},
      {"a recursion deeper than the cells its values are kept for", recursion_of(300, 2, 1, 0, 200), nullptr,
       SUPER_NONE},
      {"a recursion returning differences", recursion_of(14, 2, 1, 0, 2, op_num(Op::SUB)), nullptr, SUPER_NONE},
      {"a recursion returning products of truths", recursion_of(14, 2, 1, 1, 2, op_num(Op::MUL)), nullptr, SUPER_NONE},
      {"two functions calling each other", mutual_recursion_of(13), nullptr, SUPER_NONE},
      {"a recursion returning constants", recursion_of(12, 2, 1, -1, 2), nullptr, SUPER_NONE},
      {"a recursion calling a function of two arguments", mixed_recursion_of(12), nullptr, SUPER_NONE},
      {"calls from a function entered with no caller", fib_entered_at(FIB_CALL1, data(6)),
       [] {
         memory[BUMP_BASE] = data(6);
         mem_count = BUMP_BASE + 2;
       },
       SUPER_NONE},
      {"fib in frames below the bump base", fib_of(data(9)), [] { frame_ptr = mem_count = 100; }, SUPER_NONE},
      {"fib with the return stack full", fib_of(data(4)), [] { fill_rstack(RSTACK_SIZE); }, SUPER_NONE},
      {"fib reaching the return stack limit", fib_of(data(5)), [] { fill_rstack(RSTACK_SIZE - 2); },
       SUPER_NONE},
      {"fib with the call records full", fib_of(data(4)), [] { fill_callstack(CALLSTACK_SIZE); }, SUPER_NONE},
      {"fib reaching the call record limit", fib_of(data(5)), [] { fill_callstack(CALLSTACK_SIZE - 2); },
       SUPER_NONE},
      {"fib with the frame stack full", fib_of(data(4)), [] { fill_fstack(FSTACK_SIZE); }, SUPER_NONE},
      {"fib reaching the frame stack limit", fib_of(data(5)), [] { fill_fstack(FSTACK_SIZE - 2); },
       SUPER_NONE},
      {"fib with frames past the end of memory", fib_of(data(4)), [] { frame_ptr = mem_count = MEM_MAX - 3; },
       SUPER_NONE},
      {"fib with the frame pointer below memory", fib_of(data(3)), [] { frame_ptr = mem_count = -4; },
       SUPER_NONE},
      {"fib with the frame pointer a string handle", fib_of(data(3)),
       [] {
         str_cube("s");
         frame_ptr = mem_count = static_cast<int32_t>(STR_HANDLE_BASE);
       },
       SUPER_NONE},
      {"fib with the stack nearly full", fib_of(data(3)), [] { fill_stack(STACK_SIZE - 5); }, SUPER_NONE},
      {"fib with the stack full", fib_of(data(3)), [] { fill_stack(STACK_SIZE); }, SUPER_NONE},
      {"prologue on an empty stack", fib_entered_at(FIB_ENTER + 2, data(0)), [] { sp = 0; }, SUPER_NONE},
      {"prologue with the stack nearly full", fib_entered_at(FIB_ENTER, data(2)),
       [] { fill_stack(STACK_SIZE - 4); }, SUPER_NONE},
      // Jumps into the middle of the function's runs, with no caller to return to.
      {"jump onto the immediate of the test", fib_entered_at(FIB_TEST + 2, data(1)), nullptr, SUPER_NONE},
      {"jump onto the copy of the test", fib_entered_at(FIB_TEST + 4, data(1)), nullptr, SUPER_NONE},
      {"jump onto the store of the test", fib_entered_at(FIB_TEST + 8, data(1)), nullptr, SUPER_NONE},
      {"jump onto the leaf return", fib_entered_at(FIB_LEAF + 1, data(9)), nullptr, SUPER_NONE},
      {"jump onto the second call", fib_entered_at(FIB_CALL2 + 3, data(9)), nullptr, SUPER_NONE},
      {"jump onto the sum's return", fib_entered_at(FIB_SUM + 1, data(9)), nullptr, SUPER_NONE},
      {"sum of a string and a number returned", fib_entered_at(FIB_SUM, data(5)),
       [] { push_values({str_cube("n=")}); }, SUPER_NONE},
      {"sum of floats returned", fib_entered_at(FIB_SUM, float_cube(0.5)),
       [] { push_values({float_cube(1.25)}); }, SUPER_NONE},
      {"sum with one operand returned", fib_entered_at(FIB_SUM, data(5)), [] { sp = 0; }, SUPER_NONE},
      {"sum of large values returned", fib_entered_at(FIB_SUM, data(5000)), [] { push_values({data(-4000)}); },
       SUPER_NONE},
      {"sum returned past the program", fib_entered_at(FIB_SUM, data(5)),
       [] {
         push_values({data(7)});
         rstack[0] = 999;
         rsp = 1;
         fill_fstack(1);
       },
       SUPER_NONE},
      {"sum returned with no frame", fib_entered_at(FIB_SUM, data(5)),
       [] {
         push_values({data(7)});
         fill_rstack(1);
       },
       SUPER_NONE},
      // Shapes beside the function's own.
      {"local against immediates then branch",
       {op(op_num(Op::LOAD_FP)), data(1),        op(op_num(Op::ADD)),     op(op_num(Op::LOAD)), data(3),    op(op_num(Op::GT)),      data(12),
        op(op_num(Op::JMPIF)),   op(op_num(Op::LOAD_FP)), op(op_num(Op::LOAD)),    data(-2),    op(op_num(Op::ADD)), op(op_num(Op::LOAD_FP)), op(op_num(Op::LOAD)),
        data(3),        op(op_num(Op::MUL)),     op(op_num(Op::LOAD_FP)), op(op_num(Op::LOAD)), data(1),    op(op_num(Op::EQ))},
       [] {
         memory[BUMP_BASE] = data(CUBE_INT_MAX - 1);
         memory[BUMP_BASE + 1] = data(3);
       },
       SUPER_LOCAL_IMM_BRANCH},
      {"local steps of a character and a string",
       {op(op_num(Op::LOAD_FP)), op(op_num(Op::LOAD)), data(2), op(op_num(Op::SUB)), op(op_num(Op::LOAD_FP)), data(1), op(op_num(Op::ADD)), op(op_num(Op::LOAD)),
        data(-1), op(op_num(Op::ADD))},
       [] {
         memory[BUMP_BASE] = typed(data(70), VT_CHAR);
         memory[BUMP_BASE + 1] = str_cube("q");
       },
       SUPER_LOCAL_IMM},
      {"local tests of floats compare as doubles",
       {op(op_num(Op::LOAD_FP)), op(op_num(Op::LOAD)), data(0), op(op_num(Op::LT)), data(7), op(op_num(Op::JMPIFN)), data(99), op(op_num(Op::LOAD_FP)), data(1),
        op(op_num(Op::ADD)), op(op_num(Op::LOAD)), data(0), op(op_num(Op::GT)), op(op_num(Op::DUP)), data(1000), op(op_num(Op::STORE)), data(19),
        op(op_num(Op::JMPIF)), data(98), data(9)},
       [] {
         memory[BUMP_BASE] = float_cube(0.5);
         memory[BUMP_BASE + 1] = with_byte(data(-2), HDR_LAYER, LAYER_FLOAT_MARK);
       },
       SUPER_LOCAL_IMM_BRANCH},
      {"local test stored into a global",
       {op(op_num(Op::LOAD_FP)), op(op_num(Op::LOAD)), data(0), op(op_num(Op::NEQ)), op(op_num(Op::DUP)), data(1000), op(op_num(Op::STORE)), data(9),
        op(op_num(Op::JMPIFN)), data(5)},
       [] { memory[BUMP_BASE] = data(-6); },
       SUPER_LOCAL_IMM_STORE_BRANCH},
      {"local sum kept and tested",
       {op(op_num(Op::LOAD_FP)), op(op_num(Op::LOAD)), data(4), op(op_num(Op::ADD)), op(op_num(Op::DUP)), data(1000), op(op_num(Op::STORE)), data(9),
        op(op_num(Op::JMPIF)), data(5)},
       [] { memory[BUMP_BASE] = data(-4); },
       SUPER_LOCAL_IMM_STORE_BRANCH},
      // Cells outside memory are counted once, also when the run then leaves them to the bodies.
      {"local test of a float outside memory",
       {op(op_num(Op::LOAD_FP)), op(op_num(Op::LOAD)), data(2), op(op_num(Op::LT)), op(op_num(Op::DUP)), op(op_num(Op::LOAD_FP)), data(1), op(op_num(Op::ADD)),
        op(op_num(Op::STORE)), data(12), op(op_num(Op::JMPIFN)), data(5)},
       [] {
         *mem_at(-1) = float_cube(0.5);
         frame_ptr = MEM_CELL_LIMIT + 4;
       },
       SUPER_LOCAL_IMM_STORE_BRANCH},
      {"global compare of a float outside memory",
       {data(-7), op(op_num(Op::LOAD)), data(1001), op(op_num(Op::LOAD)), op(op_num(Op::LT)), data(9), op(op_num(Op::JMPIF)), data(1),
        op(op_num(Op::HALT)), data(2)},
       [] { *mem_at(-1) = float_cube(0.5); },
       SUPER_GLOBALS_REL_BRANCH},
      {"global sum of a float outside memory",
       {data(1001), op(op_num(Op::LOAD)), data(-7), op(op_num(Op::LOAD)), op(op_num(Op::ADD)), data(1002), op(op_num(Op::STORE))},
       [] { *mem_at(-1) = float_cube(0.5); },
       SUPER_GLOBALS_OP_STORE},
      // Jumps into the middle of runs: each cell keeps its own step.
      {"jump into the middle of a local load",
       {data(3), op(op_num(Op::JMP)), op(op_num(Op::LOAD_FP)), data(4), op(op_num(Op::ADD)), op(op_num(Op::LOAD))},
       nullptr,
       SUPER_JMP},
      {"jump onto the relation of a global compare",
       {data(7), op(op_num(Op::JMP)), data(1000), op(op_num(Op::LOAD)), data(1001), op(op_num(Op::LOAD)), op(op_num(Op::LT)), data(10),
        op(op_num(Op::JMPIFN)), data(1)},
       [] {
         push_values({data(1), data(2)});
       },
       SUPER_JMP},
  };
  all.insert(all.end(), listed.begin(), listed.end());
  return all;
}

TEST(FusedRuns, LeaveTheStateOfTheCellsRunOneByOne) {
  // Only the first stack overflow of the process is reported: have it here, so that the
  // messages of both runs of a case can be compared.
  fresh_machine(WATCHED, false);
  fill_stack(STACK_SIZE);
  testing::internal::CaptureStderr();
  push(data(1));
  testing::internal::GetCapturedStderr();
  for (const RunCase& c : cases()) {
    SCOPED_TRACE(c.name);
    expect_runs_alike(c, c.first_run != SUPER_NONE);
  }
}

// A one-argument function called from main with its local 0 plus each delta: the prologue
// stores the argument in slot arg, the test compares slot tested with k by rel and keeps the
// truth in slot truth (a global when truth is negative), branching to a return of slot leaf;
// past the branch it returns its argument plus 100.
struct Callee {
  int rel = op_num(Op::LT);
  int64_t k = 2;
  int branch = op_num(Op::JMPIFN);
  int32_t arg = 0, tested = 0, truth = 1, leaf = 0;
  int64_t size = 2;
};
// The last call passes main's slot 1 plus its delta instead.
std::vector<Cube> callee_program(const Callee& c, std::initializer_list<int64_t> deltas) {
  std::vector<Cube> cells;
  const int32_t f = static_cast<int32_t>(6 * deltas.size() + 3);
  for (int64_t d : deltas) {
    add_local(cells, cells.size() + 6 == 6 * deltas.size() ? 1 : 0, op_num(Op::LOAD));
    add_cells(cells, {data(d), op(op_num(Op::ADD)), data(f), op(op_num(Op::CALL))});
  }
  add_cells(cells, {op(op_num(Op::HALT)), data(c.size), op(op_num(Op::FRAME_ENTER))});
  add_local(cells, c.arg, op_num(Op::STORE));
  add_local(cells, c.tested, op_num(Op::LOAD));
  add_cells(cells, {data(c.k), op(c.rel), op(op_num(Op::DUP))});
  if (c.truth >= 0)
    add_local(cells, c.truth, op_num(Op::STORE));
  else
    add_cells(cells, {data(1000), op(op_num(Op::STORE))});
  const size_t target = cells.size();
  add_cells(cells, {data(0), op(c.branch)});
  add_local(cells, c.arg, op_num(Op::LOAD));
  add_cells(cells, {data(100), op(op_num(Op::ADD)), op(op_num(Op::FRAME_LEAVE)), op(op_num(Op::RET))});
  cells[target] = data(static_cast<int64_t>(cells.size()));
  add_local(cells, c.leaf, op_num(Op::LOAD));
  add_cells(cells, {op(op_num(Op::FRAME_LEAVE)), op(op_num(Op::RET))});
  return cells;
}

// A call runs on through the callee's prologue, its test and the return the test branches to:
// every relation and branch around the immediate, then callees of other shapes and calls
// whose operands or records leave that path to the reference loop.
std::vector<RunCase> call_through_cases() {
  const auto main_locals = [](Cube v, Cube last) {
    return [v, last] {
      memory[BUMP_BASE] = v;
      memory[BUMP_BASE + 1] = last;
      mem_count = BUMP_BASE + 3;
    };
  };
  const auto main_local = [&](Cube v) { return main_locals(v, v); };
  const auto plain = main_local(data(2));
  std::vector<RunCase> out;
  static std::deque<std::string> names;  // the cases keep pointers to their names
  for (int rel :
       {op_num(Op::EQ), op_num(Op::NEQ), op_num(Op::GT), op_num(Op::LT), op_num(Op::GTE), op_num(Op::LTE)})
    for (int64_t k : {-1, 3})
      for (int branch : {op_num(Op::JMPIF), op_num(Op::JMPIFN)}) {
        Callee c;
        c.rel = rel;
        c.k = k;
        c.branch = branch;
        names.push_back("relation " + std::to_string(rel) + " against " + std::to_string(k) + " by " +
                        std::to_string(branch));
        out.push_back(
            {names.back().c_str(), callee_program(c, {-5, -1, 0, 1, 2, 4}), plain, SUPER_LOCAL_IMM_CALL});
      }
  const struct {
    const char* name;
    Callee callee;
    std::function<void()> prepare;
  } shapes[] = {
      {"the test reads another slot", {op_num(Op::LT), 2, op_num(Op::JMPIFN), 1, 0, 2, 0, 3}, plain},
      {"the truth kept in a global", {op_num(Op::LT), 2, op_num(Op::JMPIFN), 0, 0, -1, 0, 2}, plain},
      {"the truth kept over the argument", {op_num(Op::GT), 1, op_num(Op::JMPIF), 0, 0, 0, 0, 2}, plain},
      {"the leaf returns the truth", {op_num(Op::LTE), 2, op_num(Op::JMPIF), 2, 2, 1, 1, 3}, plain},
      {"a frame of no cells", {op_num(Op::LT), 2, op_num(Op::JMPIFN), 0, 0, 1, 0, 0}, plain},
      {"an argument too large to be small", {}, main_local(data(5000))},
      {"an argument that grows past small values", {}, main_local(data(3280))},
      {"an argument past sixteen trits", {}, main_local(data(-43046721))},
      {"an argument of a float literal", {}, main_local(with_byte(data(2), HDR_LAYER, LAYER_FLOAT_MARK))},
      {"an argument of a character", {}, main_local(typed(data(2), VT_CHAR))},
      {"an argument of a float", {}, main_local(float_cube(2.5))},
      {"an argument with an odd byte", {}, main_local(odd_low_trit(data(2)))},
      {"an argument with a byte of -2", {}, main_local(negative_low_trit(data(2)))},
      {"a last call of a value too large to be small", {}, main_locals(data(2), data(4000))},
      {"a last call of a float", {}, main_locals(data(0), float_cube(1.0))},
      {"frames below the bump base",
       {},
       [] {
         memory[100] = memory[101] = data(2);
         frame_ptr = 100;
         mem_count = 103;
       }},
      {"the truth cell past the end of memory",
       {op_num(Op::LT), 2, op_num(Op::JMPIFN), 0, 0, 1, 0, 0},
       [] {
         frame_ptr = 8;
         mem_count = MEM_MAX - 1;
         memory[8] = memory[9] = data(2);
       }},
      {"the return stack full after the call", {}, [plain] { plain(), fill_rstack(RSTACK_SIZE - 1); }},
      {"the return stack full", {}, [plain] { plain(), fill_rstack(RSTACK_SIZE); }},
      {"the call records full", {}, [plain] { plain(), fill_callstack(CALLSTACK_SIZE); }},
      {"the frame stack full", {}, [plain] { plain(), fill_fstack(FSTACK_SIZE); }},
      {"the stack one short of the headroom", {}, [plain] { plain(), fill_stack(STACK_SIZE - 6); }},
      {"the stack at the headroom", {}, [plain] { plain(), fill_stack(STACK_SIZE - 5); }},
  };
  for (const auto& x : shapes)
    out.push_back({x.name, callee_program(x.callee, {-1, 0, 3}), x.prepare, SUPER_LOCAL_IMM_CALL});
  out.push_back({"a call past the program",
                 {op(op_num(Op::LOAD_FP)), op(op_num(Op::LOAD)), data(1), op(op_num(Op::SUB)), data(99),
                  op(op_num(Op::CALL))},
                 plain,
                 SUPER_LOCAL_IMM_CALL});
  return out;
}

TEST(FusedRuns, CallsThroughTheCalleesTestLeaveTheStateOfTheCellsRunOneByOne) {
  for (const RunCase& c : call_through_cases()) {
    SCOPED_TRACE(c.name);
    expect_runs_alike(c, true);
  }
}

// A recursion over two bounds as the compiler lays out a quicksort: f(lo, hi, extra...) stores
// its arguments (lo in slot 0, hi in slot 1, the extras from slot 6 on), tests two locals or a
// local against an immediate, keeping the truth in slot 2, and branches past the leaf to its
// body: j = hi - 1 into slot 4, i = lo + 1 into slot 5, then f(lo, j) and f(i, hi) (or
// f(i, j)), each result dropped, and the constant 0 returned. Main calls f with its own slots 0 and 1.
struct TwoBounds {
  int rel = op_num(Op::GTE);
  int32_t first = 0, second = 1;  // the tested slots; second < 0 tests first against k
  int64_t k = 0;
  int branch = op_num(Op::JMPIFN);  // taken: to the body
  Cube leaf = data(7);              // the leaf's constant, or
  int32_t leaf_slot = -1;           // the slot it returns
  int64_t size = 8;
  int extras = 0;         // arguments past the bounds, passed on unchanged
  int32_t second_hi = 1;  // the slot of the second call's upper bound: hi, or j
};
std::vector<Cube> two_bounds_program(const TwoBounds& t, const std::vector<Cube>& main_tail = {}) {
  const auto call_f = [&](std::vector<Cube>& cells, int32_t lo, int32_t hi, int32_t f) {
    add_local(cells, lo, op_num(Op::LOAD));
    add_local(cells, hi, op_num(Op::LOAD));
    for (int x = 0; x < t.extras; ++x) add_local(cells, 6 + x, op_num(Op::LOAD));
    add_cells(cells, {data(f), op(op_num(Op::CALL))});
  };
  std::vector<Cube> cells;
  call_f(cells, 0, 1, 0);
  const size_t main_call = cells.size() - 2;
  cells.insert(cells.end(), main_tail.begin(), main_tail.end());
  cells.push_back(op(op_num(Op::HALT)));
  const int32_t f = static_cast<int32_t>(cells.size());
  cells[main_call] = data(f);
  add_cells(cells, {data(t.size), op(op_num(Op::FRAME_ENTER))});
  for (int x = t.extras - 1; x >= 0; --x) add_local(cells, 6 + x, op_num(Op::STORE));
  add_local(cells, 1, op_num(Op::STORE));
  add_local(cells, 0, op_num(Op::STORE));
  add_local(cells, t.first, op_num(Op::LOAD));
  if (t.second >= 0)
    add_local(cells, t.second, op_num(Op::LOAD));
  else
    cells.push_back(data(t.k));
  add_cells(cells, {op(t.rel), op(op_num(Op::DUP))});
  add_local(cells, 2, op_num(Op::STORE));
  const size_t body = cells.size();
  add_cells(cells, {data(0), op(t.branch)});
  if (t.leaf_slot >= 0)
    add_local(cells, t.leaf_slot, op_num(Op::LOAD));
  else
    cells.push_back(t.leaf);
  add_cells(cells, {op(op_num(Op::FRAME_LEAVE)), op(op_num(Op::RET))});
  cells[body] = data(static_cast<int64_t>(cells.size()));
  for (const auto& [slot, d, to] : {std::tuple{1, -1, 4}, std::tuple{0, 1, 5}}) {
    add_local(cells, slot, op_num(Op::LOAD));
    add_cells(cells, {data(d), op(op_num(Op::ADD))});
    add_local(cells, to, op_num(Op::STORE));
  }
  for (const auto& [lo, hi] : {std::pair{0, 4}, std::pair{5, t.second_hi}}) {
    call_f(cells, lo, hi, f);
    cells.push_back(op(3));  // POP
  }
  add_cells(cells, {data(0), op(op_num(Op::FRAME_LEAVE)), op(op_num(Op::RET))});
  return cells;
}

// Main's frame at the bump base: lo, hi and the extras in its slots 0, 1 and 6 on.
std::function<void()> bounds(Cube lo, Cube hi, std::vector<Cube> extras = {}) {
  return [lo, hi, extras] {
    memory[BUMP_BASE] = lo;
    memory[BUMP_BASE + 1] = hi;
    for (size_t x = 0; x < extras.size(); ++x) memory[BUMP_BASE + 6 + x] = extras[x];
    mem_count = BUMP_BASE + 8;
  };
}

// Whether the recursion over the bounds ends only where they meet: it must not start crossed.
bool ends_at_equal(int rel) { return rel == op_num(Op::EQ) || rel == op_num(Op::NEQ); }

// Calls of locals run on through the callee's prologue, its test of two locals and the
// returns and POPs around them: every relation and branch over bounds of each order, leaf
// returns of constants of any kind and of locals, more arguments, then operands, frames and
// records that leave the calls to the reference loop.
std::vector<RunCase> locals_call_cases() {
  static std::deque<std::string> names;
  std::vector<RunCase> out;
  const auto add = [&](std::string name, const TwoBounds& t, std::function<void()> prepare) {
    names.push_back(std::move(name));
    // Main's first load starts the call unless it passes more arguments than one run takes.
    const uint8_t first = t.extras > 2 ? SUPER_LOCAL_LOAD : SUPER_LOCALS_CALL;
    out.push_back({names.back().c_str(), two_bounds_program(t), std::move(prepare), first});
  };
  // Tests that end the recursion once the bounds meet or cross, by each relation and branch.
  const struct {
    int rel, first, second, branch;
  } tests[] = {{op_num(Op::GTE), 0, 1, op_num(Op::JMPIFN)}, {op_num(Op::GT), 0, 1, op_num(Op::JMPIFN)},
               {op_num(Op::EQ), 0, 1, op_num(Op::JMPIFN)},  {op_num(Op::LTE), 1, 0, op_num(Op::JMPIFN)},
               {op_num(Op::LT), 1, 0, op_num(Op::JMPIFN)},  {op_num(Op::LT), 0, 1, op_num(Op::JMPIF)},
               {op_num(Op::NEQ), 0, 1, op_num(Op::JMPIF)},  {op_num(Op::GT), 1, 0, op_num(Op::JMPIF)},
               {op_num(Op::LTE), 0, 1, op_num(Op::JMPIF)}};
  for (const auto& x : tests)
    for (const auto& [lo, hi] : {std::pair{0, 4}, std::pair{-2, 1}, std::pair{3, 3}, std::pair{5, 2}}) {
      if (lo > hi && ends_at_equal(x.rel)) continue;
      TwoBounds t;
      t.rel = x.rel, t.first = x.first, t.second = x.second, t.branch = x.branch;
      add("relation " + std::to_string(x.rel) + " of slots " + std::to_string(x.first) + ", " +
              std::to_string(x.second) + " by " + std::to_string(x.branch) + " over " + std::to_string(lo) +
              ".." + std::to_string(hi),
          t, bounds(data(lo), data(hi)));
    }
  const auto plain = bounds(data(0), data(4));
  const struct {
    const char* name;
    TwoBounds t;
    std::function<void()> prepare;
  } shapes[] = {
      {"bounds of thousands", {}, bounds(data(90000), data(90004))},
      {"bounds of characters", {}, bounds(typed(data(1), VT_CHAR), typed(data(4), VT_CHAR))},
      {"bounds of cell references", {}, bounds(typed(data(0), VT_CELL), data(3))},
      {"the largest integers as bounds", {}, bounds(data(CUBE_INT_MAX - 3), data(CUBE_INT_MAX))},
      {"a leaf returning a float", {.leaf = float_cube(0.5)}, plain},
      {"a leaf returning a string", {.leaf = str_cube("leaf")}, plain},
      {"a leaf returning a cube with an odd byte", {.leaf = odd_trit(data(3))}, plain},
      {"a leaf returning its lower bound", {.leaf_slot = 0}, plain},
      {"a leaf returning its truth", {.leaf_slot = 2}, plain},
      {"a leaf returning a cell past the frame", {.leaf_slot = 9}, plain},
      {"the test against an immediate", {.rel = op_num(Op::LT), .second = -1, .k = 1, .second_hi = 4}, plain},
      {"the test reads a slot no argument takes", {.rel = op_num(Op::GT), .first = 3, .second_hi = 4}, plain},
      {"the truth kept in a frame of no cells", {.size = 0}, plain},
      {"a third argument of a float", {.extras = 1}, bounds(data(0), data(3), {float_cube(2.5)})},
      {"a third and fourth argument of strings",
       {.extras = 2},
       bounds(data(0), data(3), {str_cube("x"), str_cube("y")})},
      {"a third argument tested",
       {.first = 6, .extras = 1, .second_hi = 4},
       bounds(data(0), data(3), {data(1)})},
      // The reference loop.
      {"five arguments, more than one run passes",
       {.extras = 3},
       bounds(data(0), data(2), {data(1), data(2), data(3)})},
      {"a bound of a float", {}, bounds(float_cube(0.5), data(3))},
      {"a bound of a float literal", {}, bounds(with_byte(data(1), HDR_LAYER, LAYER_FLOAT_MARK), data(3))},
      {"bounds of strings", {}, bounds(str_cube("a"), str_cube("c"))},
      {"a bound of a string and one of a number", {}, bounds(str_cube("a"), data(3))},
      {"a bound with an odd byte", {}, bounds(odd_low_trit(data(0)), data(3))},
      {"an upper bound with an odd byte", {}, bounds(data(0), odd_low_trit(data(1)))},
      {"a bound with a byte of -2", {}, bounds(negative_low_trit(data(0)), data(3))},
      {"frames below the bump base",
       {},
       [] {
         memory[100] = data(0);
         memory[101] = data(3);
         frame_ptr = 100;
         mem_count = 108;
       }},
      {"frames past the end of memory",
       {},
       [] {
         memory[8] = data(0);
         memory[9] = data(1);
         frame_ptr = 8;
         mem_count = MEM_MAX - 12;
       }},
      {"the truth cell past the end of memory",
       {.size = 1},
       [] {
         memory[8] = memory[9] = data(0);
         frame_ptr = 8;
         mem_count = MEM_MAX - 2;
       }},
      {"the caller's frame past the end of memory", {}, [] { frame_ptr = MEM_CELL_LIMIT + 4; }},
      {"the return stack full after the calls", {}, [plain] { plain(), fill_rstack(RSTACK_SIZE - 2); }},
      {"the return stack full", {}, [plain] { plain(), fill_rstack(RSTACK_SIZE); }},
      {"the call records full after a call", {}, [plain] { plain(), fill_callstack(CALLSTACK_SIZE - 1); }},
      {"the frame stack full after a call", {}, [plain] { plain(), fill_fstack(FSTACK_SIZE - 1); }},
      {"the stack one short of the headroom", {}, [plain] { plain(), fill_stack(STACK_SIZE - 7); }},
      {"the stack at the headroom", {}, [plain] { plain(), fill_stack(STACK_SIZE - 6); }},
      {"the stack full", {}, [plain] { plain(), fill_stack(STACK_SIZE); }},
  };
  for (const auto& x : shapes) add(x.name, x.t, x.prepare);
  out.push_back({"a call's result dropped twice", two_bounds_program({}, {op(3), op(3)}),
                 bounds(data(3), data(3)), SUPER_LOCALS_CALL});
  out.push_back({"a bound past sixteen trits", two_bounds_program({}), bounds(data(43046721), data(3)),
                 SUPER_LOCALS_CALL});
  // The function entered at its body's first call, with no caller to return to.
  std::vector<Cube> entered = two_bounds_program({});
  entered[0] = data(9 + 43);
  entered[1] = op(op_num(Op::JMP));
  out.push_back({"calls of locals from a function entered with no caller", entered,
                 [] {
                   bounds(data(0), data(5))();
                   memory[BUMP_BASE + 4] = data(4);
                   memory[BUMP_BASE + 5] = data(1);
                 },
                 SUPER_JMP});
  // Random bounds and frame sizes over the tests above.
  std::mt19937 rng(5417);
  for (int n = 0; n < 40; ++n) {
    const auto& x = tests[rng() % std::size(tests)];
    TwoBounds t;
    t.rel = x.rel, t.first = x.first, t.second = x.second, t.branch = x.branch;
    t.size = 6 + static_cast<int64_t>(rng() % 4);
    const int lo = static_cast<int>(rng() % 9) - 4;
    const int hi = lo + static_cast<int>(rng() % 6) - (ends_at_equal(x.rel) ? 0 : 1);
    add("random " + std::to_string(n), t, bounds(data(lo), data(hi)));
  }
  return out;
}

TEST(FusedRuns, CallsOfLocalsLeaveTheStateOfTheCellsRunOneByOne) {
  for (const RunCase& c : locals_call_cases()) {
    SCOPED_TRACE(c.name);
    expect_runs_alike(c, true);
  }
}

// Call runs as machine code are the default: the same cases by the loop's own steps.
TEST(FusedRuns, CallsWithoutMachineCodeLeaveTheStateOfTheCellsRunOneByOne) {
  call_code_native = false;
  std::vector<RunCase> all = call_through_cases(), listed = cases(), locals = locals_call_cases();
  all.insert(all.end(), listed.begin(), listed.end());
  all.insert(all.end(), locals.begin(), locals.end());
  for (const RunCase& c : all) {
    SCOPED_TRACE(c.name);
    expect_runs_alike(c, false);
  }
  call_code_native = true;
}

TEST(FusedRuns, RecogniseTheShapesOfATwoBoundRecursion) {
  fresh_machine(WATCHED, false);
  load_cells(two_bounds_program({}));
  const int32_t f = 9;  // main: two loads, the call, HALT
  const struct {
    int32_t cell;
    uint8_t run;
    int32_t span;
    uint8_t through;
  } expected[] = {
      {0, SUPER_LOCALS_CALL, 8, 1},
      {2, SUPER_LOCALS_CALL, 6, 0},
      {f, SUPER_ENTER_STORE, 6, 0},
      {f + 6, SUPER_LOCAL_STORE, 2, 0},
      {f + 8, SUPER_LOCALS_REL_STORE_BRANCH, 14, 0},
      {f + 22, SUPER_IMM_LEAVE_RET, 3, 0},
      {f + 43, SUPER_LOCALS_CALL, 8, 1},
      {f + 52, SUPER_LOCALS_CALL, 10, 1},
      {f + 63, SUPER_IMM_LEAVE_RET, 3, 0},
  };
  for (const auto& x : expected) {
    EXPECT_EQ(precomp[x.cell].super, x.run) << "cell " << x.cell;
    EXPECT_EQ(precomp[x.cell].span, x.span) << "cell " << x.cell;
    EXPECT_EQ(precomp[x.cell].call_through, x.through) << "cell " << x.cell;
  }
}

// A recursion of args arguments, f(n, a...) = n == 0 ? the sum of its arguments : f(n - 1, ...)
// plus tail, each later argument computed as a local plus its position, or (products) a
// product of two locals. Main passes the values given, the first value's argument itself a
// call of f when nested; the callee's frame keeps the truth of its test past the arguments.
struct Computed {
  int32_t args = 3;
  bool products = false;
  bool nested = false;
  int64_t tail = 0;          // 0: the call's result returned as it is
  bool versus = false;       // the test n <= a of two arguments instead of n == 0
  bool first_local = false;  // main passes its local 0 first instead of values[0]
  // The global at this address (-1: none) is added to the recursive call's last argument in
  // place of its position, or (global_alone) is that argument; with store_global each call
  // first stores its counter there, so the global changes between the calls.
  int64_t global = -1;
  bool global_alone = false;
  bool store_global = false;
  // Main drops its call's result and calls again, the global in place of values[0].
  bool again_global = false;
};
// The cell where the recursive call's arguments start goes into *recursion when given, that
// of main's second call into *again.
std::vector<Cube> computed_program(const Computed& c, const std::vector<Cube>& values,
                                   size_t* recursion = nullptr, size_t* again = nullptr) {
  std::vector<Cube> cells;
  int64_t f = 0;  // patched below
  std::vector<size_t> calls;
  const auto call_f = [&] {
    calls.push_back(cells.size());
    add_cells(cells, {data(0), op(op_num(Op::CALL))});
  };
  if (c.nested) {
    for (const Cube& v : values) cells.push_back(v);
    call_f();
    for (size_t q = 1; q < values.size(); ++q) cells.push_back(values[q]);
  } else {
    if (c.first_local) add_local(cells, 0, op_num(Op::LOAD));
    for (size_t q = c.first_local ? 1 : 0; q < values.size(); ++q) cells.push_back(values[q]);
  }
  call_f();
  if (c.again_global) {
    cells.push_back(op(op_num(Op::POP)));
    if (again) *again = cells.size();
    add_cells(cells, {data(c.global), op(op_num(Op::LOAD))});
    for (size_t q = 1; q < values.size(); ++q) cells.push_back(values[q]);
    call_f();
  }
  cells.push_back(op(op_num(Op::HALT)));
  f = static_cast<int64_t>(cells.size());
  add_cells(cells, {data(c.args + 1), op(op_num(Op::FRAME_ENTER))});
  for (int32_t s = c.args - 1; s >= 0; --s) add_local(cells, s, op_num(Op::STORE));
  add_local(cells, 0, op_num(Op::LOAD));
  if (c.versus)
    add_local(cells, 1, op_num(Op::LOAD));
  else
    cells.push_back(data(0));
  add_cells(cells, {op(op_num(c.versus ? Op::LTE : Op::EQ)), op(op_num(Op::DUP))});
  add_local(cells, c.args, op_num(Op::STORE));
  const size_t to_leaf = cells.size();
  add_cells(cells, {data(0), op(op_num(Op::JMPIF))});
  if (c.store_global) {
    add_local(cells, 0, op_num(Op::LOAD));
    add_cells(cells, {data(c.global), op(op_num(Op::STORE))});
  }
  if (recursion) *recursion = cells.size();
  add_local(cells, 0, op_num(Op::LOAD));
  add_cells(cells, {data(1), op(op_num(Op::SUB))});
  for (int32_t q = 1; q < c.args; ++q) {
    if (c.global >= 0 && q == c.args - 1) {
      if (!c.global_alone) add_local(cells, q, op_num(Op::LOAD));
      add_cells(cells, {data(c.global), op(op_num(Op::LOAD))});
      if (!c.global_alone) cells.push_back(op(op_num(Op::ADD)));
      continue;
    }
    add_local(cells, q, op_num(Op::LOAD));
    if (c.products) {
      add_local(cells, (q + 1) % c.args, op_num(Op::LOAD));
      cells.push_back(op(op_num(Op::MUL)));
    } else {
      add_cells(cells, {data(q), op(op_num(Op::ADD))});
    }
  }
  call_f();
  if (c.tail != 0) add_cells(cells, {data(c.tail), op(op_num(Op::ADD))});
  add_cells(cells, {op(op_num(Op::FRAME_LEAVE)), op(op_num(Op::RET))});
  cells[to_leaf] = data(static_cast<int64_t>(cells.size()));
  for (int32_t q = 0; q < c.args; ++q) {
    add_local(cells, q, op_num(Op::LOAD));
    if (q > 0) cells.push_back(op(op_num(Op::ADD)));
  }
  add_cells(cells, {op(op_num(Op::FRAME_LEAVE)), op(op_num(Op::RET))});
  for (size_t at : calls) cells[at] = data(f);
  return cells;
}

// The first n of the values as data cells.
std::vector<Cube> ints_of(std::initializer_list<int64_t> vs, int32_t n) {
  std::vector<Cube> out;
  for (int64_t v : vs)
    if (static_cast<int32_t>(out.size()) < n) out.push_back(data(v));
  return out;
}

// Calls of one to eight computed arguments, calls as arguments, deep recursions and returns
// of computed values run on through their callee; arguments that are no small integers, and
// records without room, leave their cells to the reference loop.
TEST(FusedRuns, CallsOfComputedArgumentsLeaveTheStateOfTheCellsRunOneByOne) {
  const auto ints = [](std::initializer_list<int64_t> vs) {
    std::vector<Cube> out;
    for (int64_t v : vs) out.push_back(data(v));
    return out;
  };
  const auto main_local = [](Cube v) {
    return [v] {
      memory[BUMP_BASE] = v;
      mem_count = BUMP_BASE + 3;
    };
  };
  Computed local_first{2};
  local_first.first_local = true;
  const struct {
    const char* name;
    Computed shape;
    std::vector<Cube> values;
    std::function<void()> prepare;
  } table[] = {
      {"one argument", {1}, ints({6}), nullptr},
      {"two arguments", {2}, ints({5, -3}), nullptr},
      {"three arguments, a tail added", {3, false, false, 4}, ints({7, 1, 2}), nullptr},
      {"four arguments", {4}, ints({9, 0, -1, 8}), nullptr},
      {"eight arguments", {8}, ints({6, 1, 2, 3, 4, 5, 6, 7}), nullptr},
      {"products of locals", {3, true}, ints({4, 2, 3}), nullptr},
      {"products that grow past small values", {3, true}, ints({9, 5, 7}), nullptr},
      {"a call as the first argument", {3, false, true}, ints({3, 10, 20}), nullptr},
      {"a nested call of products", {2, true, true, 1}, ints({2, 3}), nullptr},
      {"a deep recursion", {2}, ints({3000, 1}), nullptr},
      {"a test of two arguments", {3, false, false, 0, true}, ints({20, 2, 5}), nullptr},
      {"a test of two arguments, a call among them", {2, false, true, 2, true}, ints({9, -4}), nullptr},
      {"a test of a float argument", {2, false, false, 0, true}, {data(6), float_cube(1.5)}, nullptr},
      {"a test of a character", {2, false, false, 0, true}, {data(6), typed(data(1), VT_CHAR)}, nullptr},
      {"a depth past the return stack", {2}, ints({RSTACK_SIZE + 10, 1}), nullptr},
      {"a large argument", {2}, ints({4, 4000}), nullptr},
      {"a counter too large to be small", {2}, ints({5000, 0}), nullptr},
      {"a float argument", {3}, {data(3), float_cube(1.5), data(2)}, nullptr},
      {"a string argument", {2}, {data(2), str_cube("가")}, nullptr},
      {"a character argument", {2}, {data(3), typed(data(65), VT_CHAR)}, nullptr},
      {"an argument with an odd byte", {2}, {data(3), odd_low_trit(data(2))}, nullptr},
      // Relations order by the value trits alone: the header changes no test.
      {"a tested argument of another layer",
       local_first,
       {data(0), data(1)},
       main_local(with_byte(data(0), HDR_LAYER, 1))},
      {"a tested argument of another kind",
       local_first,
       {data(0), data(1)},
       main_local(with_byte(data(0), HDR_KIND, 0))},
      {"a tested argument of a float mark",
       local_first,
       {data(0), data(1)},
       main_local(with_byte(data(0), HDR_LAYER, LAYER_FLOAT_MARK))},
      {"the stack near its end", {3}, ints({3, 1, 2}), [] { fill_stack(STACK_SIZE - 12); }},
      {"the return stack nearly full", {2}, ints({6, 1}), [] { fill_rstack(RSTACK_SIZE - 3); }},
      {"the frame stack nearly full", {2}, ints({6, 1}), [] { fill_fstack(FSTACK_SIZE - 3); }},
      {"frames near the end of memory", {3}, ints({4, 1, 2}), [] { mem_count = MEM_MAX - 9; }},
  };
  for (bool native : {true, false}) {
    call_code_native = native;
    for (const auto& x : table) {
      SCOPED_TRACE(x.name);
      expect_runs_alike({x.name, computed_program(x.shape, x.values), x.prepare, SUPER_NONE}, false);
    }
  }
  call_code_native = true;
}

// Arguments that read a global: the call runs on through while the global holds a small
// integer, and leaves its cells to the reference loop when it holds another value or lies
// past memory.
TEST(FusedRuns, CallsOfArgumentsReadingAGlobalLeaveTheStateOfTheCellsRunOneByOne) {
  constexpr int64_t G = 7;
  const auto global_holds = [](Cube v) { return [v] { memory[G] = v; }; };
  const auto shape = [](int32_t args, int64_t global, bool alone, bool store, bool again = false) {
    Computed c{args};
    c.global = global;
    c.global_alone = alone;
    c.store_global = store;
    c.again_global = again;
    return c;
  };
  const struct {
    const char* name;
    Computed shape;
    std::function<void()> prepare;
    bool through;  // the recursive call is planned
  } table[] = {
      {"a global added to an argument", shape(3, G, false, false), global_holds(data(5)), true},
      {"a global passed as it is", shape(2, G, true, false), global_holds(data(-4)), true},
      {"a global of eight arguments", shape(8, G, false, false), global_holds(data(2)), true},
      {"a global changed between the calls", shape(3, G, false, true), global_holds(data(1)), true},
      {"a global passed as it is, changed between the calls", shape(2, G, true, true), nullptr, true},
      {"a global too large to be small", shape(2, G, false, false), global_holds(data(90000)), true},
      {"a global holding a float", shape(3, G, false, false), global_holds(float_cube(2.5)), true},
      {"a global float passed as it is", shape(2, G, true, false), global_holds(float_cube(-1.5)), true},
      {"a global holding a string", shape(2, G, false, false), global_holds(str_cube("나")), true},
      {"a global string passed as it is", shape(3, G, true, false), global_holds(str_cube("다")), true},
      {"a global holding a character", shape(2, G, false, false), global_holds(typed(data(66), VT_CHAR)),
       true},
      {"a global past memory", shape(2, MEM_MAX + 3, false, false), nullptr, true},
      {"a global at a negative address", shape(2, -5, true, false), nullptr, true},
      {"a global as the first argument after a return", shape(3, G, false, false, true),
       global_holds(data(4)), true},
      {"a global first, too large to be small", shape(2, G, true, false, true), global_holds(data(90000)),
       true},
      {"a global first, past memory", shape(2, MEM_MAX + 3, false, false, true), nullptr, true},
  };
  for (bool native : {true, false}) {
    call_code_native = native;
    for (const auto& x : table) {
      SCOPED_TRACE(x.name);
      size_t recursion = 0, again = 0;
      const RunCase c{
          x.name,
          computed_program(x.shape, ints_of({6, 1, 2, 3, 4, 5, 6, 7}, x.shape.args), &recursion, &again),
          x.prepare, SUPER_NONE};
      expect_runs_alike(c, false);
      fresh_machine(WATCHED, false);
      load_cells(c.cells);
      EXPECT_EQ(precomp[recursion].call_through, x.through ? 1 : 0);
      if (x.shape.again_global) {
        EXPECT_EQ(precomp[again].call_through, x.through ? 1 : 0);
      }
    }
  }
  call_code_native = true;
}

// What the recursions below share: main calls f(n, 1, 3), then stops; f (its first cell) opens
// a frame of `frame` cells, stores n, a and b in slots 0..2, keeps n == 0 in slot 3 and returns
// that truth when it holds.
std::vector<Cube> recursion_opening(int64_t n, int64_t frame, int64_t& f) {
  std::vector<Cube> cells = {data(n), data(1), data(3), data(0), op(Op::CALL), op(Op::HALT)};
  f = static_cast<int64_t>(cells.size());
  cells[3] = data(f);
  add_cells(cells, {data(frame), op(Op::FRAME_ENTER)});
  for (int32_t slot : {2, 1, 0}) add_local(cells, slot, op_num(Op::STORE));
  add_local(cells, 0, op_num(Op::LOAD));
  add_cells(cells, {data(0), op(Op::EQ), op(Op::DUP)});
  add_local(cells, 3, op_num(Op::STORE));
  const size_t to_body = cells.size();
  add_cells(cells, {data(0), op(Op::JMPIFN), data(0), op(Op::FRAME_LEAVE), op(Op::RET)});
  cells[to_body] = data(static_cast<int64_t>(cells.size()));
  return cells;
}

// f(n - 1, b, a) from f's locals, its result dropped.
void call_again(std::vector<Cube>& cells, int64_t f) {
  add_local(cells, 0, op_num(Op::LOAD));
  add_cells(cells, {data(1), op(Op::SUB)});
  add_local(cells, 2, op_num(Op::LOAD));
  add_local(cells, 1, op_num(Op::LOAD));
  add_cells(cells, {data(f), op(Op::CALL), op(Op::POP)});
}

// Main calls f(n, 1, 3), then stops. f(n, a, b) = n == 0 ? 0 : f(n - 1, b, a) twice, the calls
// with the statements g0 = g0 + 1, g1 = (g1 * 7 + a * 3 + b + n) % 1000003 and, if g1 < 0,
// g1 = g1 + 1000003 between them, as the compiler lays out a recursion that keeps global sums;
// then it returns g0 * 2 + n from the local that kept the test's truth. The count may take
// another operator and step: g0 = g0 count_op count_k.
std::vector<Cube> statements_between_calls(int64_t n, Op count_op = Op::ADD, Cube count_k = data(1)) {
  int64_t f = 0;
  std::vector<Cube> cells = recursion_opening(n, 4, f);
  const auto call = [&] { call_again(cells, f); };
  call();
  add_cells(cells, {data(1000), op(Op::LOAD), count_k, op(count_op), data(1000), op(Op::STORE)});
  add_cells(cells, {data(1001), op(Op::LOAD), data(7), op(Op::MUL)});
  add_local(cells, 1, op_num(Op::LOAD));
  add_cells(cells, {data(1), op(Op::TSHL), op(Op::ADD)});
  add_local(cells, 2, op_num(Op::LOAD));
  cells.push_back(op(Op::ADD));
  add_local(cells, 0, op_num(Op::LOAD));
  add_cells(cells, {op(Op::ADD), data(1000003), op(Op::MOD), data(1001), op(Op::STORE)});
  add_cells(cells, {data(1001), op(Op::LOAD), data(0), op(Op::LT), op(Op::DUP)});
  add_local(cells, 3, op_num(Op::STORE));
  const size_t to_call = cells.size();
  add_cells(cells, {data(0), op(Op::JMPIFN), data(1001), op(Op::LOAD), data(1000003), op(Op::ADD), data(1001),
                    op(Op::STORE)});
  cells[to_call] = data(static_cast<int64_t>(cells.size()));
  call();
  // The local that kept the test's truth takes g0 * 2 + n, and is returned.
  add_cells(cells, {data(1000), op(Op::LOAD), data(2), op(Op::MUL)});
  add_local(cells, 0, op_num(Op::LOAD));
  cells.push_back(op(Op::ADD));
  add_local(cells, 3, op_num(Op::STORE));
  add_local(cells, 3, op_num(Op::LOAD));
  add_cells(cells, {op(Op::FRAME_LEAVE), op(Op::RET)});
  return cells;
}

// Main calls p(0, 0, w, h). p(x, y, w, h) = x == w || y == h ? 1 : p(x + 1, y, w, h) + p(x, y + 1, w, h):
// a callee that opens with a compound test.
std::vector<Cube> compound_test_recursion(int64_t w, int64_t h) {
  std::vector<Cube> cells = {data(0), data(0), data(w), data(h), data(0), op(Op::CALL), op(Op::HALT)};
  const int64_t f = static_cast<int64_t>(cells.size());
  cells[4] = data(f);
  add_cells(cells, {data(5), op(Op::FRAME_ENTER)});
  for (int32_t slot : {3, 2, 1, 0}) add_local(cells, slot, op_num(Op::STORE));
  for (int32_t slot : {0, 2, 1, 3}) {
    add_local(cells, slot, op_num(Op::LOAD));
    if (slot >= 2) cells.push_back(op(Op::EQ));
  }
  add_cells(cells, {op(Op::OR), op(Op::DUP)});
  add_local(cells, 4, op_num(Op::STORE));
  const size_t to_body = cells.size();
  add_cells(cells, {data(0), op(Op::JMPIFN), data(1), op(Op::FRAME_LEAVE), op(Op::RET)});
  cells[to_body] = data(static_cast<int64_t>(cells.size()));
  for (int32_t step : {0, 1}) {
    for (int32_t slot = 0; slot < 4; ++slot) {
      add_local(cells, slot, op_num(Op::LOAD));
      if (slot == step) add_cells(cells, {data(1), op(Op::ADD)});
    }
    add_cells(cells, {data(f), op(Op::CALL)});
  }
  add_cells(cells, {op(Op::ADD), op(Op::FRAME_LEAVE), op(Op::RET)});
  return cells;
}

// Both recursions, their statements over operands of every kind and their frames and records
// near their limits, with machine code and without.
TEST(FusedRuns, CallsThroughStatementsLeaveTheStateOfTheCellsRunOneByOne) {
  const RunCase table[] = {
      {"statements between calls", statements_between_calls(6), globals_of(data(0), data(0)), SUPER_NONE},
      {"statements between calls whose sums go negative", statements_between_calls(5),
       globals_of(data(0), data(-900000)), SUPER_NONE},
      {"statements between calls over a float", statements_between_calls(4),
       globals_of(data(0), float_cube(2.5)), SUPER_NONE},
      {"statements between calls over a character", statements_between_calls(4),
       globals_of(typed(data(1), VT_CHAR), data(5)), SUPER_NONE},
      {"statements between calls over a string", statements_between_calls(3),
       globals_of(data(0), str_cube("s")), SUPER_NONE},
      // Operands and results past sixteen trits, and cubes that are no plain integer of them.
      {"statements between calls over sums past sixteen trits", statements_between_calls(5),
       globals_of(data(30000000), data(-90000000)), SUPER_NONE},
      {"statements between calls whose product overflows", statements_between_calls(4),
       globals_of(data(0), data(30000000000)), SUPER_NONE},
      {"statements between calls over a number of another kind", statements_between_calls(4),
       globals_of(kind(data(3), KIND_CHAIN), kind(data(5), KIND_U)), SUPER_NONE},
      {"statements between calls over a cube outside the trits", statements_between_calls(4),
       globals_of(odd_low_trit(data(3)), data(5)), SUPER_NONE},
      {"statements between calls over a global cube outside the trits", statements_between_calls(4),
       globals_of(data(3), negative_low_trit(data(5))), SUPER_NONE},
      {"statements between calls counting a string", statements_between_calls(3),
       globals_of(str_cube("n"), data(0)), SUPER_NONE},
      // The count by each shape of immediate: the trit step down, a plain one, a cell past the
      // plain range, a product that overflows after a few calls, a character.
      {"statements between calls counting down", statements_between_calls(5, Op::SUB, data(1)),
       globals_of(data(4), data(0)), SUPER_NONE},
      {"statements between calls counting by a plain step", statements_between_calls(5, Op::ADD, data(7)),
       globals_of(data(0), data(0)), SUPER_NONE},
      {"statements between calls counting by a large step",
       statements_between_calls(5, Op::SUB, data(2000000)), globals_of(data(0), data(0)), SUPER_NONE},
      {"statements between calls multiplying until the product overflows",
       statements_between_calls(6, Op::MUL, data(-3)), globals_of(data(1), data(0)), SUPER_NONE},
      {"statements between calls multiplying by a large step until the product overflows",
       statements_between_calls(5, Op::MUL, data(5000000)), globals_of(data(1), data(0)), SUPER_NONE},
      {"statements between calls counting by a character",
       statements_between_calls(4, Op::ADD, typed(data(2), VT_CHAR)), globals_of(data(0), data(0)),
       SUPER_NONE},
      {"statements between calls counting by a float", statements_between_calls(3, Op::ADD, float_cube(0.5)),
       globals_of(data(0), data(0)), SUPER_NONE},
      {"statements between calls with the stack nearly full", statements_between_calls(4),
       [] { fill_stack(STACK_SIZE - 8); }, SUPER_NONE},
      {"statements between calls reaching the frame stack limit", statements_between_calls(3),
       [] { fill_fstack(FSTACK_SIZE - 4); }, SUPER_NONE},
      {"a compound test", compound_test_recursion(4, 5), nullptr, SUPER_NONE},
      {"a compound test reaching the return stack limit", compound_test_recursion(3, 3),
       [] { fill_rstack(RSTACK_SIZE - 6); }, SUPER_NONE},
  };
  expect_calls_alike(table);
  // Main's call of the callee that opens with its compound test runs on through it.
  fresh_machine(WATCHED, false);
  load_cells(compound_test_recursion(4, 5));
  EXPECT_EQ(precomp[4].super, SUPER_CALL);
  EXPECT_EQ(precomp[4].call_through, 1);
}

// A loop of main that calls a function of no arguments for as long as g1 (1001) stays
// positive, drops its result, counts g0 (1000) by count_op count_k and g1 down by one. The
// function, whose body the call runs do not take (g2, 1002, counted by a plain store), returns
// ret: an immediate, or with local set its slot 0 that the body stored ret into.
std::vector<Cube> counted_calls(Cube ret, bool local, Op count_op = Op::ADD, Cube count_k = data(1)) {
  std::vector<Cube> cells = {data(1001),     op(Op::LOAD), data(0),      op(Op::GT), data(0),
                             op(Op::JMPIFN), data(0),      op(Op::CALL), op(Op::POP)};
  add_cells(cells, {data(1000), op(Op::LOAD), count_k, op(count_op), data(1000), op(Op::STORE)});
  add_cells(cells, {data(1001), op(Op::LOAD), data(1), op(Op::SUB), data(1001), op(Op::STORE)});
  add_cells(cells, {data(0), op(Op::JMP)});
  cells[4] = data(static_cast<int64_t>(cells.size()));
  cells.push_back(op(Op::HALT));
  cells[6] = data(static_cast<int64_t>(cells.size()));
  add_cells(cells, {data(2), op(Op::FRAME_ENTER)});
  add_cells(cells, {data(1002), op(Op::LOAD), data(3), op(Op::ADD), op(Op::DUP), op(Op::POP), data(1002),
                    op(Op::STORE)});
  if (local) {
    cells.push_back(ret);
    add_local(cells, 0, op_num(Op::STORE));
    add_local(cells, 0, op_num(Op::LOAD));
  } else {
    cells.push_back(ret);
  }
  add_cells(cells, {op(Op::FRAME_LEAVE), op(Op::RET)});
  return cells;
}

// A method call's run in the cells of a loop: the return, the drop of the result and the
// count after it, each count's operands of every kind the statement takes or leaves to the
// cells, with the records and the stack near their ends.
TEST(FusedRuns, ReturnsIntoACountingLoopLeaveTheStateOfTheCellsRunOneByOne) {
  const RunCase table[] = {
      {"returns of an immediate", counted_calls(data(7), false), globals_of(data(0), data(6)), SUPER_NONE},
      {"returns of a local", counted_calls(data(-4), true), globals_of(data(0), data(6)), SUPER_NONE},
      {"returns of a string local", counted_calls(str_cube("r"), true), globals_of(data(0), data(3)),
       SUPER_NONE},
      {"returns counting by a large step", counted_calls(data(1), false, Op::SUB, data(2000000)),
       globals_of(data(0), data(5)), SUPER_NONE},
      {"returns multiplying until the product overflows", counted_calls(data(1), true, Op::MUL, data(-3000)),
       globals_of(data(1), data(8)), SUPER_NONE},
      {"returns counting a string", counted_calls(data(2), false), globals_of(str_cube("n"), data(3)),
       SUPER_NONE},
      {"returns counting a float", counted_calls(data(2), true), globals_of(float_cube(0.5), data(3)),
       SUPER_NONE},
      {"returns counting with the loop's bound a float", counted_calls(data(2), false),
       globals_of(data(0), float_cube(2.5)), SUPER_NONE},
      {"returns with the stack nearly full", counted_calls(data(7), false),
       [] {
         fill_stack(STACK_SIZE - 6);
         memory[1001] = data(4);
       },
       SUPER_NONE},
      {"returns with the frame stack nearly full", counted_calls(data(7), true),
       [] {
         fill_fstack(FSTACK_SIZE - 1);
         memory[1001] = data(4);
       },
       SUPER_NONE},
  };
  expect_calls_alike(table);
}

// Main calls f(n, 1, 3); f(n, a, b) = n == 0 ? 0 : f(n - 1, b, a), then what statement appends
// (over the locals n, a, b in slots 0..2, slot 4 free, the globals g0 1000 and g1 1001), then
// f(n - 1, b, a) again, returning 0. at: the cell where the statement starts.
std::vector<Cube> statement_between_calls(int64_t n, const std::function<void(std::vector<Cube>&)>& statement,
                                          size_t* at = nullptr) {
  int64_t f = 0;
  std::vector<Cube> cells = recursion_opening(n, 5, f);
  const auto call = [&] { call_again(cells, f); };
  call();
  if (at) *at = cells.size();
  statement(cells);
  call();
  add_cells(cells, {data(0), op(Op::FRAME_LEAVE), op(Op::RET)});
  return cells;
}

// The cells of a statement: cubes as they are, and frame slots (local) as their loads.
struct Piece {
  Cube cube{};
  int32_t local = -1;
  Piece(Cube c) : cube(c) {}    // NOLINT: a cell stands for itself
  Piece(Op o) : cube(op(o)) {}  // NOLINT
  static Piece at(int32_t slot) {
    Piece p{Cube{}};
    p.local = slot;
    return p;
  }
};
void add_pieces(std::vector<Cube>& cells, std::initializer_list<Piece> pieces) {
  for (const Piece& p : pieces)
    if (p.local >= 0)
      add_local(cells, p.local, op_num(Op::LOAD));
    else
      cells.push_back(p.cube);
}
std::function<void(std::vector<Cube>&)> pieces(std::initializer_list<Piece> ps) {
  const std::vector<Piece> v(ps);
  return [v](std::vector<Cube>& cells) {
    for (const Piece& p : v)
      if (p.local >= 0)
        add_local(cells, p.local, op_num(Op::LOAD));
      else
        cells.push_back(p.cube);
  };
}

// Statements of every term the call code computes between two calls: remainders and quotients
// by divisors of both signs with exact halves, shifts, negation, every relation and the truth
// operators, stores into locals and past memory, a kept truth branched on, values that grow
// past sixteen trits, past the code's range and past the wrap, and operands that are no plain
// integers. Each leaves the machine as the reference loop does, with machine code and without.
TEST(FusedRuns, StatementsOfEveryTermBetweenCallsLeaveTheStateOfTheCellsRunOneByOne) {
  const Piece n = Piece::at(0), a = Piece::at(1), b = Piece::at(2);
  const Piece g0 = data(1000), g1 = data(1001), load = Op::LOAD, store = Op::STORE;
  const auto g1_to = [](Cube v) { return [v] { memory[1001] = v; }; };
  const auto kept_truth = [=](std::vector<Cube>& cells) {
    // local 4 = g1 MOD 5 > 1, kept and branched on past g0 = g0 + 7; then g1 = g1 * 3 + n.
    add_pieces(cells, {g1, load, data(5), Op::MOD, data(1), Op::GT, Op::DUP});
    add_local(cells, 4, op_num(Op::STORE));
    const size_t to_skip = cells.size();
    add_pieces(cells, {data(0), Op::JMPIFN, g0, load, data(7), Op::ADD, g0, store});
    cells[to_skip] = data(static_cast<int64_t>(cells.size()));
    add_pieces(cells, {g1, load, data(3), Op::MUL, n, Op::ADD, data(1000003), Op::MOD, g1, store});
  };
  const auto kept_value = [=](std::vector<Cube>& cells) {
    // g1 = (g1 + n) MOD 3, kept and branched on (its truth is its sign, 0 among them) past
    // g0 = g0 + 7; then g1 = g1 * 5 + n + 2.
    add_pieces(cells, {g1, load, n, Op::ADD, data(3), Op::MOD, Op::DUP, g1, store});
    const size_t to_skip = cells.size();
    add_pieces(cells, {data(0), Op::JMPIF, g0, load, data(7), Op::ADD, g0, store});
    cells[to_skip] = data(static_cast<int64_t>(cells.size()));
    add_pieces(cells, {g1, load, data(5), Op::MUL, n, Op::ADD, data(2), Op::ADD, g1, store});
  };
  // A local against an immediate, kept in where and branched on by branch past g0 = g0 + 7;
  // then g1 = g1 * 5 + n.
  const auto local_test = [=](std::initializer_list<Piece> test, int32_t local, Op branch) {
    const std::vector<Piece> v(test);
    return [=](std::vector<Cube>& cells) {
      for (const Piece& p : v) add_pieces(cells, {p});
      add_pieces(cells, {Op::DUP});
      if (local >= 0)
        add_local(cells, local, op_num(Op::STORE));
      else
        add_pieces(cells, {g1, store});
      const size_t to_skip = cells.size();
      add_pieces(cells, {data(0), branch, g0, load, data(7), Op::ADD, g0, store});
      cells[to_skip] = data(static_cast<int64_t>(cells.size()));
      add_pieces(cells, {g1, load, data(5), Op::MUL, n, Op::ADD, data(1000003), Op::MOD, g1, store});
    };
  };
  const auto local_read_back = [=](std::vector<Cube>& cells) {
    // local 4 = a * b - n, then g1 = g1 + local 4 * 2.
    add_pieces(cells, {a, b, Op::MUL, n, Op::SUB});
    add_local(cells, 4, op_num(Op::STORE));
    add_pieces(cells, {g1, load, Piece::at(4), data(2), Op::MUL, Op::ADD, g1, store});
  };
  const auto relations = [=](std::vector<Cube>& cells) {
    add_pieces(cells, {g1,     load,    data(3),       Op::MUL, n,       data(2), Op::GT, Op::ADD,
                       a,      b,       Op::LT,        data(9), Op::MUL, Op::ADD, n,      data(1),
                       Op::EQ, Op::SUB, data(1000003), Op::MOD, g1,      store});
    add_pieces(cells, {g0,      load,    a,       b, Op::NEQ, n,      data(3), Op::GTE, Op::AND, Op::ADD, b,
                       data(3), Op::LTE, Op::NOT, n, data(4), Op::LT, Op::OR,  Op::SUB, g0,      store});
  };
  const struct {
    const char* name;
    std::function<void(std::vector<Cube>&)> statement;
    std::function<void()> prepare;
    int64_t n = 5;
  } table[] = {
      {"a remainder by a negative divisor",
       pieces({g1, load, data(5), Op::MUL, n, b, Op::MUL, Op::SUB, data(-7), Op::MOD, g1, store}),
       g1_to(data(4))},
      {"quotients of exact halves",
       pieces({g1, load, data(3), Op::MUL, n, Op::ADD, data(2), Op::DIV, g1, store}), g1_to(data(1))},
      {"quotients of exact halves by a negative divisor",
       pieces({g1, load, data(5), Op::MUL, a, Op::SUB, data(-2), Op::DIV, g1, store}), g1_to(data(-3))},
      {"a quotient by a negative divisor and a right shift",
       pieces({g1, load, n, Op::SUB, data(-3), Op::DIV, b, data(1), Op::TSHR, Op::ADD, g1, store}),
       g1_to(data(-40000))},
      {"right shifts of negative values",
       pieces({g1, load, data(-81), Op::MUL, n, Op::SUB, data(3), Op::TSHR, g1, store}), g1_to(data(7))},
      {"negations and left shifts",
       pieces(
           {g1, load, n, Op::ADD, Op::NEG, data(2), Op::TSHL, a, Op::ADD, data(1000003), Op::MOD, g1, store}),
       g1_to(data(5)), 6},
      {"products until the value wraps",
       pieces({g1, load, n, Op::ADD, data(-7), Op::MUL, a, Op::ADD, g1, store}), g1_to(data(5)), 6},
      {"every relation and the truth operators", relations, g1_to(data(2))},
      {"a kept truth branched on", kept_truth, g1_to(data(11))},
      {"a kept value branched on by its truth", kept_value, g1_to(data(4))},
      {"a local against an immediate kept in a local", local_test({n, data(2), Op::GT}, 4, Op::JMPIFN),
       g1_to(data(1))},
      {"a local against an immediate kept in a global", local_test({a, data(3), Op::LTE}, -1, Op::JMPIF),
       g1_to(data(1))},
      {"a local less an immediate kept and branched on", local_test({n, data(2), Op::SUB}, 4, Op::JMPIF),
       g1_to(data(1))},
      {"a local times an immediate kept and branched on", local_test({b, data(-2), Op::MUL}, -1, Op::JMPIFN),
       g1_to(data(1))},
      {"a product that would pass 64 bits",
       pieces({g1, load, g1, load, Op::MUL, g1, load, Op::MUL, data(1000003), Op::MOD, g1, store}),
       g1_to(data(20000000))},
      {"a local stored and read back", local_read_back, g1_to(data(0))},
      {"products past sixteen trits and past the code's range",
       pieces({g1, load, g1, load, Op::MUL, n, Op::ADD, g1, store}), g1_to(data(3))},
      {"remainders of products at the edge of the code's range",
       pieces({g1, load, data(1100), Op::MUL, n, Op::ADD, data(999983), Op::MOD, g1, store}),
       g1_to(data(976000))},
      {"a store past memory", pieces({n, data(3), Op::MUL, a, Op::ADD, data(MEM_MAX + 3), store}), nullptr},
      {"a store at a negative address", pieces({n, data(3), Op::MUL, a, Op::ADD, data(-4), store}), nullptr},
      {"an operand past memory", pieces({data(MEM_MAX + 5), load, n, Op::ADD, a, Op::MUL, g1, store}),
       nullptr},
      {"an operand holding a float", pieces({g1, load, data(7), Op::MUL, n, Op::ADD, g1, store}),
       g1_to(float_cube(0.5))},
      {"an operand holding a string", pieces({g1, load, data(7), Op::MUL, n, Op::ADD, g1, store}),
       g1_to(str_cube("x"))},
      {"an operand of another layer", pieces({g1, load, data(7), Op::MUL, n, Op::ADD, g1, store}),
       g1_to(with_byte(data(2), HDR_LAYER, 1))},
      {"an operand past sixteen trits", pieces({g1, load, data(2), Op::MUL, n, Op::SUB, g1, store}),
       g1_to(data(30000000))},
      {"a count of another layer", pieces({g1, load, data(1), Op::ADD, g1, store}),
       g1_to(with_byte(data(2), HDR_LAYER, 1))},
      {"a count of another kind", pieces({g1, load, data(2), Op::SUB, g1, store}),
       g1_to(kind(data(2), KIND_CHAIN))},
      {"a count by a product that overflows", pieces({g1, load, data(-3000), Op::MUL, g1, store}),
       g1_to(data(1))},
      {"statements with the stack nearly full",
       pieces({g1, load, data(5), Op::MUL, n, b, Op::MUL, Op::SUB, data(-7), Op::MOD, g1, store}),
       [] { fill_stack(STACK_SIZE - 9); }},
  };
  for (bool native : {true, false}) {
    call_code_native = native;
    for (const auto& x : table) {
      SCOPED_TRACE(std::string(x.name) + (native ? " with machine code" : " without machine code"));
      size_t at = 0;
      const auto prepare = [&x] {
        memory[1000] = memory[1001] = data(0);
        if (x.prepare) x.prepare();
      };
      const RunCase c{x.name, statement_between_calls(x.n, x.statement, &at), prepare, SUPER_NONE};
      expect_runs_alike(c, false);
      fresh_machine(WATCHED, false);
      load_cells(c.cells);
      EXPECT_TRUE(precomp[at].super == SUPER_EXPR_STORE || precomp[at].super == SUPER_GLOBAL_IMM_STORE ||
                  precomp[at].super == SUPER_LOCAL_IMM_STORE_BRANCH);
    }
  }
  call_code_native = true;
}

// A map whose block lies where a recursion's frames below the first go, indexed before the
// calls: the first frame, which the cells open, lies below the block.
constexpr int64_t FRAME_MAP = BUMP_BASE + 2 + MAP_LINK_OFFSET;
void build_frame_map() {
  mem_note_write_range(FRAME_MAP - MAP_LINK_OFFSET, FRAME_MAP);
  for (int64_t a = FRAME_MAP - MAP_LINK_OFFSET; a <= FRAME_MAP; ++a) memory[a] = data(0);
  for (int k = 1; k <= MAP_SLOTS; ++k) map_store(FRAME_MAP, data(k), data(100 + k));
  for (int round = 0; round < 20 && !map_indexed(FRAME_MAP); ++round)
    for (int k = 1; k <= MAP_SLOTS; ++k) map_lookup(FRAME_MAP, data(k));
}

// The calls run on through write frame cells that are the map's link and key cells: its
// lookups afterwards answer from the cells as they are.
TEST(FusedRuns, CallsThroughAnIndexedMapsCellsAreSeenByItsLookups) {
  fresh_machine(WATCHED, false);
  build_frame_map();
  ASSERT_TRUE(map_indexed(FRAME_MAP));
  std::vector<Cube> main = {data(7), data(0), op(op_num(Op::CALL)), op(op_num(Op::POP))};
  for (int64_t a = BUMP_BASE + 4; a < BUMP_BASE + 20; a += 2)  // the keys the frames overwrite
    main.insert(main.end(), {data(FRAME_MAP), memory[a], op(op_num(Op::HASH_GET))});
  main.push_back(op(op_num(Op::HALT)));
  main[1] = data(static_cast<int64_t>(main.size()));
  RunCase c{"fib over an indexed map", fib_program(main), build_frame_map, SUPER_NONE};
  expect_runs_alike(c, false);
}

// The same for the frames of calls of locals, whose arguments and truths land on the map's cells.
TEST(FusedRuns, CallsOfLocalsOverAnIndexedMapsCellsAreSeenByItsLookups) {
  fresh_machine(WATCHED, false);
  build_frame_map();
  ASSERT_TRUE(map_indexed(FRAME_MAP));
  std::vector<Cube> tail = {op(op_num(Op::POP))};
  for (int64_t a = BUMP_BASE + 8; a < BUMP_BASE + 48; ++a)  // the cells the frames overwrite
    tail.insert(tail.end(), {data(FRAME_MAP), memory[a], op(op_num(Op::HASH_GET))});
  const auto prepare = [] {
    build_frame_map();
    bounds(data(0), data(0))();  // a leaf at once: no cell but the call's own writes the block
  };
  RunCase c{"two bounds over an indexed map", two_bounds_program({}, tail), prepare, SUPER_LOCALS_CALL};
  expect_runs_alike(c, false);
}

// The fused DIV against the opcode's body over random dividends and immediate divisors of
// every size, each sign and exact halves included.
TEST(FusedRuns, ImmediateDivisionMatchesTheOpcodeOverRandomOperands) {
  std::mt19937_64 rng(20261219);
  const int64_t divisor_bounds[] = {3, 400, STR_HANDLE_FLOOR - 1};
  for (int n = 0; n < 600; ++n) {
    const int64_t bound = divisor_bounds[n % 3];
    int64_t k = static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * bound + 1)) - bound;
    if (k == 0) k = 2;
    const int64_t x =
        static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * CUBE_INT_MAX + 1)) - CUBE_INT_MAX;
    const int64_t dividend = n % 4 == 0 ? k * (x % 1000) + k / 2 : n % 4 == 1 ? x % 5000 : x;
    RunCase c{"random DIV",
              {data(k), op(op_num(Op::DIV))},
              [dividend] { push_values({data(dividend)}); },
              SUPER_IMM_DIV};
    SCOPED_TRACE(std::to_string(dividend) + " / " + std::to_string(k));
    expect_runs_alike(c, true);
  }
}

// MOD by immediates of every size up to beyond 32 bits, and the shifts by every count around
// the width, over dividends across the whole range.
TEST(FusedRuns, ImmediateRemaindersAndShiftsMatchTheOpcodesOverRandomOperands) {
  std::mt19937_64 rng(20261224);
  const int64_t divisor_bounds[] = {9, 70000, int64_t{1} << 34};
  for (int n = 0; n < 600; ++n) {
    const int64_t x =
        static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * CUBE_INT_MAX + 1)) - CUBE_INT_MAX;
    const int64_t value = n % 3 == 0 ? x % 40000 : x;
    const int64_t bound = divisor_bounds[n % 3];
    int64_t k = static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * bound + 1)) - bound;
    if (k == 0) k = 3;
    const int64_t count = static_cast<int64_t>(rng() % 29) - 2;
    const struct {
      Op op;
      int64_t k;
      uint8_t run;
    } runs[] = {
        {Op::MOD, k, SUPER_IMM_MOD}, {Op::TSHL, count, SUPER_IMM_SHIFT}, {Op::TSHR, count, SUPER_IMM_SHIFT}};
    for (const auto& r : runs) {
      RunCase c{"random", {data(r.k), op(r.op)}, [value] { push_values({data(value)}); }, r.run};
      SCOPED_TRACE(std::to_string(value) + " " + opcode_info(r.op).en + " " + std::to_string(r.k));
      expect_runs_alike(c, true);
    }
  }
}

TEST(FusedRuns, RecogniseTheShapesOfACompiledFunction) {
  fresh_machine(WATCHED, false);
  load_cells(fib_of(data(1)));
  const struct {
    int32_t cell;
    uint8_t run;
    int32_t span;
  } expected[] = {
      {FIB_ENTER, SUPER_ENTER_STORE, 4},         {FIB_TEST, SUPER_LOCAL_IMM_STORE_BRANCH, 11},
      {FIB_LEAF, SUPER_LOCAL_LEAVE_RET, 4},      {FIB_CALL1, SUPER_LOCAL_IMM_CALL, 6},
      {FIB_CALL2, SUPER_LOCAL_IMM_CALL, 6},      {FIB_SUM, SUPER_STACK_OP_LEAVE_RET, 3},
      {FIB_TEST + 4, SUPER_DUP_STORE_BRANCH, 7}, {FIB_ENTER + 2, SUPER_LOCAL_STORE, 2},
  };
  for (const auto& x : expected) {
    EXPECT_EQ(precomp[4 + x.cell].super, x.run) << "cell " << x.cell;
    EXPECT_EQ(precomp[4 + x.cell].span, x.span) << "cell " << x.cell;
  }
}

TEST(FusedRuns, RecogniseTheShapesOfSmallFunctions) {
  fresh_machine(WATCHED, false);
  load_cells(small_functions_program());
  const struct {
    int32_t cell;
    uint8_t run;
    int32_t span;
  } expected[] = {
      {7, SUPER_CALL, 2},           {11, SUPER_IMM_OP_STORE_BRANCH, 7}, {58, SUPER_GLOBAL_LEAVE_RET, 4},
      {66, SUPER_IMM_MOD_STORE, 4}, {81, SUPER_LOCAL_IMM_STORE, 6},     {87, SUPER_GLOBAL_INDEX, 7},
  };
  for (const auto& x : expected) {
    EXPECT_EQ(precomp[x.cell].super, x.run) << "cell " << x.cell;
    EXPECT_EQ(precomp[x.cell].span, x.span) << "cell " << x.cell;
  }
}

// Tracing switched on and off inside a recursion: from TRACE_ON on the reference loop runs
// the cells with their trace lines, exactly as when every cell ran through the frame from the
// start, and after TRACE_OFF the fused runs take over again.
TEST(FusedRuns, TracingSwitchedInsideARecursionMatchesTheFrame) {
  constexpr int32_t F = 11;
  std::vector<Cube> cells =
      fib_program({data(4), data(F), op(op_num(Op::CALL)), op(op_num(Op::TRACE_ON)), data(3), data(F),
                   op(op_num(Op::CALL)), op(op_num(Op::TRACE_OFF)), data(5), data(F), op(op_num(Op::CALL))});
  std::string err[2];
  Snapshot state[2];
  for (int framed = 0; framed < 2; ++framed) {
    fresh_machine(WATCHED, false);
    load_cells(cells);
    profile_mode = static_cast<uint8_t>(framed);
    testing::internal::CaptureStderr();
    execute();
    err[framed] = testing::internal::GetCapturedStderr();
    profile_mode = 0;
    trace_mode = 0;
    state[framed] = snapshot();
  }
  EXPECT_EQ(err[0], err[1]);
  EXPECT_NE(err[0].find("CALL"), std::string::npos) << err[0];
  EXPECT_EQ(state[0].scalars, state[1].scalars);
  EXPECT_TRUE(state[0].cells == state[1].cells);
}

// Tracing switched on by an opcode in the middle of a run takes the framed path from there:
// the listing of that opcode and the lines of the following ones appear as in the frame.
TEST(FusedRuns, TracingSwitchedOnMidRunIsFramed) {
  fresh_machine(WATCHED, false);
  load_cells({data(2), data(3), op(op_num(Op::STEP)), data(1), op(op_num(Op::ADD))});
  testing::internal::CaptureStderr();
  execute();
  std::string err = testing::internal::GetCapturedStderr();
  trace_mode = 0;
  EXPECT_NE(err.find("[STEP] pc=3"), std::string::npos) << err;
  EXPECT_NE(err.find("  stack[2]: [2, 3]\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[004] "), std::string::npos) << err;
  EXPECT_NE(err.find("  stack[2]: [2, 4]\n"), std::string::npos) << err;
}

// A method called as a statement in a loop, as the compiler lays it out: main counts global
// 1000 down to global 1002, calls f(count, 7) and drops the result, then what follows the
// drop (a fib of its slot 0 for a call); f stores its arguments into slots 1 and 0, adds the
// first to global 1001 and returns. The return lands on the drop and takes it itself when
// nothing after the drop is a call the call runs would go on through. With stacked, main keeps
// a value on the stack that the loop copies and drops, as a for-each loop keeps its array, and
// the loop runs in the cells instead of a region.
constexpr int32_t COUNT = 1000, TOTAL = 1001, LIMIT = 1002;
enum class DropCallee { IMM, SUM, EARLY, NONE, SELF };
enum class AfterDrop { LOOP_TEST, STATEMENT, CALL };
struct DropCase {
  const char* name;
  DropCallee callee;
  AfterDrop after;
  bool quiet;  // whether main's drop is marked quiet
};
// Main's drop of f's result.
int32_t drop_at(bool stacked) { return stacked ? 21 : 18; }
std::vector<Cube> dropped_call_program(const DropCase& c, bool stacked) {
  std::vector<Cube> cells;
  if (stacked) cells.push_back(data(9));
  const auto at = [&] { return static_cast<int64_t>(cells.size()); };
  const int load = op_num(Op::LOAD), store = op_num(Op::STORE);
  const auto global = [&](int32_t a, int access) { add_cells(cells, {data(a), op(access)}); };
  std::vector<size_t> to_f, to_end;
  size_t to_fib = 0;
  const int64_t loop = at();
  global(COUNT, load);
  global(LIMIT, load);
  add_cells(cells, {op(Op::GT)});
  to_end.push_back(cells.size());
  add_cells(cells, {data(0), op(Op::JMPIFN)});
  if (stacked) add_cells(cells, {op(Op::DUP), op(Op::POP)});
  global(COUNT, load);
  add_cells(cells, {data(1), op(Op::SUB)});
  global(COUNT, store);
  global(COUNT, load);
  cells.push_back(data(7));
  to_f.push_back(cells.size());
  add_cells(cells, {data(0), op(Op::CALL)});
  EXPECT_EQ(at(), drop_at(stacked));
  cells.push_back(op(Op::POP));
  if (c.after == AfterDrop::STATEMENT) {
    global(TOTAL, load);
    add_cells(cells, {data(3), op(Op::MUL)});
    global(TOTAL, store);
  } else if (c.after == AfterDrop::CALL) {  // fib(main's slot 0 + 1), which the call runs go on through
    add_local(cells, 0, load);
    add_cells(cells, {data(1), op(Op::ADD)});
    to_fib = cells.size();
    add_cells(cells, {data(0), op(Op::CALL), op(Op::POP)});
  }
  add_cells(cells, {data(loop), op(Op::JMP)});
  for (size_t k : to_end) cells[k] = data(at());
  cells.push_back(op(Op::HALT));
  const int64_t f = at();
  add_cells(cells, {data(3), op(Op::FRAME_ENTER)});
  add_local(cells, 1, store);
  add_local(cells, 0, store);
  global(TOTAL, load);
  add_local(cells, 0, load);
  add_cells(cells, {op(Op::ADD)});
  global(TOTAL, store);
  size_t skip = 0;
  switch (c.callee) {
    case DropCallee::IMM:
      add_cells(cells, {data(0), op(Op::FRAME_LEAVE), op(Op::RET)});
      break;
    case DropCallee::SUM:
      add_local(cells, 0, load);
      add_local(cells, 1, load);
      add_cells(cells, {op(Op::ADD), op(Op::FRAME_LEAVE), op(Op::RET)});
      break;
    case DropCallee::EARLY:  // odd arguments leave at once with 1
      add_local(cells, 0, load);
      add_cells(cells, {data(3), op(Op::MOD), data(1), op(Op::EQ)});
      skip = cells.size();
      add_cells(cells, {data(0), op(Op::JMPIFN), data(1), op(Op::FRAME_LEAVE), op(Op::RET)});
      cells[skip] = data(at());
      add_cells(cells, {data(0), op(Op::FRAME_LEAVE), op(Op::RET)});
      break;
    case DropCallee::NONE:
      add_cells(cells, {op(Op::FRAME_LEAVE), op(Op::RET_NONE)});
      break;
    case DropCallee::SELF:  // f(n - 1) for n > 2, its result dropped before f's own return
      add_local(cells, 0, load);
      add_cells(cells, {data(2), op(Op::GT)});
      skip = cells.size();
      add_cells(cells, {data(0), op(Op::JMPIFN)});
      add_local(cells, 0, load);
      add_cells(cells, {data(1), op(Op::SUB), data(7), data(f), op(Op::CALL), op(Op::POP)});
      cells[skip] = data(at());
      add_cells(cells, {data(0), op(Op::FRAME_LEAVE), op(Op::RET)});
      break;
  }
  for (size_t k : to_f) cells[k] = data(f);
  if (to_fib) {
    cells[to_fib] = data(at());
    add_recursion(cells, at(), 2, 1, 0, 2);
  }
  return cells;
}

TEST(FusedRuns, ReturnsOntoADroppedResultLeaveTheStateOfTheCellsRunOneByOne) {
  const DropCase drop_cases[] = {
      {"constant into the loop test", DropCallee::IMM, AfterDrop::LOOP_TEST, true},
      {"constant, then a statement", DropCallee::IMM, AfterDrop::STATEMENT, true},
      {"constant, then a call", DropCallee::IMM, AfterDrop::CALL, false},
      {"sum into the loop test", DropCallee::SUM, AfterDrop::LOOP_TEST, true},
      {"sum, then a call", DropCallee::SUM, AfterDrop::CALL, false},
      {"early leave", DropCallee::EARLY, AfterDrop::STATEMENT, true},
      {"early leave, then a call", DropCallee::EARLY, AfterDrop::CALL, false},
      {"no value", DropCallee::NONE, AfterDrop::LOOP_TEST, true},
      {"recursion", DropCallee::SELF, AfterDrop::LOOP_TEST, true},
      {"recursion, then a call", DropCallee::SELF, AfterDrop::CALL, false},
  };
  // The count and the limit it goes down to: a float count takes the cells' paths.
  const Cube counts[][2] = {{data(6), data(0)}, {data(1), data(0)},         {data(0), data(0)},
                            {data(6), data(4)}, {float_cube(2.5), data(0)}, {data(4), float_cube(1.5)}};
  for (bool native : {true, false}) {
    call_code_native = native;
    for (bool stacked : {false, true})
      for (const DropCase& d : drop_cases)
        for (const auto& pair : counts) {
          const Cube count = pair[0], limit = pair[1];
          SCOPED_TRACE(std::string(d.name) + (native ? "" : ", without machine code") +
                       (stacked ? ", stacked" : ""));
          const RunCase c{d.name, dropped_call_program(d, stacked),
                          [count, limit] {
                            memory[COUNT] = count;
                            memory[TOTAL] = data(5);
                            memory[LIMIT] = limit;
                            memory[BUMP_BASE] = data(3);
                            mem_count = BUMP_BASE + 3;
                          },
                          SUPER_NONE};
          expect_runs_alike(c, false);
          run_case(c, true);
          EXPECT_EQ(precomp[drop_at(stacked)].quiet_drop, d.quiet ? 1 : 0);
        }
  }
  call_code_native = true;
}

// ADD [g] STORE with the two operands on the stack: sums, the joins of two short strings the
// run makes itself, and every other operand the body takes.
TEST(FusedRuns, SumsAndJoinsStoredIntoAGlobalLeaveTheStateOfTheCellsRunOneByOne) {
  const std::string long_text(STR_DEFER_MIN + 6, 'x');
  const auto operands = [](std::function<Cube()> a, std::function<Cube()> b) {
    return [a, b] {
      const Cube x = a();
      push_values({x, b()});
    };
  };
  const auto text = [](const char* t) { return [t] { return str_cube(t); }; };
  const auto number = [](int64_t v) { return [v] { return data(v); }; };
  const struct {
    const char* name;
    std::function<void()> prepare;
    int32_t to;
  } cases[] = {
      {"two short strings", operands(text("ka"), text("no")), 1002},
      {"an empty string and a string", operands(text(""), text("ze")), 1002},
      {"a string and an integer", operands(text("ri"), number(-42)), 1002},
      {"an integer and a string", operands(number(7), text("su")), 1002},
      {"two integers", operands(number(62001), number(-5)), 1002},
      {"an integer past the last handle", operands(number(STR_HANDLE_BASE + 40), text("te")), 1002},
      {"a float and a string", operands([] { return float_cube(2.5); }, text("mo")), 1002},
      {"a string of a byte outside one trit", operands([] { return odd_trit(str_cube("ha")); }, text("ka")),
       1002},
      {"a long left string", operands([long_text] { return str_cube(long_text.c_str()); }, text("no")), 1002},
      {"a long right string", operands(text("no"), [long_text] { return str_cube(long_text.c_str()); }),
       1002},
      {"a pool without room",
       [] {
         push_values({str_cube("ka"), str_cube("no")});
         str_pool_ptr = str_pool_size - 3;
         gc_runs = gc_freed = 0;  // the collection runs in both runs
       },
       1002},
      {"one cell on the stack", [] { push_values({str_cube("ka")}); }, 1002},
      {"a full stack", [] { fill_stack(STACK_SIZE); }, 1002},
      {"a store past memory", operands(text("ka"), text("no")), MEM_CELL_LIMIT + 3},
  };
  for (const auto& c : cases) {
    const RunCase run{
        c.name, {op(Op::ADD), data(c.to), op(Op::STORE), op(Op::HALT)}, c.prepare, SUPER_ADD_STORE};
    expect_runs_alike(run, true);
    // The snapshot holds handles: the joined text is compared as well.
    const auto stored_text = [&](bool fused) {
      run_case(run, fused);
      const int64_t v = cube_to_int(*mem_read(c.to));
      return str_is_handle(v) ? std::string(str_ptr(v), static_cast<size_t>(str_len(v))) : std::string();
    };
    EXPECT_EQ(stored_text(true), stored_text(false)) << c.name;
  }
}

// [k] MOD [b] REL, the truth kept in a local or a global and branched on, over the value on the
// stack: remainders of either sign, divisors and bounds of either sign, and every operand the
// bodies take on other paths.
TEST(FusedRuns, RemaindersTestedAndKeptLeaveTheStateOfTheCellsRunOneByOne) {
  const struct {
    const char* name;
    int64_t k, b;
    Op rel;
  } tests[] = {{"% 3 == 0", 3, 0, Op::EQ},  {"% 8 < 0", 8, 0, Op::LT},
               {"% -5 > 1", -5, 1, Op::GT}, {"% 7 != -2", 7, -2, Op::NEQ},
               {"% 2 >= 0", 2, 0, Op::GTE}, {"% (3^25 + 2) <= -9", 847288609445, -9, Op::LTE}};
  const struct {
    const char* name;
    std::function<void()> prepare;
  } values[] = {
      {"a multiple", [] { push_values({data(62001)}); }},
      {"a negative value", [] { push_values({data(-38872)}); }},
      {"a positive remainder", [] { push_values({data(31846)}); }},
      {"the largest integer", [] { push_values({data(CUBE_INT_MAX)}); }},
      {"a float", [] { push_values({float_cube(7.5)}); }},
      {"a string where an integer was", [] { push_values({str_cube("kano")}); }},
      {"a character", [] { push_values({typed(data(70), VT_CHAR)}); }},
      {"a byte outside one trit", [] { push_values({odd_trit(data(44))}); }},
      {"an empty stack", nullptr},
      {"a nearly full stack", [] { fill_stack(STACK_SIZE - 3); }},
      {"a full stack", [] { fill_stack(STACK_SIZE); }},
      {"a frame past memory",
       [] {
         push_values({data(9)});
         frame_ptr = MEM_MAX + 10;
       }},
  };
  for (const auto& t : tests)
    for (const auto& v : values)
      for (bool local : {false, true})
        for (Op branch : {Op::JMPIFN, Op::JMPIF}) {
          const std::string name = std::string(t.name) + " on " + v.name +
                                   (local ? ", kept in a local" : "") +
                                   (branch == Op::JMPIF ? ", JMPIF" : "");
          const RunCase c{name.c_str(),
                          kept_test({data(t.k), op(Op::MOD), data(t.b), op(t.rel)}, local, branch), v.prepare,
                          SUPER_IMM_MOD_TEST};
          expect_runs_alike(c, true);
        }
}

// x = (x * a + c) % m over a global or a local: the statement run's line of steps against the
// cells, over values whose products overflow, wrap or meet a string handle.
TEST(FusedRuns, AffineRemaindersLeaveTheStateOfTheCellsRunOneByOne) {
  const struct {
    const char* name;
    int64_t a, c, m;
  } forms[] = {
      {"* 75 + 74 % 65537", 75, 74, 65537}, {"* -3 + 5 % 7", -3, 5, 7}, {"* 2 + -9 % -65537", 2, -9, -65537}};
  const struct {
    const char* name;
    std::function<Cube()> x;
  } values[] = {
      {"4321", [] { return data(4321); }},
      {"a negative value", [] { return data(-65536); }},
      {"a value past sixteen trits", [] { return data(987654321); }},
      {"a product that overflows", [] { return data(CUBE_INT_MAX / 2 + 1); }},
      {"a product that is a string handle",
       [] {
         str_cube("a");
         return data(STR_HANDLE_BASE / 2);
       }},
      {"a float", [] { return float_cube(3.5); }},
      {"a character", [] { return typed(data(70), VT_CHAR); }},
      {"a byte outside one trit", [] { return odd_trit(data(44)); }},
  };
  for (const auto& f : forms)
    for (const auto& v : values)
      for (bool local : {false, true}) {
        std::vector<Cube> cells;
        if (local)
          add_local(cells, 0, op_num(Op::LOAD));
        else
          add_cells(cells, {data(1000), op(Op::LOAD)});
        add_cells(cells, {data(f.a), op(Op::MUL), data(f.c), op(Op::ADD), data(f.m), op(Op::MOD)});
        if (local)
          add_local(cells, 1, op_num(Op::STORE));
        else
          add_cells(cells, {data(1003), op(Op::STORE)});
        cells.push_back(op(Op::HALT));
        const std::string name = std::string(f.name) + " on " + v.name + (local ? ", a local" : "");
        const auto x = v.x;
        const RunCase c{name.c_str(), cells,
                        [x, local] {
                          const Cube value = x();
                          memory[local ? BUMP_BASE : 1000] = value;
                        },
                        SUPER_EXPR_STORE};
        expect_runs_alike(c, true);
      }
}

// A method called on each element of an array in a loop, as the compiler lays out
// `for p in arr { p.f(args) }`: main keeps a value on the stack (so that the loop stays with
// the cells), takes element g1000 of the array in g1003 into g1004 and pushes it as the
// receiver, pushes the arguments, calls f and drops its result, steps g1000 and jumps back
// while g1000 < g1002. f stores its arguments, the last first, then the receiver into slot 0,
// adds its first argument (or its receiver) to g1001, reads the receiver's field 5 into g1005,
// runs its body and returns 0. The array of three elements lies at cell 2: two structs and an
// integer.
struct MethodCall {
  const char* name;
  const char* args;  // main's pushes of the arguments
  int32_t count;     // the arguments, the receiver not included
  bool imm_call;     // whether an immediate just before the call makes one run with it
};
struct MethodBody {
  const char* name;
  const char* cells;  // f's cells after its field read
  bool imm_call;      // whether they call with an immediate argument
};
std::vector<Cube> method_call_program(const MethodCall& c, const MethodBody& b) {
  std::string stores;
  for (int32_t k = c.count; k >= 0; --k) stores += " =l" + std::to_string(k);
  const std::string text =
      std::string("9 loop: g1000 g1002 LT @end JMPIFN DUP POP g1003 g1000 INDEX =g1004 g1004 ") + c.args +
      " @f CALL POP g1000 1 ADD =g1000 @loop JMP end: HALT f: " + std::to_string(c.count + 3) + " FENTER" +
      stores + " g1001 " + (c.count ? "l1" : "l0") + " ADD =g1001 l0 5 HASH_GET =g1005 " + b.cells +
      " 0 FLEAVE RET";
  return assemble_text(text, TEXT_OPS);
}
void method_receivers() {
  constexpr int32_t ARRAY = 2;
  for (int32_t k = 0; k < 2; ++k) {
    const int64_t m = map_block_new();
    map_store(m, data(0), data(1348532163));
    map_store(m, data(5), data(40 + k));
    memory[ARRAY + k] = data(m);
  }
  memory[ARRAY + 2] = data(-3);
  memory[ARRAY + ARRAY_LEN_CELL] = data(3);
  memory[1000] = data(0);
  memory[1001] = data(0);
  memory[1002] = data(3);
  memory[1003] = data(ARRAY);
  memory[1006] = data(2);
}

TEST(FusedRuns, MethodCallsWithImmediateArgumentsLeaveTheStateOfTheCellsRunOneByOne) {
  const MethodCall calls[] = {
      {"no argument", "", 0, false},
      {"an immediate", "7", 1, true},
      {"two immediates", "7 -2", 2, true},
      {"a computed value and an immediate", "g1000 3 MUL 7", 2, true},
      {"an immediate and a computed value", "7 g1000 3 MUL", 2, false},
      {"a wide immediate", "-1000000000000", 1, true},
  };
  const MethodBody bodies[] = {
      {"a plain body", "", false},
      {"a body that changes the array", "l0 =g3", false},
      {"a body that shortens the loop", "g1002 1 SUB =g1002", false},
      {"a recursion", "g1006 0 GT @skip JMPIFN g1006 1 SUB =g1006 l0 5 @f CALL POP skip:", true},
  };
  const std::pair<const char*, std::function<void()>> states[] = {
      {"room", nullptr},
      // Main pushes two cells before the arguments; the callee's opening store asks for room
      // for four more.
      {"a stack with room for two cells", [] { fill_stack(STACK_SIZE - 2); }},
      {"a stack with room for five cells", [] { fill_stack(STACK_SIZE - 5); }},
      {"a stack with room for six cells", [] { fill_stack(STACK_SIZE - 6); }},
      {"a stack with room for seven cells", [] { fill_stack(STACK_SIZE - 7); }},
      {"a frame past memory", [] { mem_count = MEM_CELL_LIMIT - 2; }},
      {"a frame at the handle floor", [] { mem_count = static_cast<int32_t>(STR_HANDLE_BASE); }},
      {"a frame below cell 0", [] { mem_count = -5; }},
      {"a full frame stack", [] { fill_fstack(FSTACK_SIZE); }},
      {"a full return stack", [] { fill_rstack(RSTACK_SIZE); }},
      {"a full call table", [] { fill_callstack(CALLSTACK_SIZE); }},
  };
  for (const MethodCall& c : calls)
    for (const MethodBody& b : bodies)
      for (const auto& [state, prepare] : states) {
        SCOPED_TRACE(std::string(c.name) + ", " + b.name + ", " + state);
        const RunCase run{c.name, method_call_program(c, b),
                          [prepare = prepare] {
                            method_receivers();
                            if (prepare) prepare();
                          },
                          SUPER_NONE};
        expect_runs_alike(run, false);
        bool marked = false;
        for (int32_t i = 0; i < prog_len; ++i) marked = marked || precomp[i].super == SUPER_IMM_CALL;
        EXPECT_EQ(marked, c.imm_call || b.imm_call);
      }
  // f(3) at the stack's end: where the target overflows, CALL takes the 3 for it and jumps to
  // the HALT at cell 3.
  const std::vector<Cube> at_end = assemble_text("3 @f CALL HALT f: 3 FENTER =l0 0 FLEAVE RET", TEXT_OPS);
  for (int32_t room = 1; room <= 6; ++room) {
    SCOPED_TRACE("a stack with room for " + std::to_string(room) + " cells");
    expect_runs_alike({"f(3)", at_end, [room] { fill_stack(STACK_SIZE - room); }, SUPER_IMM_CALL}, true);
  }
}

}  // namespace

namespace {

// f(a, b) = a >= 0 ? f(a - 1, a + 7) + f(a - 2, b + k) : b, as the compiler lays it out: the
// first call's return lands on the second call's first cell. A sum too large for the call
// code's small values leaves a return to the loop deep in the recursion; the code entered
// again at the second call then comes back to that same cell at its entry's depth in a later
// frame, having run, which must not read as a run of nothing.
TEST(FusedRuns, RecursionsComingBackToTheirEntryCellLeaveTheStateOfTheCellsRunOneByOne) {
  const auto program = [](int64_t n, int64_t k) {
    return assemble_text(std::to_string(n) +
                             " 1 @f CALL HALT f: 3 FENTER =l1 =l0 l0 0 GTE DUP =l2 @leaf JMPIFN"
                             " l0 1 SUB l0 7 ADD @f CALL l0 2 SUB l1 " +
                             std::to_string(k) + " ADD @f CALL ADD FLEAVE RET leaf: l1 FLEAVE RET",
                         TEXT_OPS);
  };
  const struct {
    const char* name;
    int64_t n, k;
  } table[] = {
      {"small sums", 6, 7},
      {"sums past the small values from the sixth level", 6, 1000},
      {"sums past the small values, deeper", 9, 900},
      {"sums past the small values at once", 3, 5000},
  };
  for (bool native : {true, false}) {
    call_code_native = native;
    for (const auto& x : table) {
      SCOPED_TRACE(std::string(x.name) + (native ? " with machine code" : " without machine code"));
      expect_runs_alike({x.name, program(x.n, x.k), nullptr, SUPER_NONE}, false);
    }
  }
  call_code_native = true;
}

}  // namespace
