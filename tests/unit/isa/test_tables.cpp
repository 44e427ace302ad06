/*
 * Checks the opcodes that build tables, groups, indexes, transactions and linked nodes on the
 * machine's heap. The heap grows downward from HEAP_TOP_INIT: a block's address is its highest
 * cell, its further cells lie below, and heap_ptr drops by the block's size. The tests therefore
 * read blocks with a step of -1 and compare heap_ptr with TOP to see how much was reserved. Stack
 * contents are compared as well, since several opcodes take a varying number of operands or push
 * two results.
 */
#include "heap_fixture.h"

namespace {

using namespace heap_fixture;

using Tables = HeapTest;

constexpr int64_t TOP = HEAP_TOP_INIT;

TEST_F(Tables, RecordsFillATableAndCountItsRows) {
  int64_t t = run1(Op::TABLE, {0, 3});
  EXPECT_EQ(t, TOP);
  EXPECT_EQ(heap_ptr, TOP - 302);  // 100 records of 3 fields and the two header cells
  EXPECT_EQ(ints(t, 2, -1), (std::vector<int64_t>{3, 0}));
  for (int64_t r = 0; r < 3; ++r) EXPECT_EQ(run1(Op::RECORD, {10 * r + 1, 10 * r + 2, 10 * r + 3, t}), r);
  EXPECT_EQ(run1(Op::QUERY, {t, 0}), 3);
  // Record r at t - 2 - 3r downward, its first operand highest.
  EXPECT_EQ(ints(t - 2, 9, -1), (std::vector<int64_t>{1, 2, 3, 11, 12, 13, 21, 22, 23}));
}

// The table is just its two header cells. The 77 stays on the stack because no field is taken, yet
// the row count still rises to 1.
TEST_F(Tables, RecordWithNoColumnsPopsNothing) {
  int64_t t = run1(Op::TABLE, {0, 0});
  EXPECT_EQ(heap_ptr, TOP - 2);
  EXPECT_EQ(run(Op::RECORD, {77, t}), (std::vector<int64_t>{77, 0}));
  EXPECT_EQ(int_at(t - 1), 1);
}

// 100 records of 2 fields fill t - 2 down to t - 201, and the node starts at t - 202. A record 100
// would land on it, so the table must refuse.
TEST_F(Tables, AFullTableRefusesAndKeepsItsNeighbour) {
  int64_t t = run1(Op::TABLE, {0, 2});
  int64_t node = run1(Op::NODE, {555});
  EXPECT_EQ(node, t - 202);
  for (int64_t r = 0; r < 100; ++r) ASSERT_EQ(run1(Op::RECORD, {r, -r, t}), r);
  EXPECT_EQ(int_at(node), 555);
  // The refused record's operands are taken, nothing is written.
  EXPECT_EQ(run(Op::RECORD, {9, 8, 7, t}), (std::vector<int64_t>{9, -1}));
  EXPECT_EQ(int_at(t - 1), 100);
  EXPECT_EQ(int_at(node), 555);
  EXPECT_EQ(ints(node - 2, 3), (std::vector<int64_t>{0, 0, 555}));
}

// The result is the address of the first match, 101 and not 102 for the value 7; n limits how far
// the search looks.
TEST_F(Tables, Search) {
  put(100, {5, 7, 7});
  struct Case {
    int64_t v, n, want;
  } cases[] = {{7, 3, 101}, {5, 3, 100}, {9, 3, -1}, {7, 1, -1}, {5, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(run1(Op::SEARCH, {100, c.v, c.n}), c.want) << c.v << " " << c.n;
}

// The elements are sorted in place, then a start and a length are written per group. The
// reservation allows for one group per element: 2 * 4 + 2 = 10 cells, though two groups use only
// four.
TEST_F(Tables, GroupBySortsThenGroupsRunsOfEqualKeys) {
  put(SRC, {2, 1, 2, 1});
  EXPECT_EQ(run(Op::GROUP_BY, {SRC, 4, 0}), (std::vector<int64_t>{TOP, 2}));
  EXPECT_EQ(ints(SRC, 4), (std::vector<int64_t>{1, 1, 2, 2}));
  EXPECT_EQ(ints(TOP, 4, -1), (std::vector<int64_t>{SRC, 2, SRC + 2, 2}));
  EXPECT_EQ(heap_ptr, TOP - 10);
}

TEST_F(Tables, GroupByReadsKeysAtTheirCellsPlusK) {
  // Keys in the cells after the elements stay where they are while the elements move.
  put(SRC, {10, 20, 30, 3, 1, 1});
  // Position 0 keeps key 3 and positions 1 and 2 keep key 1, whatever element lies there. 10 and
  // 20 change places once, and the groups are position 0 alone and the two after it.
  EXPECT_EQ(run(Op::GROUP_BY, {SRC, 3, 3}), (std::vector<int64_t>{TOP, 2}));
  EXPECT_EQ(ints(SRC, 3), (std::vector<int64_t>{20, 10, 30}));
  EXPECT_EQ(ints(TOP, 4, -1), (std::vector<int64_t>{SRC, 1, SRC + 1, 2}));
}

TEST_F(Tables, GroupByOfNothing) {
  EXPECT_EQ(run(Op::GROUP_BY, {SRC, 0, 0}), (std::vector<int64_t>{TOP, 0}));
  EXPECT_EQ(heap_ptr, TOP - 2);
}

TEST_F(Tables, IndexCreateSortsPairsByKey) {
  put(500, {30, 10, 20});
  // The block is a count, then key and source address in pairs: 1 + 2 * 3 = 7 cells.
  EXPECT_EQ(run1(Op::INDEX_CREATE, {500, 3, 0}), TOP);
  EXPECT_EQ(ints(TOP, 7, -1), (std::vector<int64_t>{3, 10, 501, 20, 502, 30, 500}));
  EXPECT_EQ(heap_ptr, TOP - 7);
}

TEST_F(Tables, JoinCopiesBothRunsAndSkipsCellsOutsideMemory) {
  put(SRC, {1, 2, 3, 4});
  run(Op::JOIN, {SRC, SRC + 2, 2, 2, SRC + 10});
  EXPECT_EQ(ints(SRC + 10, 4), (std::vector<int64_t>{1, 2, 3, 4}));
  // Cleared first, so that the 3 found below can only come from the join.
  memory[0] = int_to_cube(0);
  run(Op::JOIN, {SRC, SRC + 2, 1, 1, -1});
  EXPECT_EQ(int_at(0), 3);  // cell -1 was skipped, cell 0 got b's first
  EXPECT_EQ(sp, 0);
}

// Operand 0 opens the transaction and 2 rolls it back: the depth returns to two, the allocated
// cells are given up, and a 1 is pushed on top.
TEST_F(Tables, TransactionRollsBackStackAndHeap) {
  push_all({5, 6, 0});
  exec_opcode(Op::TRANSACT);
  push_all({7, 8, 9, 10});
  exec_opcode(Op::ALLOC);
  push_int(2);
  exec_opcode(Op::TRANSACT);
  EXPECT_EQ(stack_ints(), (std::vector<int64_t>{5, 6, 1}));
  EXPECT_EQ(heap_ptr, TOP);
  EXPECT_EQ(run(Op::TRANSACT, {4, 1}), (std::vector<int64_t>{4, 1}));
}

// The saved depth and heap pointer live in cells 49996 and 49997 and are judged separately. Four
// values remain once the operand is popped, so depth 9 is ignored and sp ends at 4 + 1, while the
// heap value beside it is still restored.
TEST_F(Tables, RollbackRestoresOnlyWhatStillMakesSense) {
  struct Case {
    int64_t depth, heap;
    int32_t want_sp, want_heap;
  } cases[] = {
      {0, 0, 1, TOP},                  // a fresh machine's cells: the depth only
      {3, TOP - 50, 4, TOP - 50},      // both in range
      {9, TOP - 50, 5, TOP - 50},      // deeper than the stack is now
      {-1, BUMP_BASE - 1, 5, TOP},     // below zero, below the bump region
      {2, HEAP_TOP_INIT + 1, 3, TOP},  // above the heap's top
  };
  for (const Case& c : cases) {
    reset_machine();
    memory[49996] = int_to_cube(c.depth);
    memory[49997] = int_to_cube(c.heap);
    push_all({1, 2, 3, 4, 2});
    exec_opcode(Op::TRANSACT);
    EXPECT_EQ(sp, c.want_sp) << c.depth;
    EXPECT_EQ(cube_to_int(stack[sp - 1]), 1) << c.depth;
    EXPECT_EQ(heap_ptr, c.want_heap) << c.heap;
  }
}

// BLOOM's sizes agree with n / 27 + 1 under truncating division: 100 gives 3 + 1, 27 gives 1 + 1
// and -30 gives -1 + 1 = 0.
TEST_F(Tables, FixedReservations) {
  struct Case {
    Op op;
    std::vector<int64_t> operands;
    int64_t cells;
    bool zeroed;
  } cases[] = {
      {Op::STACK_NEW, {}, 64, false}, {Op::QUEUE_NEW, {}, 64, false},  {Op::HEAP_NEW, {}, 128, false},
      {Op::TREE_NEW, {}, 128, false}, {Op::GRAPH_NEW, {}, 256, false}, {Op::HASHMAP, {}, 256, true},
      {Op::BLOOM, {100}, 4, false},   {Op::BLOOM, {-30}, 0, false},    {Op::BLOOM, {27}, 2, false},
  };
  for (const Case& c : cases) {
    reset_machine();
    // The 99s reach past the largest block of 256, so they show which cells an opcode cleared and
    // that the one beyond the block is untouched.
    for (int64_t i = 0; i < 300; ++i) memory[TOP - i] = int_to_cube(99);
    sp = 0;
    for (int64_t v : c.operands) push_int(v);
    exec_opcode(op(c.op));
    EXPECT_EQ(stack_ints(), (std::vector<int64_t>{TOP})) << opcode_info(c.op).en;
    EXPECT_EQ(heap_ptr, TOP - c.cells) << opcode_info(c.op).en;
    for (int64_t i = 0; i < c.cells; ++i)
      ASSERT_EQ(int_at(TOP - i), c.zeroed ? 0 : 99) << opcode_info(c.op).en << " " << i;
    EXPECT_EQ(int_at(TOP - c.cells), 99) << opcode_info(c.op).en;
  }
}

TEST_F(Tables, NodesLinkIntoAList) {
  int64_t a = run1(Op::NODE, {10});
  int64_t b = run1(Op::NODE, {20});
  EXPECT_EQ(b, a - 3);
  EXPECT_EQ(ints(a, 3, -1), (std::vector<int64_t>{10, 0, 0}));
  // LINK stores its second operand one cell below the node's address, and that is why MEM_MAX
  // reaches the last cell, MEM_MAX - 1.
  EXPECT_TRUE(run(Op::LINK, {a, b}).empty());
  EXPECT_EQ(int_at(a - 1), b);
  run(Op::LINK, {MEM_MAX, 42});  // the last cell of memory
  EXPECT_EQ(int_at(MEM_MAX - 1), 42);
  memory[MEM_MAX - 1] = Cube{};
}

}  // namespace
