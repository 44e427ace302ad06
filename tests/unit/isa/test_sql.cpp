/*
 * Checks the SQL opcodes, which work on plain memory cells: fixed-size tables made by SQL_CREATE,
 * and runs of cells given by a base address and a length. Inputs are written at SRC, the opcode is
 * executed, and the stack, the result cells and heap_ptr are compared. Opcodes that build a new
 * run take it from the heap, which grows downwards, and leave its start address and its length;
 * such runs are therefore read with a step of -1. Several tests issue operations without a reset
 * between them, so later expected addresses depend on what earlier calls consumed.
 */
#include "heap_fixture.h"

namespace {

using namespace heap_fixture;

using Sql = HeapTest;

constexpr int64_t TOP = HEAP_TOP_INIT;
constexpr int64_t ROW = 14;    // cells per table row
constexpr int64_t ROWS = 100;  // rows a table holds
// Row 0 is the header, hence ROWS + 1: 14 * 101 = 1414 cells.
constexpr int64_t TABLE_CELLS = ROW * (ROWS + 1);

TEST_F(Sql, CreateReservesTheWholeTableBelowItsRows) {
  int64_t name = new_str("people");
  int64_t t = run1(Op::SQL_CREATE, {name, 3});
  EXPECT_EQ(heap_ptr, TOP - TABLE_CELLS);
  EXPECT_EQ(t, heap_ptr + 1);  // the lowest reserved cell; the last row ends at the old top
  // The header starts with the number of rows in use, the name operand and the column count.
  EXPECT_EQ(ints(t, 3), (std::vector<int64_t>{0, name, 3}));
}

TEST_F(Sql, InsertCopiesRowsUpToTheCapacity) {
  int64_t t = run1(Op::SQL_CREATE, {0, 2});
  // A record allocated right after the table, so it lies just below it. Its value is read again at
  // the end to prove that filling the table did not spill over.
  int64_t next = run1(Op::NODE, {321});
  for (int64_t i = 0; i < ROW; ++i) memory[SRC + i] = int_to_cube(100 + i);
  EXPECT_EQ(run1(Op::SQL_INSERT, {t, SRC}), 1);
  // Starting one cell later shifts the copy: this row holds 101 to 113 and then whatever follows
  // the source, which is the 0 checked below.
  EXPECT_EQ(run1(Op::SQL_INSERT, {t, SRC + 1}), 1);
  EXPECT_EQ(int_at(t), 2);
  EXPECT_EQ(ints(t + ROW, 2), (std::vector<int64_t>{100, 101}));
  // Data rows count from 1 because of the header, so row r starts at t + ROW * r.
  EXPECT_EQ(int_at(t + 2 * ROW), 101);
  EXPECT_EQ(int_at(t + 2 * ROW + 13), 0);  // past the source's 14 cells
  // One address below memory and one just past it, tried both as source and as table. A refused
  // insert must not use up a row, or the loop that fills the table would fail early.
  for (int64_t bad : {int64_t{-1}, int64_t{MEM_MAX}}) {
    EXPECT_EQ(run1(Op::SQL_INSERT, {t, bad}), -1);
    EXPECT_EQ(run1(Op::SQL_INSERT, {bad, SRC}), -1);
  }
  // Two rows are already in, so this adds rows 3 to 100 and the next insert finds the table full.
  for (int64_t r = 3; r <= ROWS; ++r) ASSERT_EQ(run1(Op::SQL_INSERT, {t, SRC}), 1);
  EXPECT_EQ(run1(Op::SQL_INSERT, {t, SRC}), -1);
  EXPECT_EQ(int_at(t), ROWS);
  EXPECT_EQ(int_at(t + ROW * ROWS + 13), 113);
  // The last cell is t + 1413, which with t = TOP - 1413 is exactly the old heap top.
  EXPECT_EQ(t + ROW * ROWS + 13, TOP);
  EXPECT_EQ(int_at(next), 321);
}

// The result is the new length. Deleting index 1 of {5, 6, 7} moves the 7 down and leaves the old
// last cell in place, giving {5, 7, 7} and 2; an index outside the run changes nothing.
// SQL_INSERT2 writes at the index equal to the length. SQL_UPDATE writes 4 to two cells from SRC +
// 1, and a count of -1 writes nothing and comes back unchanged.
TEST_F(Sql, RunEdits) {
  struct Case {
    Op op;
    std::vector<int64_t> cells, operands, want_cells, want_stack;
  } cases[] = {
      {Op::SQL_DELETE, {5, 6, 7}, {SRC, 3, 1}, {5, 7, 7}, {2}},
      {Op::SQL_DELETE, {5, 6, 7}, {SRC, 3, 3}, {5, 6, 7}, {3}},
      {Op::SQL_DELETE, {5, 6, 7}, {SRC, 3, -1}, {5, 6, 7}, {3}},
      {Op::SQL_DELETE, {5, 6, 7}, {SRC, 3, 2}, {5, 6, 7}, {2}},
      {Op::SQL_INSERT2, {5, 6, 7}, {SRC, 1, 9}, {5, 9, 7}, {2}},
      {Op::SQL_UPDATE, {5, 6, 7}, {SRC, 2, 1, 4}, {5, 4, 4}, {2}},
      {Op::SQL_UPDATE, {5, 6, 7}, {SRC, -1, 1, 4}, {5, 6, 7}, {-1}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.cells.size(); ++i) memory[SRC + i] = int_to_cube(c.cells[i]);
    sp = 0;
    for (int64_t v : c.operands) push_int(v);
    exec_opcode(op(c.op));
    EXPECT_EQ(stack_ints(), c.want_stack) << opcode_info(c.op).en;
    EXPECT_EQ(ints(SRC, 3), c.want_cells) << opcode_info(c.op).en;
  }
}

// Averages are in thousandths and truncated: (1 + 1 + 2) * 1000 / 3 gives 1333. A length of 0
// gives 0 instead of a division by zero. For SQL_COUNT the last operand shifts the start: three
// cells from SRC + 1 are {4, 3, 3}, which hold the value 3 twice.
TEST_F(Sql, CountAndAverage) {
  struct Case {
    Op op;
    std::vector<int64_t> cells, operands;
    int64_t want;
  } cases[] = {
      {Op::SQL_AVG, {1, 2}, {SRC, 2, 0}, 1500},
      {Op::SQL_AVG, {-1, -2}, {SRC, 2, 0}, -1500},
      {Op::SQL_AVG, {1, 1, 2}, {SRC, 3, 0}, 1333},
      {Op::SQL_AVG, {9, 1, 1, 2}, {SRC, 3, 1}, 1333},  // from base + k
      {Op::SQL_AVG, {1, 2}, {SRC, 0, 0}, 0},
      {Op::SQL_COUNT, {3, 4, 3, 3}, {SRC, 4, 3, 0}, 3},
      {Op::SQL_COUNT, {3, 4, 3, 3}, {SRC, 3, 3, 1}, 2},
      {Op::SQL_COUNT, {3, 4, 3, 3}, {SRC, -2, 3, 0}, 0},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.cells.size(); ++i) memory[SRC + i] = int_to_cube(c.cells[i]);
    sp = 0;
    for (int64_t v : c.operands) push_int(v);
    exec_opcode(op(c.op));
    EXPECT_EQ(stack_ints(), std::vector<int64_t>{c.want}) << opcode_info(c.op).en << " " << c.operands[1];
  }
}

