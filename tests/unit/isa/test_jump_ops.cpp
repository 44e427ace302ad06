/*
 * Runs one jump opcode at a time on a prepared machine and checks where pc ends and what is left
 * on the stack. Each case lists the stack before, the expected pc and the stack after. Since pc,
 * sp, memory and running are globals, prepare must come first, then any table cells or extra
 * operands, then exec_opcode. An expected pc of NEXT means the jump was not taken.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/machine.h"
#include "core/profile.h"
#include "isa/dispatch.h"

namespace {

// Jumps run as if the opcode stood at cell 9, so pc holds 10 when the body starts.
constexpr int32_t NEXT = 10;

void prepare(const std::vector<int64_t>& values) {
  mem_init();
  trace_mode = 0;
  profile_mode = 0;
  running = 0;
  sp = 0;
  stack_underflow_count = 0;
  // Values are pushed in order, so the last one listed is the top of the stack; for most jumps
  // that is the target or the offset.
  for (int64_t v : values) push_int(v);
  pc = NEXT;
}

std::vector<int64_t> values() {
  std::vector<int64_t> v;
  for (int i = 0; i < sp; ++i) v.push_back(cube_to_int(stack[i]));
  return v;
}

struct JumpCase {
  const char* name;
  Op op;
  std::vector<int64_t> before;
  int32_t pc;
  std::vector<int64_t> after;
};

TEST(JumpOps, Table) {
  const int64_t far = 4294967296LL + 7;  // only the low 32 bits reach pc
  // Relative jumps count from NEXT: 5 gives 15 and -1 gives 9, the opcode's own cell. SWITCH takes
  // index, base and count, so {1, 300, 3} reads cell 301 and lands on 61. JMPIFN jumps on 0 and
  // below, JMPIFN2 only below 0.
  const std::vector<JumpCase> cases = {
      {"JMP", Op::JMP, {42}, 42, {}},
      {"JMP keeps the low 32 bits", Op::JMP, {far}, 7, {}},
      {"JMP on empty goes to 0", Op::JMP, {}, 0, {}},
      {"JMPIF true", Op::JMPIF, {1, 42}, 42, {}},
      {"JMPIF unknown", Op::JMPIF, {0, 42}, NEXT, {}},
      {"JMPIF false", Op::JMPIF, {-5, 42}, NEXT, {}},
      {"JMPIFN true", Op::JMPIFN, {1, 42}, NEXT, {}},
      {"JMPIFN unknown", Op::JMPIFN, {0, 42}, 42, {}},
      {"JMPIFN false", Op::JMPIFN, {-1, 42}, 42, {}},
      {"JMPIFN2 true", Op::JMPIFN2, {1, 42}, NEXT, {}},
      {"JMPIFN2 unknown", Op::JMPIFN2, {0, 42}, NEXT, {}},
      {"JMPIFN2 false", Op::JMPIFN2, {-1, 42}, 42, {}},
      {"JMPREL forward", Op::JMPREL, {5}, 15, {}},
      {"JMPREL 0", Op::JMPREL, {0}, NEXT, {}},
      {"JMPREL -1 reruns itself", Op::JMPREL, {-1}, 9, {}},
      {"JMPREL_IF true", Op::JMPREL_IF, {1, 5}, 15, {}},
      {"JMPREL_IF unknown", Op::JMPREL_IF, {0, 5}, NEXT, {}},
      {"JMPREL_IFN false", Op::JMPREL_IFN, {-1, -3}, 7, {}},
      {"JMPREL_IFN unknown", Op::JMPREL_IFN, {0, 5}, NEXT, {}},
      {"JMPREL_IFN true", Op::JMPREL_IFN, {1, 5}, NEXT, {}},
      {"JMPIF3 positive", Op::JMPIF3, {1, 20, 30}, 20, {}},
      {"JMPIF3 negative", Op::JMPIF3, {-1, 20, 30}, 30, {}},
      {"JMPIF3 unknown pops all", Op::JMPIF3, {7, 0, 20, 30}, NEXT, {7}},
      {"FOR_ITER counts down in place", Op::FOR_ITER, {3, 42}, 42, {2}},
      {"FOR_ITER drops a spent counter", Op::FOR_ITER, {0, 42}, NEXT, {}},
      {"FOR_ITER drops a negative counter", Op::FOR_ITER, {-2, 42}, NEXT, {}},
      {"FOR_ITER with only a target", Op::FOR_ITER, {42}, NEXT, {}},
      {"LOOP_CNT", Op::LOOP_CNT, {3, 42}, 42, {2}},
      {"LOOP_CNT consumes a spent counter", Op::LOOP_CNT, {0, 42}, NEXT, {}},
      {"SWITCH", Op::SWITCH, {1, 300, 3}, 61, {}},
      {"SWITCH i = count", Op::SWITCH, {3, 300, 3}, NEXT, {}},
      {"SWITCH i = -1", Op::SWITCH, {-1, 300, 3}, NEXT, {}},
      {"TABLE_JMP", Op::TABLE_JMP, {2, 300, 3}, 62, {}},
      {"SWITCH beyond memory", Op::SWITCH, {0, MEM_CELL_LIMIT, 3}, NEXT, {}},
      {"DISPATCH", Op::DISPATCH, {301}, 61, {}},
      {"DISPATCH negative", Op::DISPATCH, {-1}, NEXT, {}},
      {"DISPATCH beyond memory", Op::DISPATCH, {MEM_CELL_LIMIT}, NEXT, {}},
  };
  for (const JumpCase& c : cases) {
    prepare(c.before);
    // Cells 300 to 302 hold the targets 60 to 62 that SWITCH, TABLE_JMP and DISPATCH look up.
    for (int i = 0; i < 3; ++i) memory[300 + i] = int_to_cube(60 + i);
    exec_opcode(c.op);
    EXPECT_EQ(pc, c.pc) << c.name;
    EXPECT_EQ(values(), c.after) << c.name;
  }
}

TEST(JumpOps, ForIterCounterBecomesAPlainInteger) {
  prepare({});
  Cube n = int_to_cube(2);
  // The counter starts with a cell type. FOR_ITER must leave a freshly made integer, so the result
  // is compared byte by byte; cube_to_int would not show a leftover type.
  n.t[HDR_TYPE] = VT_CELL;
  push(n);
  push_int(42);
  exec_opcode(Op::FOR_ITER);
  ASSERT_EQ(sp, 1);
  Cube want = int_to_cube(1);
  for (int k = 0; k < CUBE_TRITS; ++k) EXPECT_EQ(stack[0].t[k], want.t[k]) << k;
}

TEST(JumpOps, SwitchWithNegativeBaseReadsTheSpareCell) {
  prepare({});
  // Capturing starts before the first out-of-range access, which keeps any message out of the test
  // output.
  testing::internal::CaptureStderr();
  *mem_at(-1) = int_to_cube(55);  // the shared out-of-range cell
  push_int(1);
  // Index 1 plus base -2 gives address -1. A negative address is still read, through the shared
  // cell, whereas one beyond MEM_CELL_LIMIT falls through to NEXT.
  push_int(-2);
  push_int(3);
  exec_opcode(Op::SWITCH);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(pc, 55);
}

TEST(JumpOps, HaltSetsTheStopFlag) {
  prepare({4});
  exec_opcode(Op::HALT);
  // Here 1 means stop, despite the name. The flag is global, so it is cleared again below.
  EXPECT_EQ(running, 1);
  EXPECT_EQ(values(), std::vector<int64_t>{4});
  running = 0;
}

}  // namespace
