/*
 * Checks the opcodes that rearrange the operand stack and move cubes between stack and memory.
 * Each test prepares the global machine with set_stack, executes opcodes directly and inspects the
 * stack, memory and the underflow and overflow counters. Integer comparisons cover the order of
 * cells, while same_cube is used where the header trits matter too. The machine is shared by all
 * tests, so each one must set its own starting state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/machine.h"
#include "core/profile.h"
#include "core/strpool.h"
#include "isa/dispatch.h"
#include "tests/unit/machine_fixture.h"

namespace {

constexpr int64_t MAX = CUBE_INT_MAX;

// Zeroes the counters before the pushes, so a test reads what its own opcode added, provided the
// values fit on the stack. Tracing and profiling are turned off as well.
void set_stack(const std::vector<int64_t>& values) {
  mem_init();
  trace_mode = 0;
  profile_mode = 0;
  sp = 0;
  stack_underflow_count = stack_overflow_count = 0;
  for (int64_t v : values) push_int(v);
}

// Reads from the bottom of the stack to the top without popping, so the state can still be
// inspected afterwards.
std::vector<int64_t> values() {
  std::vector<int64_t> v;
  for (int i = 0; i < sp; ++i) v.push_back(cube_to_int(stack[i]));
  return v;
}

struct StackCase {
  const char* name;
  Op op;
  std::vector<int64_t> before, after;
  int underflows;
};

// Stacks are listed bottom first. A pop from an empty stack yields 0 and counts one underflow, so
// SWAP on {9} takes 9 and then 0 and leaves {9, 0}. DUP and DUP2 do not count one when cells are
// missing. PICK removes its index first and counts down from the cell below it. Integers wrap
// within a symmetric range, so the successor of MAX is -MAX.
TEST(StackOps, Table) {
  const std::vector<StackCase> cases = {
      {"POP", Op::POP, {1, 2}, {1}, 0},
      {"POP on empty", Op::POP, {}, {}, 1},
      {"MOD_UNLOAD pops", Op::MOD_UNLOAD, {1, 2}, {1}, 0},
      {"DUP", Op::DUP, {3}, {3, 3}, 0},
      {"DUP on empty", Op::DUP, {}, {0}, 0},
      {"SWAP", Op::SWAP, {1, 2}, {2, 1}, 0},
      {"SWAP with one cell", Op::SWAP, {9}, {9, 0}, 1},
      {"CLEAR", Op::CLEAR, {1, 2, 3}, {}, 0},
      {"ROT", Op::ROT, {1, 2, 3}, {2, 3, 1}, 0},
      {"ROT with two cells", Op::ROT, {2, 3}, {2, 3, 0}, 1},
      {"OVER", Op::OVER, {1, 2}, {1, 2, 1}, 0},
      {"INC", Op::INC, {5}, {6}, 0},
      {"INC wraps", Op::INC, {MAX}, {-MAX}, 0},
      {"DEC", Op::DEC, {0}, {-1}, 0},
      {"DEC wraps", Op::DEC, {-MAX}, {MAX}, 0},
      {"DEC on empty", Op::DEC, {}, {-1}, 1},
      {"DEPTH", Op::DEPTH, {7, 8}, {7, 8, 2}, 0},
      {"PICK 0 is DUP", Op::PICK, {10, 20, 30, 0}, {10, 20, 30, 30}, 0},
      {"PICK 2", Op::PICK, {10, 20, 30, 2}, {10, 20, 30, 10}, 0},
      {"PICK the depth pushes nothing", Op::PICK, {10, 20, 30, 3}, {10, 20, 30}, 0},
      {"PICK -1 pushes nothing", Op::PICK, {10, 20, -1}, {10, 20}, 0},
      {"DUP2", Op::DUP2, {1, 2}, {1, 2, 1, 2}, 0},
      {"PICK2 is DUP2", Op::PICK2, {4, 1, 2}, {4, 1, 2, 1, 2}, 0},
      {"DUP2 with one cell", Op::DUP2, {1}, {1}, 0},
      {"NIP", Op::NIP, {1, 2}, {2}, 0},
  };
  for (const StackCase& c : cases) {
    set_stack(c.before);
    exec_opcode(c.op);
    EXPECT_EQ(values(), c.after) << c.name;
    EXPECT_EQ(stack_underflow_count, c.underflows) << c.name;
  }
}

TEST(StackOps, DupOnEmptyPushesZeroBytes) {
  set_stack({});
  exec_opcode(Op::DUP);
  ASSERT_EQ(sp, 1);
  // Compares the whole cube, because a cell with value 0 but a typed header would look the same
  // through cube_to_int.
  EXPECT_TRUE(same_cube(stack[0], Cube{}));
}

TEST(StackOps, DupKeepsTheHeader) {
  set_stack({});
  Cube s = int_to_cube(str_new_cstr("x"));
  s.t[HDR_TYPE] = VT_CHAR;
  push(s);
  exec_opcode(Op::DUP);
  EXPECT_TRUE(same_cube(stack[1], s));
}

TEST(StackOps, Dup2OnAFullStackCopiesTheLowerCellAgain) {
  set_stack({});
  // Leaves one free cell, with STACK_SIZE - 2 on top and STACK_SIZE - 3 below it. DUP2 pushes the
  // lower one first, so that is the copy that fits.
  for (int i = 0; i < STACK_SIZE - 1; ++i) push_int(i);
  testing::internal::CaptureStderr();
  exec_opcode(Op::DUP2);  // the first copy fits, the second is dropped
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(sp, STACK_SIZE);
  EXPECT_EQ(cube_to_int(stack[STACK_SIZE - 1]), STACK_SIZE - 3);
  EXPECT_EQ(stack_overflow_count, 1);
  // Empties the shared stack again, so that no later test starts with a full one.
  sp = 0;
}

TEST(StackOps, StoreThenLoadKeepsTheWholeCube) {
  set_stack({});
  Cube s = int_to_cube(str_new_cstr("kept"));
  s.t[HDR_TYPE] = VT_CHAR;
  push(s);
  // The address goes on top of the value, and STORE consumes both.
  push_int(1234);
  exec_opcode(Op::STORE);  // STORE
  EXPECT_EQ(sp, 0);
  push_int(1234);
  exec_opcode(Op::LOAD);  // LOAD
  ASSERT_EQ(sp, 1);
  EXPECT_TRUE(same_cube(stack[0], s));
}

TEST(StackOps, SlotsKeepAnyCube) {
  Cube odd{};
  // Cycles through -1, 0 and 1 so that a trit lost or changed on the way would be noticed.
  for (int k = 0; k < CUBE_TRITS; ++k) odd.t[k] = static_cast<int8_t>(k % 3 - 1);
  odd.t[HDR_LAYER] = -1;
  for (int slot = 0; slot < 4; ++slot) {
    set_stack({});
    push(odd);
    // Relies on the four slot opcodes having consecutive numbers, with the slot as the offset from
    // the first.
    exec_opcode(op_num(Op::STORE_SLOT0) + slot);
    EXPECT_EQ(sp, 0);
    EXPECT_TRUE(same_cube(memory[slot], odd)) << slot;
    exec_opcode(op_num(Op::LOAD_SLOT0) + slot);
    ASSERT_EQ(sp, 1);
    EXPECT_TRUE(same_cube(stack[0], odd)) << slot;
    memory[slot] = Cube{};
  }
}

TEST(StackOps, IncGivesTheIntegerHeader) {
  set_stack({});
  Cube c = int_to_cube(4);
  c.t[HDR_TYPE] = VT_CELL;
  c.t[HDR_LAYER] = -1;
  push(c);
  exec_opcode(Op::INC);
  // INC builds a fresh integer: the type and layer set above must not carry over into the result.
  EXPECT_TRUE(same_cube(stack[0], int_to_cube(5)));
}

// The count lies below the address, and cells are pushed in rising address order. Starting at the
// last cell of memory, a count of 3 yields just the one cell that exists, 77.
TEST(StackOps, MultiLoad) {
  struct {
    const char* name;
    int64_t count, addr;
    std::vector<int64_t> pushed;
  } cases[] = {
      {"three cells", 3, 300, {30, 31, 32}},
      {"count 0", 0, 300, {}},
      {"negative count", -2, 300, {}},
      {"stops at MEM_MAX", 3, MEM_CELL_LIMIT - 1, {77}},
  };
  for (const auto& c : cases) {
    set_stack({});
    for (int i = 0; i < 3; ++i) memory[300 + i] = int_to_cube(30 + i);
    memory[MEM_CELL_LIMIT - 1] = int_to_cube(77);
    push_int(c.count);
    push_int(c.addr);
    exec_opcode(Op::MULTI_LOAD);
    EXPECT_EQ(values(), c.pushed) << c.name;
  }
}

}  // namespace
