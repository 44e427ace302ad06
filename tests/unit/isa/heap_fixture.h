#pragma once
// A clean machine for the opcodes that lay records into the heap: source cells in a scratch
// span, helpers to read records back, and the cells put back to zero afterwards, since other
// tests expect untouched cells to read as zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "op_fixture.h"

namespace heap_fixture {

using namespace op_fixture;

constexpr int64_t SRC = 500000;         // source runs of the tests
constexpr int64_t SRC_CELLS = 100000;   // how far the tests may write from SRC
constexpr int64_t HEAP_SPAN = 200000;   // how far below the heap's top the tests may reach
constexpr int64_t LOW_CELLS_END = 200;  // tests that move the heap down to here

inline int64_t op(Op o) { return op_num(o); }

class HeapTest : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
  void TearDown() override {
    reset_machine();
    std::fill(memory + SRC, memory + SRC + SRC_CELLS, Cube{});
    std::fill(memory + HEAP_TOP_INIT - HEAP_SPAN, memory + HEAP_TOP_INIT + 1, Cube{});
    std::fill(memory + 4, memory + LOW_CELLS_END, Cube{});
    std::fill(memory + 49996, memory + 49998, Cube{});
    mem_note_write_range(0, MEM_CELL_LIMIT - 1);
  }
  // Integers into cells from base upward.
  static void put(int64_t base, std::initializer_list<int64_t> vs) {
    for (int64_t v : vs) memory[base++] = int_to_cube(v);
  }
  // n integers from base, upward (step 1) or downward (step -1).
  static std::vector<int64_t> ints(int64_t base, int64_t n, int64_t step = 1) {
    std::vector<int64_t> out;
    for (int64_t i = 0; i < n; ++i) out.push_back(int_at(base + i * step));
    return out;
  }
  // Runs o on the operands (the last on top) and returns what it left on the stack.
  static std::vector<int64_t> run(Op o, const std::vector<int64_t>& operands) {
    sp = 0;
    for (int64_t v : operands) push_int(v);
    exec_opcode(op(o));
    return stack_ints();
  }
  static int64_t run1(Op o, const std::vector<int64_t>& operands) {
    std::vector<int64_t> out = run(o, operands);
    EXPECT_EQ(out.size(), 1u) << opcode_info(o).en;
    sp = 0;
    return out.empty() ? 0 : out[0];
  }
};

}  // namespace heap_fixture