// The sum of 70,000 of the largest integers times 1000 passes 2^63: the mean is still exact,
// wrapped into a cube as any machine integer is.
TEST_F(Sql, AverageOfLargeValuesIsExact) {
  constexpr int64_t n = 70000;
  std::fill(memory + SRC, memory + SRC + n, int_to_cube(CUBE_INT_MAX));
  EXPECT_EQ(run1(Op::SQL_AVG, {SRC, n, 0}), cube_wrap(CUBE_INT_MAX * 1000));
  // Lowering one of n values by n lowers the sum by n and the mean by 1, which is 1000 in the
  // scaled result. Rounding in a floating-point sum could hide such a small change.
  memory[SRC + n - 1] = int_to_cube(CUBE_INT_MAX - n);  // the mean drops by exactly 1
  EXPECT_EQ(run1(Op::SQL_AVG, {SRC, n, 0}), cube_wrap(CUBE_INT_MAX * 1000 - 1000));
}

// The left run keeps its duplicates, as {1, 1} under SQL_EXCEPT shows. SQL_UNION then appends the
// right values not yet present, so with the operands swapped the two 1s on the right add a single
// 1.
TEST_F(Sql, SetOperationsGiveRunsDownTheHeap) {
  put(SRC, {1, 1, 2});
  put(SRC + 10, {2, 3});
  struct Case {
    Op op;
    std::vector<int64_t> run;
  } cases[] = {
      {Op::SQL_UNION, {1, 1, 2, 3}},
      {Op::SQL_INTERSECT, {2}},
      {Op::SQL_EXCEPT, {1, 1}},
  };
  for (const Case& c : cases) {
    // Puts the heap back at TOP for each case. The inputs at SRC are written once, before the
    // loop, and have to survive this.
    reset_machine();
    int64_t n = static_cast<int64_t>(c.run.size());
    EXPECT_EQ(run(c.op, {SRC, 3, SRC + 10, 2}), (std::vector<int64_t>{TOP, n})) << opcode_info(c.op).en;
    EXPECT_EQ(ints(TOP, n, -1), c.run) << opcode_info(c.op).en;
    EXPECT_EQ(heap_ptr, TOP - n) << opcode_info(c.op).en;
  }
  // No reset from here on: the last case took two cells, so this run starts at TOP - 2, and its
  // three cells push the next one to TOP - 5.
  EXPECT_EQ(run(Op::SQL_EXCEPT, {SRC, 3, SRC + 10, 0}), (std::vector<int64_t>{TOP - 2, 3}));
  EXPECT_EQ(run(Op::SQL_UNION, {SRC + 10, 2, SRC, 3}), (std::vector<int64_t>{TOP - 5, 3}));
  EXPECT_EQ(ints(TOP - 5, 3, -1), (std::vector<int64_t>{2, 3, 1}));
}

