/*
 * Exercises the iterator opcodes on a heap that grows downward from TOP, checking both the values
 * they give and how far heap_ptr moves. ITER and RANGE build a three-cell record, TAKE shortens
 * one, and drain calls NEXT on it until it is spent. ENUMERATE and CHAIN instead copy their
 * results straight to the heap, first cell highest. Addresses are expected relative to TOP, so
 * within a test the order of allocations matters.
 */
#include "heap_fixture.h"
#include "op_harness.h"

namespace {

using namespace heap_fixture;

using Iterators = HeapTest;

constexpr int64_t TOP = HEAP_TOP_INIT;

// NEXT until the iterator is exhausted: the values it gave, checking the 1 above each and the
// single -1 at the end.
std::vector<int64_t> drain(int64_t it) {
  std::vector<int64_t> got;
  // The guard turns an iterator that never ends into a failed comparison instead of a hang. An
  // element equal to -1 is not taken for the end, because it arrives with a 1 above it.
  for (int guard = 0; guard < 20; ++guard) {
    sp = 0;
    push_int(it);
    exec_opcode(Op::NEXT);
    std::vector<int64_t> out = stack_ints();
    if (out == std::vector<int64_t>{-1}) break;
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(out.back(), 1);
    got.push_back(out.front());
  }
  sp = 0;
  return got;
}

TEST_F(Iterators, IterWalksAnArrayBlock) {
  exec_opcode(Op::ARRAY);
  int64_t base = pop_int();
  for (int64_t v : {4, -2, 9}) run(Op::APPEND, {base, v});
  // An array block keeps its length at base + 4096, after the element cells, and ITER needs that
  // length as its second operand.
  int64_t it = run1(Op::ITER, {base, int_at(base + 4096)});
  EXPECT_EQ(it, TOP);
  EXPECT_EQ(heap_ptr, TOP - 3);
  EXPECT_EQ(drain(it), (std::vector<int64_t>{4, -2, 9}));
  // A spent iterator stays spent: NEXT does not start again.
  EXPECT_EQ(drain(it), std::vector<int64_t>{});
  std::fill(memory + base, memory + base + 4097, Cube{});
}

TEST_F(Iterators, NextGivesTheElementCubeWhole) {
  memory[SRC] = harness::with_header(int_to_cube(65), 0, VT_CHAR, KIND_DATA);
  int64_t it = run1(Op::ITER, {SRC, 1});
  push_int(it);
  exec_opcode(Op::NEXT);
  ASSERT_EQ(sp, 2);
  // The whole cube is compared because drain reduces elements to integers and would not notice a
  // lost VT_CHAR header.
  EXPECT_TRUE(harness::same(stack[0], memory[SRC]));
}

TEST_F(Iterators, RangeHoldsItsValuesBelowTheRecord) {
  int64_t it = run1(Op::RANGE, {3, 6});
  EXPECT_EQ(heap_ptr, TOP - 6);
  EXPECT_EQ(int_at(it), TOP - 5);  // base: the lowest cell
  EXPECT_EQ(drain(it), (std::vector<int64_t>{3, 4, 5}));
  // Equal or reversed bounds still cost the three record cells but no value cells.
  for (auto ab : {std::pair<int64_t, int64_t>{5, 5}, {6, 2}}) {
    int32_t before = heap_ptr;
    int64_t empty = run1(Op::RANGE, {ab.first, ab.second});
    EXPECT_EQ(heap_ptr, before - 3);
    EXPECT_EQ(drain(empty), std::vector<int64_t>{});
  }
}

TEST_F(Iterators, TakeShortensOnly) {
  put(SRC, {1, 2, 3, 4, 5});
  struct Case {
    int64_t k;
    std::vector<int64_t> want;
  } cases[] = {{2, {1, 2}}, {9, {1, 2, 3, 4, 5}}, {0, {}}};
  for (const Case& c : cases) {
    int64_t it = run1(Op::ITER, {SRC, 5});
    EXPECT_EQ(run1(Op::TAKE, {it, c.k}), it);
    EXPECT_EQ(drain(it), c.want) << c.k;
  }
}

TEST_F(Iterators, EnumeratePairsIndexAndElement) {
  put(SRC, {70, 80, 90});
  EXPECT_EQ(run(Op::ENUMERATE, {SRC, 3}), (std::vector<int64_t>{TOP, 3}));
  EXPECT_EQ(ints(TOP, 6, -1), (std::vector<int64_t>{0, 70, 1, 80, 2, 90}));
  EXPECT_EQ(heap_ptr, TOP - 6);
  // A negative count is handed back unchanged and reserves nothing, so the address is simply the
  // next free cell.
  EXPECT_EQ(run(Op::ENUMERATE, {SRC, -2}), (std::vector<int64_t>{TOP - 6, -2}));
  EXPECT_EQ(heap_ptr, TOP - 6);
}

TEST_F(Iterators, ChainRunsDownward) {
  put(SRC, {1, 2, 3});
  EXPECT_EQ(run(Op::CHAIN, {SRC, 2, SRC + 2, 1}), (std::vector<int64_t>{TOP, 3}));
  EXPECT_EQ(ints(TOP, 3, -1), (std::vector<int64_t>{1, 2, 3}));
  // A negative count copies nothing, so b's cells stay inside the reservation.
  EXPECT_EQ(run(Op::CHAIN, {SRC, -2, SRC + 2, 1}), (std::vector<int64_t>{TOP - 3, 1}));
  EXPECT_EQ(int_at(TOP - 3), 3);
  // Had the -2 moved the write position, b's cell would have landed on TOP - 1 and replaced this
  // 2.
  EXPECT_EQ(int_at(TOP - 1), 2);
  EXPECT_EQ(heap_ptr, TOP - 4);
}

TEST_F(Iterators, YieldGoesBackToTheCaller) {
  rstack[0] = 40;
  rsp = 1;
  pc = 77;
  EXPECT_EQ(run(Op::YIELD_IT, {5}), (std::vector<int64_t>{5}));
  EXPECT_EQ(pc, 40);
  // The return address is read without being popped, and the old pc goes on top of it, so rsp
  // grows from 1 to 2.
  EXPECT_EQ(rsp, 2);
  EXPECT_EQ(rstack[1], 77);
  rsp = 0;
  pc = 12;
  run(Op::YIELD_IT, {5});  // no caller: control stays
  EXPECT_EQ(pc, 12);
  EXPECT_EQ(rsp, 1);
}

TEST_F(Iterators, InfiniteAndSkip) {
  pc = 31;
  EXPECT_EQ(run(Op::INFINITE, {}), (std::vector<int64_t>{31}));
  EXPECT_EQ(run(Op::SKIP, {100, -7}), (std::vector<int64_t>{93}));
}

}  // namespace
