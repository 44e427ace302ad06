// Enums, sum pairs, tuples and structs in the heap and the bump region, and the answers of
// the type words.
#include "heap_fixture.h"
#include "op_harness.h"

namespace {

using namespace heap_fixture;

using Groups = HeapTest;

// The heap grows downward from here, so the addresses below are counted back from TOP.
constexpr int64_t TOP = HEAP_TOP_INIT;

// The first value pushed lies at the returned address and the others below it: 10 at TOP, 20 at
// TOP - 1, 30 at TOP - 2. SPREAD takes the count and then the address, and walks down the same
// way, which restores the original order.
TEST_F(Groups, TupleAndSpreadRoundTrip) {
  EXPECT_EQ(run(Op::TUPLE, {10, 20, 30, 3}), std::vector<int64_t>{TOP});
  EXPECT_EQ(ints(TOP - 2, 3), (std::vector<int64_t>{30, 20, 10}));
  EXPECT_EQ(heap_ptr, TOP - 3);
  EXPECT_EQ(run(Op::SPREAD, {3, TOP}), (std::vector<int64_t>{10, 20, 30}));
  // Cells of the group outside memory are skipped.
  memory[0] = int_to_cube(5);
  // The walk covers cells 1, 0, -1 and -2. The two negative ones push nothing, not even a zero, so
  // fewer values than the count come back.
  EXPECT_EQ(run(Op::SPREAD, {4, 1}), (std::vector<int64_t>{0, 5}));
  EXPECT_EQ(run(Op::SPREAD, {1000000, -2}), std::vector<int64_t>{});
  EXPECT_EQ(run(Op::SPREAD, {0, TOP}), std::vector<int64_t>{});
  // Cell 0 is cleared by hand so that the 5 does not stay behind for later code.
  memory[0] = Cube{};
}

// These two store the value popped first at the address, the reverse of TUPLE: 7 lands at TOP and
// the 0 from the underflow at TOP - 1.
TEST_F(Groups, CountedGroupsPushTheirCount) {
  for (Op op : {Op::PRODUCT_T, Op::MULTI_RET}) {
    reset_machine();
    EXPECT_EQ(run(op, {7, 2}), (std::vector<int64_t>{TOP, 2})) << op;
    EXPECT_EQ(stack_underflow_count, 1) << op;                        // the missing value is stored as 0
    EXPECT_EQ(ints(TOP - 1, 2), (std::vector<int64_t>{0, 7})) << op;  // the value at h
    // A count of 0 or less takes no value and no heap: the 7 stays, the address is the current
    // heap_ptr, and the count is pushed back as given.
    EXPECT_EQ(run(op, {7, 0}), (std::vector<int64_t>{7, heap_ptr, 0})) << op;
    EXPECT_EQ(run(op, {7, -4}), (std::vector<int64_t>{7, heap_ptr, -4})) << op;
    EXPECT_EQ(heap_ptr, TOP - 2) << op;
  }
  EXPECT_EQ(run(Op::TUPLE, {7, 0}), (std::vector<int64_t>{7, heap_ptr}));
}

// Cubes stored in the heap keep their whole header, not just their value. An enum takes nine cells
// downward from its address, and item i lies at address - i, so address 2 with index 3 means cell
// -1: the write there is dropped and the read gives 0.
TEST_F(Groups, GroupsKeepHeaders) {
  Cube ch = harness::with_header(int_to_cube(65), 4, VT_CHAR, KIND_DATA);
  harness::run(Op::TUPLE, {ch, harness::I(1)});
  EXPECT_TRUE(harness::same(memory[TOP], ch));
  exec_opcode(Op::ENUM);
  int64_t e = pop_int();
  EXPECT_EQ(heap_ptr, e - 9);
  harness::run(Op::ENUM_VAL, {harness::I(e), harness::I(3), ch});
  EXPECT_EQ(sp, 0);
  std::vector<Cube> got = harness::run(Op::ENUM_DATA, {harness::I(e), harness::I(3)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(harness::same(got[0], ch));
  harness::run(Op::ENUM_VAL, {harness::I(2), harness::I(3), ch});  // cell -1: nothing
  EXPECT_EQ(run1(Op::ENUM_DATA, {2, 3}), 0);
}

// SUM_TYPE stores its first operand at the address and the second one below, then pushes the fixed
// count 2. UNION_T only drops the top value.
TEST_F(Groups, SumPairAndUnion) {
  EXPECT_EQ(run(Op::SUM_TYPE, {4, 5}), (std::vector<int64_t>{TOP, 2}));
  EXPECT_EQ(ints(TOP - 1, 2), (std::vector<int64_t>{5, 4}));
  EXPECT_EQ(run(Op::UNION_T, {1, 4, 5}), (std::vector<int64_t>{1, 4}));
}

// A struct takes one cell of the bump region, which grows upward, so the second address is one
// higher and mem_count ends two above its base.
TEST_F(Groups, StructsAreConsecutiveCellReferences) {
  std::vector<Cube> a = harness::run(Op::STRUCT, {});
  std::vector<Cube> b = harness::run(Op::STRUCT, {});
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(cube_to_int(a[0]), BUMP_BASE);
  EXPECT_EQ(cube_to_int(b[0]), BUMP_BASE + 1);
  EXPECT_EQ(b[0].t[HDR_TYPE], VT_CELL);
  EXPECT_EQ(mem_count, BUMP_BASE + 2);
}

using harness::I;

Cube tagged(int64_t v, int8_t layer, int8_t type) {
  return harness::with_header(I(v), layer, type, KIND_DATA);
}

// TC_INST packs its operands as a * 729 + b, so 2 and 5 give 1463 and -1 and 3 give -726; HKT uses
// 27, giving 59. For UNIFY, 0 matches anything and yields the other side. TYPE_FAM adds its
// operands into an address: 100 - 101 = -1 lies outside memory and reads as 0. SV_CLASS with
// address -5 stores nothing but still pushes the address.
TEST(TypeWords, IntegerAnswers) {
  struct Case {
    Op op;
    std::vector<Cube> in;
    std::vector<int64_t> want;
  } cases[] = {
      {Op::TC_INST, {I(2), I(5)}, {1463}},
      {Op::HKT, {I(2), I(5)}, {59}},
      {Op::TC_INST, {I(-1), I(3)}, {-726}},
      {Op::TYPEOF, {I(4)}, {1}},
      {Op::TYPEOF, {harness::F(1.5)}, {2}},
      {Op::TYPEOF, {tagged(4, 0, VT_CELL)}, {-1}},
      {Op::TYPEOF, {}, {1}},
      {Op::NARROW, {I(4), I(1)}, {4, 1}},
      {Op::NARROW, {I(4), I(0)}, {4, -1}},
      {Op::UNIFY, {I(0), I(7)}, {7}},
      {Op::UNIFY, {I(7), I(0)}, {7}},
      {Op::UNIFY, {I(7), I(7)}, {7}},
      {Op::UNIFY, {I(7), I(8)}, {-1}},
      {Op::UNIFY, {I(0), I(0)}, {0}},
      {Op::SUBTYPE, {I(3), I(3)}, {1}},
      {Op::SUBTYPE, {I(3), I(4)}, {-1}},
      {Op::SV_CLASS, {I(-5), I(9)}, {-5}},
      {Op::TYPE_FAM, {I(100), I(-101)}, {0}},
      {Op::CAST, {I(-42), I(7)}, {-42}},
      {Op::TYPECHECK, {tagged(4, 0, VT_CHAR), I(0)}, {1}},
      {Op::ISINSTANCE, {tagged(4, 0, VT_CHAR), I(1)}, {-1}},
  };
  for (const Case& c : cases) EXPECT_EQ(harness::ints(harness::run(c.op, c.in)), c.want) << c.op;
}

// The target decides what CAST does: 1 keeps the value trits and resets the type to NUMBER, 2
// writes the integer out as a new string, and 5 returns the cube with its header untouched, as
// WIDEN does.
TEST(TypeWords, HeadersThatStayOrGo) {
  Cube f = harness::F(2.5);
  std::vector<Cube> out = harness::run(Op::CAST, {f, I(1)});  // the raw trits as an integer
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(cube_to_int(out[0]), cube_to_int(f));
  EXPECT_EQ(out[0].t[HDR_TYPE], VT_NUMBER);
  for (Op op : {Op::WIDEN, Op::CAST}) {
    out = harness::run(op, {tagged(9, 3, VT_CELL), I(5)});
    ASSERT_EQ(out.size(), 1u) << op;
    EXPECT_TRUE(harness::same(out[0], tagged(9, 3, VT_CELL))) << op;
  }
  out = harness::run(Op::CAST, {I(-42), I(2)});
  ASSERT_EQ(out.size(), 1u);
  int64_t h = cube_to_int(out[0]);
  // Must hold before str_ptr and str_len are given the handle.
  ASSERT_TRUE(str_is_handle(h));
  EXPECT_EQ(std::string(str_ptr(h), str_len(h)), "-42");
}

// The two directions differ: SV_CLASS stores only the integer and drops the CHAR header, while
// TYPE_FAM returns the cell at base + index with its header intact.
TEST(TypeWords, TypeTablesInMemory) {
  constexpr int64_t BASE = 500000;
  harness::run(Op::SV_CLASS, {I(BASE), tagged(6, 2, VT_CHAR)});
  EXPECT_TRUE(harness::same(memory[BASE], I(6)));  // a plain integer
  memory[BASE + 1] = tagged(8, 1, VT_CELL);
  std::vector<Cube> out = harness::run(Op::TYPE_FAM, {I(BASE), I(1)});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(harness::same(out[0], memory[BASE + 1]));
  // These are plain tests with no fixture to reset the machine, so the cells used are emptied
  // here.
  memory[BASE] = memory[BASE + 1] = Cube{};
}

}  // namespace