TEST_F(Sql, JoinPairsRowsWithEqualKeys) {
  put(SRC, {5, 6});
  put(SRC + 10, {6, 5, 6});
  // The length counts pairs, not cells: 5 matches once and 6 twice, so 3 pairs fill 6 cells, left
  // value first.
  EXPECT_EQ(run(Op::SQL_JOIN, {SRC, 2, SRC + 10, 3, 0}), (std::vector<int64_t>{TOP, 3}));
  EXPECT_EQ(ints(TOP, 6, -1), (std::vector<int64_t>{5, 5, 6, 6, 6, 6}));
  EXPECT_EQ(heap_ptr, TOP - 6);
  // k = 1: rows pair when their right neighbours are equal.
  put(SRC + 20, {1, 7, 8});
  put(SRC + 30, {3, 8, 7});
  // The left cells 1 and 7 have the keys 7 and 8, the right cells 3 and 8 the keys 8 and 7, so the
  // pairs are (1, 8) and (7, 3).
  EXPECT_EQ(run(Op::SQL_JOIN, {SRC + 20, 2, SRC + 30, 2, 1}), (std::vector<int64_t>{TOP - 6, 2}));
  EXPECT_EQ(ints(TOP - 6, 4, -1), (std::vector<int64_t>{1, 8, 7, 3}));
}

TEST_F(Sql, WhereSelectsByTheKeyAtOffsetK) {
  put(SRC, {1, 5, 2, 5, 3});
  // The keys are one cell to the right: cells 0 to 3 have the keys 5, 2, 5, 3, so cells 0 and 2
  // are taken. The fifth cell is needed as the key of the fourth.
  EXPECT_EQ(run(Op::SQL_WHERE, {SRC, 4, 1, 5}), (std::vector<int64_t>{TOP, 2}));
  EXPECT_EQ(ints(TOP, 2, -1), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(run(Op::SQL_WHERE, {SRC, 4, 0, 9}), (std::vector<int64_t>{TOP - 2, 0}));
  EXPECT_EQ(heap_ptr, TOP - 2);
}

// Adds helpers that assemble small predicate functions into the program. SQL_SELECT takes an index
// of 0 or below to mean no predicate, so function must not hand out 0.
class SqlSelect : public HeapTest {
 protected:
  // A predicate function: its cells after a leading NOP, so its index is at least 1.
  static int64_t function(std::initializer_list<Cube> cells) {
    ProgramBuilder p;
    if (p.here() == 0) p.op(Op::NOP);
    int64_t f = p.here();
    for (const Cube& c : cells) p.put(c);
    return f;
  }
  static Cube data(int64_t v) { return int_to_cube(v); }
  static Cube code(Op o) { return opcode_to_cube(op(o)); }
};

TEST_F(SqlSelect, PredicateChoosesTheRows) {
  put(SRC, {3, 1, 4, 1, 5});
  // The predicate finds the row's value on the stack. This one compares it with 1; the next two
  // drop it and leave -1 or nothing, and neither result selects the row.
  int64_t above_one = function({data(1), code(Op::GT), code(Op::RET)});
  int64_t never = function({code(Op::POP), data(-1), code(Op::RET)});
  int64_t leaves_nothing = function({code(Op::POP), code(Op::RET)});
  struct Case {
    int64_t f;
    std::vector<int64_t> run;
  } cases[] = {
      {0, {3, 1, 4, 1, 5}}, {-3, {3, 1, 4, 1, 5}}, {above_one, {3, 4, 5}}, {never, {}}, {leaves_nothing, {}},
  };
  for (const Case& c : cases) {
    // The heap is not reset between cases, so each run is expected to start where the previous one
    // ended.
    int32_t h = heap_ptr;
    int64_t n = static_cast<int64_t>(c.run.size());
    EXPECT_EQ(run(Op::SQL_SELECT, {SRC, 5, c.f}), (std::vector<int64_t>{h, n})) << c.f;
    EXPECT_EQ(ints(h, n, -1), c.run) << c.f;
    EXPECT_EQ(heap_ptr, h - n) << c.f;  // the rows not taken are given back
    EXPECT_EQ(rsp, 0);
  }
}

TEST_F(SqlSelect, RecordsMadeByThePredicateStayApart) {
  put(SRC, {8, 9});
  // Makes a record for each row, pops its handle and the row value, then answers 1. The two
  // records take three cells each, and a run not reserved before the first call would be
  // interleaved with them.
  int64_t f = function({data(7), code(Op::NODE), code(Op::POP), code(Op::POP), data(1), code(Op::RET)});
  EXPECT_EQ(run(Op::SQL_SELECT, {SRC, 2, f}), (std::vector<int64_t>{TOP, 2}));
  EXPECT_EQ(ints(TOP, 2, -1), (std::vector<int64_t>{8, 9}));
  // Both nodes lie below the run reserved for the two rows.
  EXPECT_EQ(heap_ptr, TOP - 2 - 6);
  EXPECT_EQ(ints(TOP - 2, 6, -1), (std::vector<int64_t>{7, 0, 0, 7, 0, 0}));
}

}  // namespace
