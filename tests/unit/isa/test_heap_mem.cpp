/*
 * Exercises the opcodes that allocate, free, read and fold heap memory. Blocks come off the top:
 * ALLOC and REF return the old heap_ptr and move it down towards mem_count, and FREE sets it back
 * to the address given. Source data is put at SRC, away from the blocks being allocated. Plain
 * results are compared as integers through run and run1, while run_cubes keeps headers so that
 * type, layer and kind can be compared too.
 */
#include "heap_fixture.h"
#include "op_harness.h"

namespace {

using namespace heap_fixture;
using harness::same;
using harness::with_header;

using HeapMem = HeapTest;

constexpr int64_t TOP = HEAP_TOP_INIT;

// ADDR treats a value of this type differently from a plain number, so the header has to be set by
// hand.
Cube cell_ref(int64_t v) { return with_header(int_to_cube(v), LAYER_PLAIN, VT_CELL, KIND_DATA); }

std::vector<Cube> run_cubes(Op o, std::initializer_list<Cube> in) {
  sp = 0;
  for (const Cube& c : in) push(c);
  exec_opcode(op_num(o));
  return std::vector<Cube>(stack, stack + sp);
}

TEST_F(HeapMem, AddrRoundsCellReferences) {
  // A cell reference is rounded toward zero to a multiple of 14: 30 gives 28, -30 gives -28 and 13
  // gives 0. A plain 30 is left as it is.
  struct Case {
    Cube x;
    int64_t want;
  } cases[] = {{cell_ref(30), 28}, {int_to_cube(30), 30}, {cell_ref(-30), -28}, {cell_ref(13), 0}};
  for (const Case& c : cases)
    EXPECT_EQ(harness::ints(run_cubes(Op::ADDR, {c.x})), std::vector<int64_t>{c.want});
}

TEST_F(HeapMem, AllocAndFree) {
  EXPECT_EQ(run1(Op::ALLOC, {10}), TOP);
  EXPECT_EQ(heap_ptr, TOP - 10);
  EXPECT_TRUE(run(Op::FREE, {TOP}).empty());
  EXPECT_EQ(heap_ptr, TOP);
  // The first size is one more than the gap down to BUMP_BASE. Negative sizes must be refused as
  // well, since subtracting one would move heap_ptr up.
  struct Case {
    int64_t n, want;
  } refused[] = {{TOP - BUMP_BASE + 1, -1}, {-5, -1}, {-TOP, -1}};
  for (const Case& c : refused) {
    EXPECT_EQ(run1(Op::ALLOC, {c.n}), c.want) << c.n;
    EXPECT_EQ(heap_ptr, TOP) << c.n;
  }
  EXPECT_EQ(run1(Op::ALLOC, {TOP - BUMP_BASE}), TOP);  // exactly down to mem_count
  EXPECT_EQ(heap_ptr, BUMP_BASE);
  // FREE ignores an address below mem_count or past the end of memory, either of which would leave
  // heap_ptr out of range.
  for (int64_t bad : {int64_t{BUMP_BASE - 1}, int64_t{MEM_MAX}}) {
    run(Op::FREE, {bad});
    EXPECT_EQ(heap_ptr, BUMP_BASE) << bad;
  }
}

TEST_F(HeapMem, RefBoxesAValueInACellOfItsOwn) {
  mem_count = 50;
  heap_ptr = 100;
  EXPECT_EQ(run1(Op::REF, {5}), 100);
  EXPECT_EQ(heap_ptr, 99);
  EXPECT_EQ(run1(Op::DEREF, {100}), 5);
  EXPECT_EQ(run1(Op::ALLOC, {2}), 99);  // the block starts below the box
  EXPECT_EQ(run1(Op::DEREF, {100}), 5);
  // With heap_ptr equal to mem_count not even the one cell of a box is free.
  heap_ptr = 50;
  EXPECT_EQ(run1(Op::REF, {6}), -1);
  EXPECT_EQ(heap_ptr, 50);
}

TEST_F(HeapMem, ReadsGiveWholeCubesOrZero) {
  Cube v = with_header(int_to_cube(-41), 1, VT_CHAR, KIND_CHAIN);
  memory[SRC] = v;
  for (Op o : {Op::DEREF, Op::VOLATILE, Op::ATOMIC}) {
    EXPECT_TRUE(same(run_cubes(o, {int_to_cube(SRC)})[0], v)) << opcode_info(o).en;
    for (int64_t bad : {int64_t{-1}, int64_t{MEM_MAX}})
      EXPECT_TRUE(same(run_cubes(o, {int_to_cube(bad)})[0], int_to_cube(0))) << opcode_info(o).en;
  }
  Cube borrowed = run_cubes(Op::BORROW, {int_to_cube(SRC)})[0];
  // BORROW changes the layer to 7 in the copy it pushes; the cell in memory keeps layer 1.
  EXPECT_TRUE(same(borrowed, with_header(int_to_cube(-41), 7, VT_CHAR, KIND_CHAIN)));
  EXPECT_TRUE(same(memory[SRC], v));
  EXPECT_TRUE(same(run_cubes(Op::BORROW, {int_to_cube(-1)})[0], int_to_cube(0)));
  EXPECT_TRUE(same(run_cubes(Op::RAW, {v})[0], with_header(int_to_cube(-41), 0, 0, 0)));
}

TEST_F(HeapMem, ScatterAndGatherThroughIndexCells) {
  put(SRC, {10, 20, 30});     // values
  put(SRC + 10, {2, 0, -1});  // indexes
  // Value i goes to the target plus index i: 10 to SRC + 22, 20 to SRC + 20 and 30 to SRC + 19,
  // just below the target.
  run(Op::SCATTER, {SRC, SRC + 10, SRC + 20, 3});
  EXPECT_EQ(ints(SRC + 19, 4), (std::vector<int64_t>{30, 20, 0, 10}));
  put(SRC + 40, {7, 7, 7});
  run(Op::GATHER, {SRC + 10, SRC, SRC + 40, 3});
  EXPECT_EQ(ints(SRC + 40, 3), (std::vector<int64_t>{30, 10, 0}));  // a negative index is fine
  // An index landing outside memory, or an index cell outside it, skips the element.
  put(SRC + 40, {7, 7, 7});
  // With base 0 the indexes name cells 2, 0 and -1. The last is outside memory, so its target
  // keeps the 7.
  run(Op::GATHER, {SRC + 10, 0, SRC + 40, 3});
  EXPECT_EQ(ints(SRC + 40, 3), (std::vector<int64_t>{int_at(2), int_at(0), 7}));
  memory[0] = int_to_cube(55);
  // The index cells are -1 and 0. The first does not exist, so the 10 is skipped; the second holds
  // 55, so the 20 goes to cell 55 and cell 0 is left alone.
  run(Op::SCATTER, {SRC, -1, 0, 2});
  EXPECT_EQ(int_at(0), 55);
  run(Op::GATHER, {-1, 0, SRC + 40, 1});
  // The only index cell lies outside memory, so the target still holds what the earlier GATHER
  // copied from cell 2.
  EXPECT_EQ(int_at(SRC + 40), int_at(2));
  memory[0] = Cube{};
}

TEST_F(HeapMem, FoldsLeftToRight) {
  put(SRC, {10, 3, 2});
  put(SRC + 10, {2, 3, 4});
  // SUB folds from the left, 10 - 3 - 2 = 5, and operator 0 adds, 10 + 3 + 2 = 15. ALLREDUCE gives
  // the sum whichever operator it gets here: 15 with SUB and 9 with DIV.
  struct Case {
    Op op;
    std::vector<int64_t> operands;
    int64_t want;
  } cases[] = {
      {Op::REDUCE, {SRC, 3, op_num(Op::SUB)}, 5},
      {Op::REDUCE, {SRC + 10, 3, op_num(Op::DIV)}, 24},
      {Op::REDUCE, {SRC + 10, 3, op_num(Op::MUL)}, 9},
      {Op::REDUCE, {SRC, 3, 0}, 15},
      {Op::REDUCE, {SRC, 0, 0}, 0},
      {Op::REDUCE, {SRC + 10, 2, op_num(Op::TRIT_AND)}, 2},
      {Op::ALLREDUCE, {SRC, 3, op_num(Op::SUB), SRC + 20}, 15},
      {Op::ALLREDUCE, {SRC + 10, 3, op_num(Op::DIV), SRC + 20}, 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(c.op, c.operands), std::vector<int64_t>{c.want})
        << opcode_info(c.op).en << " " << c.operands[2];
  // ALLREDUCE also stores its result in each of the three target cells. The fourth stays 0, which
  // shows that it stops at the count.
  EXPECT_EQ(ints(SRC + 20, 4), (std::vector<int64_t>{9, 9, 9, 0}));
}

TEST_F(HeapMem, AFoldOfOneCellIsThatCell) {
  Cube v = with_header(int_to_cube(4), 0, VT_CHAR, KIND_DATA);
  memory[SRC] = v;
  memory[SRC + 5] = int_to_cube(1);
  // With one cell no arithmetic takes place, so the char type survives.
  EXPECT_TRUE(same(run_cubes(Op::REDUCE, {int_to_cube(SRC), int_to_cube(1), int_to_cube(0)})[0], v));
  // ALLREDUCE with no cells pushes the first cell and writes nothing.
  EXPECT_TRUE(same(
      run_cubes(Op::ALLREDUCE, {int_to_cube(SRC), int_to_cube(0), int_to_cube(0), int_to_cube(SRC + 5)})[0],
      v));
  EXPECT_EQ(int_at(SRC + 5), 1);
}

TEST_F(HeapMem, BarrierTakesOneAndPushesOne) {
  // Only the 9 is consumed; the 4 below it stays under the pushed 1.
  EXPECT_EQ(run(Op::BARRIER, {4, 9}), (std::vector<int64_t>{4, 1}));
}

}  // namespace
