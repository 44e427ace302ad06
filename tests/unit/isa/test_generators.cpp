// Modules as address ranges, iterator steps, and generators and coroutines on the return
// stack.
#include "heap_fixture.h"
#include "op_harness.h"

namespace {

using namespace heap_fixture;

using Generators = HeapTest;

// The first record a test makes has its top cell here and extends downward.
constexpr int64_t TOP = HEAP_TOP_INIT;

// The last word listed becomes the top of the return stack.
void set_rstack(std::initializer_list<int32_t> words) {
  rsp = 0;
  for (int32_t w : words) rstack[rsp++] = w;
}
std::vector<int32_t> rstack_words() { return std::vector<int32_t>(rstack, rstack + rsp); }

TEST_F(Generators, ModulesAreAddressRanges) {
  put(SRC, {0, 8});
  // MOD_EXISTS asks whether the cell is nonzero, so SRC, holding 0, gives -1. MOD_GET adds its
  // offset: 1 and -2 make cell -1, which reads as 0. MOD_META returns an address below the cell
  // limit unchanged, and YIELD_FROM returns a negative one as it is.
  struct Case {
    Op op;
    std::vector<int64_t> in, want;
  } cases[] = {
      {Op::MOD_LOAD, {5}, {-1}},        {Op::MOD_GET, {SRC, 1}, {8}},           {Op::MOD_GET, {1, -2}, {0}},
      {Op::MOD_EXISTS, {SRC + 1}, {1}}, {Op::MOD_EXISTS, {SRC}, {-1}},          {Op::MOD_EXISTS, {-1}, {-1}},
      {Op::MOD_META, {12}, {12}},       {Op::MOD_META, {MEM_CELL_LIMIT}, {-1}}, {Op::MOD_PATH_ADD, {3}, {0}},
      {Op::MOD_RELOAD, {3}, {0}},       {Op::YIELD_FROM, {SRC + 1}, {8}},       {Op::YIELD_FROM, {-6}, {-6}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.op, c.in), c.want) << c.op;
  EXPECT_EQ(run1(Op::MOD_LOAD, {new_str("m")}), heap_ptr);
  EXPECT_EQ(run(Op::MOD_SET, {SRC, 2, 6}), std::vector<int64_t>{});
  EXPECT_EQ(int_at(SRC + 2), 6);
  run(Op::MOD_SET, {1, -2, 6});  // cell -1: nothing
  // The opcodes handle addresses outside memory themselves, so the out-of-bounds count stays at 0.
  EXPECT_EQ(mem_oob_count, 0);
}

TEST_F(Generators, NextStepsARecordUntilItsEnd) {
  put(SRC, {4, -2});
  int64_t it = run1(Op::ITER, {SRC, 2});
  // Four steps over two cells: -1 marks the end and repeats on further steps.
  std::vector<int64_t> got;
  for (int i = 0; i < 4; ++i) got.push_back(run1(Op::GEN_NEXT, {it}));
  EXPECT_EQ(got, (std::vector<int64_t>{4, -2, -1, -1}));
  // Records and elements outside memory read as 0; nothing is written there.
  put(SRC + 10, {0, 2, -50});  // index, count, base upward
  // A record is addressed by its top cell, here SRC + 12, which holds the base. The element at -50
  // reads as 0, but the index still advances to 1.
  EXPECT_EQ(run1(Op::GEN_NEXT, {SRC + 12}), 0);
  EXPECT_EQ(int_at(SRC + 10), 1);
  // A record at 1 would keep its index in cell -1, so the step reports the end.
  EXPECT_EQ(run1(Op::GEN_NEXT, {1}), -1);
  EXPECT_EQ(mem_oob_count, 0);
}

TEST_F(Generators, YieldsAndSendsMoveOnTheReturnStack) {
  // With pc at 20, GEN_YIELD swaps pc with the top return word, while YIELD pops it and saves
  // nothing. GEN_SEND goes to 60 and saves 20, but only with a valid target and a return stack
  // that is not empty. GEN_CLOSE drops the top word only if it equals its operand, so 7 leaves {7,
  // 8} alone.
  struct Case {
    Op op;
    std::vector<int64_t> in;
    std::initializer_list<int32_t> rs;
    int32_t want_pc;
    std::vector<int32_t> want_rs;
  } cases[] = {
      {Op::GEN_YIELD, {9}, {5}, 5, {5, 20}},     {Op::GEN_YIELD, {9}, {}, 20, {20}},
      {Op::YIELD, {9}, {3, 7}, 7, {3}},          {Op::YIELD, {9}, {}, 20, {}},
      {Op::GEN_SEND, {60, 9}, {3}, 60, {3, 20}}, {Op::GEN_SEND, {60, 9}, {}, 20, {}},
      {Op::GEN_SEND, {-1, 9}, {3}, 20, {3}},     {Op::GEN_THROW, {60, 9}, {3}, 20, {3}},
      {Op::GEN_CLOSE, {7}, {7, 8}, 20, {7, 8}},  {Op::GEN_CLOSE, {8}, {7, 8}, 20, {7}},
  };
  for (const Case& c : cases) {
    set_rstack(c.rs);
    pc = 20;
    std::vector<int64_t> out = run(c.op, c.in);
    EXPECT_EQ(out, c.op == Op::GEN_CLOSE ? std::vector<int64_t>{} : std::vector<int64_t>{9}) << c.op;
    EXPECT_EQ(pc, c.want_pc) << c.op;
    EXPECT_EQ(rstack_words(), c.want_rs) << c.op;
  }
}

TEST_F(Generators, Coroutines) {
  int64_t co = run1(Op::CORO_NEW, {77});
  EXPECT_EQ(co, TOP);
  // The entry address sits in the top cell, with two zero cells below it.
  EXPECT_EQ(ints(TOP - 2, 3), (std::vector<int64_t>{0, 0, 77}));
  pc = 20;
  EXPECT_EQ(run(Op::CORO_RESUME, {co}), std::vector<int64_t>{});
  EXPECT_EQ(pc, 77);
  EXPECT_EQ(rstack_words(), std::vector<int32_t>{20});
  // The handle lies at the bottom, so the status check has to search the whole return stack and
  // not just its top.
  set_rstack({static_cast<int32_t>(co), 4, 5});
  EXPECT_EQ(run1(Op::CORO_STATUS, {co}), 1);
  EXPECT_EQ(run1(Op::CORO_STATUS, {6}), -1);
  set_rstack({});
  EXPECT_EQ(run1(Op::CORO_STATUS, {0}), -1);
}

}  // namespace
