// The fused runs of the fast loop against the same cells run one by one: with profiling on
// the fast loop takes every cell on its own through the dispatcher's frame, so both runs of
// each program must leave the machine in exactly the same state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/strpool.h"
#include "core/tfloat.h"
#include "vm_fixture.h"

namespace {

constexpr int OP_HALT = 1, OP_DUP = 4, OP_SWAP = 5, OP_STORE = 7, OP_LOAD = 8, OP_FRAME_ENTER = 78,
              OP_FRAME_LEAVE = 79, OP_LOAD_FP = 80, OP_ADD = 81, OP_SUB = 82, OP_MUL = 83, OP_EQ = 162,
              OP_GT = 164, OP_LT = 165, OP_LTE = 174, OP_JMP = 243, OP_JMPIF = 244, OP_JMPIFN = 245,
              OP_CALL = 247, OP_RET = 248;

// Cells a program may touch: the quick slots and globals, and the frames from the bump base.
constexpr int32_t WATCHED[][2] = {{0, 16}, {1000, 1016}, {10000, 10040}, {200000, 200016}};

struct Snapshot {
  std::vector<std::string> cells;  // stack then watched memory, 27 bytes each
  std::vector<int64_t> scalars;
};

std::string bytes(const Cube& c) { return std::string(reinterpret_cast<const char*>(c.t), CUBE_TRITS); }

Snapshot snapshot() {
  Snapshot s;
  for (int i = 0; i < sp; ++i) s.cells.push_back(bytes(stack[i]));
  for (const auto& r : WATCHED)
    for (int32_t a = r[0]; a < r[1]; ++a) s.cells.push_back(bytes(memory[a]));
  s.scalars = {sp,
               pc,
               static_cast<int64_t>(total_ops_executed),
               rsp,
               callstack_depth,
               fsp,
               frame_ptr,
               mem_count,
               stack_underflow_count,
               stack_overflow_count,
               running};
  return s;
}

Cube str_cube(const char* s) { return int_to_cube(str_new(s, static_cast<int64_t>(strlen(s)))); }
Cube float_cube(double v) { return tfloat_from_double(v); }
Cube typed(Cube c, int8_t type) {
  c.t[HDR_TYPE] = type;
  return c;
}
Cube odd_trit(Cube c) {
  c.t[4] = 2;  // a byte outside one trit: only the trit algorithms apply
  return c;
}

struct RunCase {
  const char* name;
  std::vector<Cube> cells;
  std::function<void()> prepare;  // memory and stack before the run
  uint8_t first_run;              // the fused run expected at cell 0 (SUPER_NONE: not checked)
};

void fresh_machine() {
  reset_vm();
  fsp = tsp = 0;
  frame_ptr = mem_count = BUMP_BASE;
  heap_ptr = HEAP_TOP_INIT;
  // Both runs number their strings alike.
  str_count = str_protect_count = 0;
  str_pool_ptr = 0;
  for (const auto& r : WATCHED)
    for (int32_t a = r[0]; a < r[1]; ++a) memory[a] = Cube{};
}

Snapshot run_case(const RunCase& c, bool fused) {
  fresh_machine();
  if (c.prepare) c.prepare();
  load_cells(c.cells);
  profile_mode = fused ? 0 : 1;
  execute();
  profile_mode = 0;
  return snapshot();
}

void push_values(std::initializer_list<Cube> cubes) {
  for (const Cube& c : cubes) stack[sp++] = c;
}
void fill_stack(int32_t depth) {
  for (sp = 0; sp < depth; ++sp) stack[sp] = data(sp);
}

std::vector<RunCase> cases() {
  const Cube max = data(CUBE_INT_MAX);
  return {
      // Frame cells.
      {"local store and load",
       {data(3), op(OP_FRAME_ENTER), data(7), op(OP_LOAD_FP), data(2), op(OP_ADD), op(OP_STORE),
        op(OP_LOAD_FP), data(2), op(OP_ADD), op(OP_LOAD), op(OP_LOAD_FP), op(OP_LOAD)},
       nullptr,
       SUPER_FRAME_ENTER},
      {"local store on an empty stack",
       {op(OP_LOAD_FP), data(1), op(OP_ADD), op(OP_STORE)},
       nullptr,
       SUPER_LOCAL_STORE},
      {"local load with the stack nearly full",
       {op(OP_LOAD_FP), data(1), op(OP_ADD), op(OP_LOAD)},
       [] { fill_stack(STACK_SIZE - 1); },
       SUPER_LOCAL_LOAD},
      // Immediates.
      {"immediate ADD, SUB, MUL and relations",
       {data(5), op(OP_ADD), data(-9), op(OP_SUB), data(4), op(OP_MUL), data(56), op(OP_EQ), data(0),
        op(OP_GT)},
       [] { push_values({data(2)}); },
       SUPER_IMM_OP},
      {"unit steps wrap at the range end",
       {data(1), op(OP_ADD), data(-1), op(OP_ADD), data(1), op(OP_ADD), data(1), op(OP_SUB)},
       [=] { push_values({max}); },
       SUPER_IMM_OP},
      {"immediate ADD joins a string",
       {data(12), op(OP_ADD)},
       [] { push_values({str_cube("ab")}); },
       SUPER_IMM_OP},
      {"immediate ADD to a float",
       {data(1), op(OP_ADD)},
       [] { push_values({float_cube(2.5)}); },
       SUPER_IMM_OP},
      {"immediate SUB warns about a character",
       {data(1), op(OP_SUB)},
       [] { push_values({typed(data(65), VT_CHAR)}); },
       SUPER_IMM_OP},
      {"immediate MUL warns about overflow",
       {data(1000000), op(OP_MUL)},
       [] { push_values({data(1000000)}); },
       SUPER_IMM_OP},
      {"immediate step of a cube with an odd byte",
       {data(1), op(OP_ADD)},
       [] { push_values({odd_trit(data(40))}); },
       SUPER_IMM_OP},
      {"immediate op on an empty stack", {data(1), op(OP_SUB)}, nullptr, SUPER_IMM_OP},
      {"immediate op on a full stack", {data(1), op(OP_ADD)}, [] { fill_stack(STACK_SIZE); }, SUPER_IMM_OP},
      // Jumps and calls.
      {"jump over a cell", {data(3), op(OP_JMP), data(99), data(4)}, nullptr, SUPER_JMP},
      {"jump with a full stack",
       {data(3), op(OP_JMP), data(99), data(4)},
       [] { fill_stack(STACK_SIZE); },
       SUPER_JMP},
      {"branches on true, unknown and false",
       {data(2), op(OP_JMPIFN), data(4), op(OP_JMPIF), data(7), op(OP_JMPIFN), data(99), data(1)},
       [] {
         push_values({data(-1), data(0), data(1)});
       },
       SUPER_BRANCH},
      {"branch on an empty stack", {data(3), op(OP_JMPIFN), data(5)}, nullptr, SUPER_BRANCH},
      {"call, frame and return",
       {data(4), op(OP_CALL), data(77), op(OP_HALT), data(2), op(OP_FRAME_ENTER), op(OP_LOAD_FP),
        op(OP_STORE), op(OP_FRAME_LEAVE), op(OP_RET)},
       [] { push_values({data(31)}); },
       SUPER_CALL},
      {"return with no caller ends the run",
       {op(OP_FRAME_LEAVE), op(OP_RET), data(5)},
       nullptr,
       SUPER_LEAVE_RET},
      // Relations that branch.
      {"relation then branch",
       {op(OP_LT), data(4), op(OP_JMPIFN), data(1), data(2)},
       [] {
         push_values({data(3), data(9)});
       },
       SUPER_REL_BRANCH},
      {"strings compare by their bytes",
       {op(OP_LT), data(4), op(OP_JMPIFN), data(1), data(2)},
       [] {
         push_values({str_cube("b"), str_cube("a")});
       },
       SUPER_REL_BRANCH},
      {"floats compare as doubles",
       {op(OP_LTE), data(4), op(OP_JMPIF), data(1), data(2)},
       [] {
         push_values({float_cube(1.5), data(1)});
       },
       SUPER_REL_BRANCH},
      {"relation of a cube with an odd byte",
       {op(OP_GT), data(4), op(OP_JMPIF), data(1), data(2)},
       [] {
         push_values({data(3), odd_trit(data(5))});
       },
       SUPER_REL_BRANCH},
      {"string against a number orders by trits",
       {op(OP_LT), data(4), op(OP_JMPIFN), data(1), data(2)},
       [] {
         push_values({str_cube("a"), data(3)});
       },
       SUPER_REL_BRANCH},
      {"relation with one operand",
       {op(OP_LT), data(4), op(OP_JMPIFN), data(1)},
       [] { push_values({data(3)}); },
       SUPER_REL_BRANCH},
      // The condition kept for the unknown branch.
      {"copy into a global then branch",
       {op(OP_DUP), data(1000), op(OP_STORE), data(6), op(OP_JMPIFN), data(1)},
       [] { push_values({data(0)}); },
       SUPER_DUP_STORE_BRANCH},
      {"copy into a frame cell then branch",
       {op(OP_DUP), op(OP_LOAD_FP), data(1), op(OP_ADD), op(OP_STORE), data(8), op(OP_JMPIF), data(1)},
       [] { push_values({data(5)}); },
       SUPER_DUP_STORE_BRANCH},
      {"copy on an empty stack",
       {op(OP_DUP), data(1000), op(OP_STORE), data(6), op(OP_JMPIFN), data(1)},
       nullptr,
       SUPER_DUP_STORE_BRANCH},
      // Runs over globals.
      {"counted loop over globals",
       {data(0),    data(1000),   op(OP_STORE),  data(1000), op(OP_LOAD), data(1001), op(OP_LOAD),
        op(OP_LT),  data(25),     op(OP_JMPIFN), data(1002), op(OP_LOAD), data(1000), op(OP_LOAD),
        op(OP_ADD), data(1002),   op(OP_STORE),  data(1000), op(OP_LOAD), data(1),    op(OP_ADD),
        data(1000), op(OP_STORE), data(3),       op(OP_JMP)},
       [] { memory[1001] = data(50); },
       SUPER_NONE},
      {"global sum joins strings",
       {data(1000), op(OP_LOAD), data(1001), op(OP_LOAD), op(OP_ADD), data(1002), op(OP_STORE)},
       [] {
         memory[1000] = str_cube("x");
         memory[1001] = data(7);
       },
       SUPER_GLOBALS_OP_STORE},
      {"global compare of floats",
       {data(1000), op(OP_LOAD), data(1001), op(OP_LOAD), op(OP_GT), data(9), op(OP_JMPIF), data(1),
        op(OP_HALT), data(2)},
       [] {
         memory[1000] = float_cube(0.5);
         memory[1001] = data(0);
       },
       SUPER_GLOBALS_REL_BRANCH},
      {"global compare with an odd byte",
       {data(1000), op(OP_LOAD), data(1001), op(OP_LOAD), op(OP_LT), data(9), op(OP_JMPIF), data(1),
        op(OP_HALT), data(2)},
       [] {
         memory[1000] = data(2);
         memory[1001] = odd_trit(data(7));
       },
       SUPER_GLOBALS_REL_BRANCH},
      {"global step of a character",
       {data(1000), op(OP_LOAD), data(1), op(OP_SUB), data(1000), op(OP_STORE)},
       [] { memory[1000] = typed(data(9), VT_CHAR); },
       SUPER_GLOBAL_IMM_STORE},
      {"global immediate into another cell",
       {data(1000), op(OP_LOAD), data(3), op(OP_MUL), data(1001), op(OP_STORE)},
       [] { memory[1000] = odd_trit(data(4)); },
       SUPER_GLOBAL_IMM_STORE},
      {"indexed store and load",
       {data(1000), op(OP_LOAD), data(1001), op(OP_LOAD), op(OP_ADD), data(42), op(OP_SWAP), op(OP_STORE),
        data(1000), op(OP_LOAD), data(1001), op(OP_LOAD), op(OP_ADD), op(OP_LOAD)},
       [] {
         memory[1000] = data(200000);
         memory[1001] = data(3);
       },
       SUPER_GLOBALS_OP},
      {"swap and store with one cell",
       {op(OP_SWAP), op(OP_STORE)},
       [] { push_values({data(1003)}); },
       SUPER_SWAP_STORE},
      // Jumps into the middle of runs: each cell keeps its own step.
      {"jump into the middle of a local load",
       {data(3), op(OP_JMP), op(OP_LOAD_FP), data(4), op(OP_ADD), op(OP_LOAD)},
       nullptr,
       SUPER_JMP},
      {"jump onto the relation of a global compare",
       {data(7), op(OP_JMP), data(1000), op(OP_LOAD), data(1001), op(OP_LOAD), op(OP_LT), data(10),
        op(OP_JMPIFN), data(1)},
       [] {
         push_values({data(1), data(2)});
       },
       SUPER_JMP},
  };
}

TEST(FusedRuns, LeaveTheStateOfTheCellsRunOneByOne) {
  for (const RunCase& c : cases()) {
    SCOPED_TRACE(c.name);
    Snapshot fused = run_case(c, true);
    if (c.first_run != SUPER_NONE) {
      EXPECT_EQ(precomp[0].super, c.first_run) << c.name;
    }
    Snapshot single = run_case(c, false);
    EXPECT_EQ(fused.scalars, single.scalars) << c.name;
    EXPECT_TRUE(fused.cells == single.cells) << c.name;
  }
}

// Tracing switched on by an opcode in the middle of a run takes the framed path from there:
// the listing of that opcode and the lines of the following ones appear as in the frame.
TEST(FusedRuns, TracingSwitchedOnMidRunIsFramed) {
  constexpr int OP_STEP = 595;
  fresh_machine();
  load_cells({data(2), data(3), op(OP_STEP), data(1), op(OP_ADD)});
  testing::internal::CaptureStderr();
  execute();
  std::string err = testing::internal::GetCapturedStderr();
  trace_mode = 0;
  EXPECT_NE(err.find("[STEP] pc=3"), std::string::npos) << err;
  EXPECT_NE(err.find("  stack[2]: [2, 3]\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[004] "), std::string::npos) << err;
  EXPECT_NE(err.find("  stack[2]: [2, 4]\n"), std::string::npos) << err;
}

}  // namespace
