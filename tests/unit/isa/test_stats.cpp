#include <vector>

#include "op_harness.h"

namespace {

using namespace harness;

std::vector<int64_t> on_stack(Op op, std::initializer_list<int64_t> in) { return ints(run(op, Is(in))); }

TEST(Stats, StackDataSets) {
  struct Case {
    Op op;
    std::initializer_list<int64_t> in;
    std::vector<int64_t> want;
  } cases[] = {
      {Op::STAT_SUM, {1, 2, 3, 3}, {6}},
      {Op::STAT_SUM, {1, 2, 3, 5}, {6}},     // takes what the stack holds
      {Op::STAT_SUM, {7, 1, 2, 2}, {7, 3}},  // the values nearest the count first
      {Op::STAT_SUM, {9, -2}, {9, 0}},       // a count below 1 takes nothing
      {Op::STAT_SUM, {}, {0}},
      {Op::STAT_AVG, {1, 2, 2}, {1}},  // 3 / 2 is a tie: the truncated 1 stays
      {Op::STAT_AVG, {1, 2, 3, 3}, {2}},
      {Op::STAT_AVG, {-1, -2, 2}, {-1}},
      {Op::STAT_AVG, {1, 2, 3, 5}, {1}},  // divides by the requested 5
      {Op::STAT_AVG, {5, 0}, {5, 0}},
      {Op::STAT_MAX, {3, 9, 1, 3}, {9}},
      {Op::STAT_MAX, {-5, -2, -9, 3}, {-2}},
      {Op::STAT_MAX, {7, 0}, {7}},  // one value is always taken
      {Op::STAT_MAX, {5, 8, 1}, {5, 8}},
      {Op::STAT_MAX, {0}, {0}},
      {Op::STAT_MIN, {3, 9, 1, 3}, {1}},
      {Op::STAT_MIN, {4, 6, 9}, {4}},  // more requested than held
      {Op::STAT_MED, {5, 1, 3, 3}, {3}},
      {Op::STAT_MED, {4, 1, 3, 2, 4}, {3}},  // the upper of the two middle values
      {Op::STAT_MED, {-3, 8, -3, 3}, {-3}},
      {Op::STAT_MED, {7, 0}, {7, 0}},
      {Op::STAT_MED, {5, 1, 4}, {1}},        // two missing entries count as zeros: 0 0 1 5
      {Op::STAT_VAR, {1, 2, 3, 4, 4}, {1}},  // mean 2 (tie), deviations 1 0 1 4, 6 / 4 ties to 1
      {Op::STAT_VAR, {5, 5, 5, 3}, {0}},
      {Op::STAT_VAR, {1, 100, 2}, {2450}},
      {Op::STAT_VAR, {6, 0}, {6, 0}},
      {Op::STAT_VAR, {10, 3}, {22}},  // entries 10 0 0: mean 3, 67 / 3
      {Op::STAT_STD, {2, 4, 4, 4, 5, 5, 7, 9, 8}, {2000}},
      {Op::STAT_STD, {1, 100, 2}, {49000}},  // the integer root of 2450 is 49
      {Op::STAT_STD, {5, 5, 2}, {0}},
      {Op::STAT_STD, {-1}, {0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(on_stack(c.op, c.in), c.want) << opcode_info(c.op).en << " " << c.in.size();
}

TEST(Stats, ExtremesKeepTheWholeCube) {
  Cube marked = with_header(I(9), LAYER_FLOAT_MARK, VT_NUMBER, KIND_DATA);
  for (Op op : {Op::STAT_MAX, Op::STAT_MIN}) {
    std::vector<Cube> out = run(op, {marked, I(1)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(same(out[0], marked));
  }
  std::vector<Cube> out = run(Op::STAT_MAX, {I(9), marked, I(2)});  // equal: the first stays
  EXPECT_TRUE(same(out[0], marked));
}

TEST(Stats, TablesTakeAtMost256Values) {
  for (Op op : {Op::STAT_MED, Op::STAT_VAR}) {
    std::vector<Cube> in;
    for (int v = 1; v <= 300; ++v) in.push_back(I(v));
    in.push_back(I(300));
    std::vector<int64_t> out = ints(run(op, in));
    ASSERT_EQ(out.size(), 45u) << opcode_info(op).en;  // 1 .. 44 stay below the result
    EXPECT_EQ(out[43], 44);
    // 45 .. 300: the median is entry 128, 173; the variance (256^2 - 1) / 12 = 5461.25.
    EXPECT_EQ(out[44], op == Op::STAT_MED ? 173 : 5461);
  }
}

using StatsMemory = MemoryOps;

TEST_F(StatsMemory, Normalise) {
  struct Case {
    std::vector<int64_t> cells;
    int64_t n;
    std::vector<int64_t> want;
  } cases[] = {
      {{10, 20, 30}, 3, {0, 500, 1000}}, {{30, 10, 20}, 3, {1000, 0, 500}},
      {{5, 5, 5}, 3, {5, 5, 5}},        // no range: unchanged
      {{-3, 0, 4}, 3, {0, 429, 1000}},  // 3000 / 7 = 428.6
      {{7, 1, 2}, 2, {1000, 0, 2}},     // only the n cells
      {{7, 1, 2}, 0, {7, 1, 2}},
  };
  for (const Case& c : cases) {
    fill(20000, c.cells);
    EXPECT_EQ(exec(Op::STAT_NORM, {20000, c.n}), std::vector<int64_t>{c.n});
    EXPECT_EQ(cells(20000, 3), c.want);
    EXPECT_TRUE(has_int_header(memory[20000]));
  }
}

TEST_F(StatsMemory, DotProduct) {
  fill(20000, {1, 2, 3});
  fill(20010, {4, 5, 6});
  EXPECT_EQ(exec(Op::STAT_DOT, {20000, 20010, 3}), std::vector<int64_t>{32});
  EXPECT_EQ(exec(Op::STAT_DOT, {20000, 20010, 2}), std::vector<int64_t>{14});
  EXPECT_EQ(exec(Op::STAT_DOT, {20000, 20010, 0}), std::vector<int64_t>{0});
  EXPECT_EQ(exec(Op::STAT_DOT, {20000, 20010, -4}), std::vector<int64_t>{0});
  fill(20000, {CUBE_INT_MAX});
  fill(20010, {2});
  EXPECT_EQ(exec(Op::STAT_DOT, {20000, 20010, 1}), std::vector<int64_t>{-1});  // wraps at 24 trits
}

}  // namespace
