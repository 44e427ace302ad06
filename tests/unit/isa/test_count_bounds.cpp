// Counts far past memory: every opcode that walks a run meets only the cells inside memory,
// so a count of 10^11 finishes at once and gives what the cells inside and the zeros past
// memory give; where those zeros would change the result, the opcode refuses.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "op_fixture.h"

namespace {

using namespace op_fixture;

constexpr int64_t BIG = 100'000'000'000;  // fits a cube, lies far past memory
constexpr int64_t X = 20000, V = 20100, D = 20200, E = 20300, S = 20400, I = 20500;
constexpr int64_t H = HEAP_TOP_INIT;  // the first result cell of a query
constexpr int64_t TOP_CELLS = 8;

// Cells from an address; an address below 0 counts from the end of memory (-3: the last
// three cells).
struct Cells {
  int64_t at;
  std::vector<int64_t> values;
};

struct Case {
  const char* name;
  Op op;
  std::vector<Cells> before;
  std::vector<int64_t> operands;  // -1 .. -TOP_CELLS: the last cells of memory
  std::vector<int64_t> stack;
  std::vector<Cells> after;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

int64_t address(int64_t at) { return at < 0 && at >= -TOP_CELLS ? MEM_MAX + at : at; }

void put(const Cells& c) {
  for (size_t k = 0; k < c.values.size(); ++k) cell_write(address(c.at) + k, int_to_cube(c.values[k]));
}

std::vector<int64_t> cells_at(const Cells& c) {
  std::vector<int64_t> v;
  for (size_t k = 0; k < c.values.size(); ++k) v.push_back(cube_to_int(cell_read(address(c.at) + k)));
  return v;
}

// Operands -1 .. -TOP_CELLS name the last cells of memory, as the cells do.
std::vector<int64_t> run_case(const Case& c) {
  sp = 0;
  for (int64_t v : c.operands) push_int(address(v));
  exec_opcode(c.op);
  return stack_ints();
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"stat_dot", Op::STAT_DOT, {{-3, {3, 4, 0}}, {X, {1, 2, 3}}}, {-3, X, BIG}, {11}, {}},
      {"vec_dot", Op::VEC_DOT, {{-3, {3, 4, 0}}, {X, {1, 2, 3}}}, {-3, X, BIG}, {11}, {}},
      {"vec_len", Op::VEC_LEN, {{-3, {3, 4, 0}}}, {-3, BIG}, {5}, {}},
      {"vec_norm", Op::VEC_NORM, {{-3, {3, 4, 0}}}, {-3, BIG}, {}, {{-3, {600, 800, 0}}}},
      // The zeros past memory take part in the minimum.
      {"stat_norm",
       Op::STAT_NORM,
       {{-6, {1, 2, 3, 4, 5, 6}}},
       {-6, BIG},
       {BIG},
       {{-6, {167, 333, 500, 667, 833, 1000}}}},
      {"stat_norm_constant", Op::STAT_NORM, {{-3, {5, 5, 5}}}, {-3, BIG}, {BIG}, {{-3, {1000, 1000, 1000}}}},
      // Every weight past memory is a zero weight.
      {"tmac",
       Op::TMAC,
       {{-3, {1, 0, -1}}, {X, {5, 7, 2}}, {V, {10}}},
       {-3, X, BIG, V},
       {BIG - 2},
       {{V, {13}}}},
      {"tvec", Op::TVEC, {{-3, {1, 0, -1}}, {X, {5, 7, 2}}}, {X, -3, BIG}, {3}, {}},
      {"zskp", Op::ZSKP, {{-4, {0, 4, 0, -1}}}, {-4, BIG}, {3, BIG - 2}, {}},
      {"zskp_from_below_memory", Op::ZSKP, {{0, {0, 4, 0, -1}}}, {-BIG, BIG + 4}, {3, BIG + 2}, {}},
      // Kernel BIG cells long, three of them inside memory; three outputs.
      {"tconv",
       Op::TCONV,
       {{-3, {1, 0, -1}}, {I, {1, 2, 3, 4, 5}}, {D, {9, 9, 9, 9}}},
       {I, -3, BIG + 2, BIG, D},
       {3},
       {{D, {-2, -2, -2, 9}}}},
      // An output that overwrites a kernel cell is seen by the outputs after it.
      {"tconv_output_over_kernel",
       Op::TCONV,
       {{I, {1, 2, 3, 4, 5}}, {D, {1, 1, 0, 0}}},
       {I, D, 4, 2, D + 1},
       {3},
       {{D, {1, 3, 11, 15}}}},
      {"tconv_output_makes_a_kernel_tap",
       Op::TCONV,
       {{I, {1, 2, 3, 4, 5}}, {D, {1, 0, 0, 0}}},
       {I, D, 4, 2, D + 1},
       {3},
       {{D, {1, 1, 5, 7}}}},
      {"smat_block_past_memory", Op::SMAT, {{X, {1, 2}}, {D, {9}}}, {X, -1, D, 1, 1, BIG}, {0}, {{D, {9}}}},
      {"smat_no_factors_zeroes_c_inside",
       Op::SMAT,
       {{-2, {9, 9}}},
       {X, X, -2, BIG, BIG, 0},
       {0},
       {{-2, {0, 0}}}},
      // One window of BIG cells, the last four of memory among them.
      {"tpool", Op::TPOOL, {{-4, {3, -50, 7, -2}}, {D, {9, 9}}}, {-4, BIG, BIG, D}, {1}, {{D, {-50, 9}}}},
      {"tpool_many_windows", Op::TPOOL, {{-3, {3, -5, 1}}}, {-3, BIG, 1, -3}, {BIG}, {{-3, {3, -5, 1}}}},
      {"weighted", Op::WEIGHTED, {{-3, {0, 0, 5}}, {V, {10, 20, 30}}}, {V, -3, BIG}, {30}, {}},
      {"gather",
       Op::GATHER,
       {{-3, {0, 1, 2}}, {V, {10, 20, 30}}, {D, {0, 0, 0, 9}}},
       {-3, V, D, BIG},
       {},
       {{D, {10, 20, 30, 9}}}},
      {"scatter",
       Op::SCATTER,
       {{-3, {7, 8, 9}}, {D, {0, 1, 2}}, {E, {0, 0, 0, 0}}},
       {-3, D, E, BIG},
       {},
       {{E, {7, 8, 9, 0}}}},
      {"join", Op::JOIN, {{V, {10, 20, 30}}, {E, {40}}}, {V, E, BIG, BIG, -2}, {}, {{-2, {10, 20}}}},
      // BIG rows of 2: the last four cells of memory are column 0, rows 0 .. 3.
      {"mat_trans",
       Op::MAT_TRANS,
       {{S, {1, 2, 3, 4, 5, 6, 7, 8}}},
       {S, -4, BIG, 2},
       {},
       {{-4, {1, 3, 5, 7}}}},
      {"sort2", Op::SORT2, {{-3, {3, 1, 2}}}, {-3, BIG}, {}, {{-3, {1, 2, 3}}}},
      // b past memory holds 0.
      {"sql_intersect_b_past_memory",
       Op::SQL_INTERSECT,
       {{X, {1, 2, 0}}, {-3, {2, 5, 7}}},
       {X, 3, -3, BIG},
       {H, 2},
       {{H - 1, {0, 2}}}},
      {"sql_except_b_past_memory",
       Op::SQL_EXCEPT,
       {{X, {1, 2, 0}}, {-3, {2, 5, 7}}},
       {X, 3, -3, BIG},
       {H, 1},
       {{H, {1}}}},
      // a past memory is BIG zeros: none is in b, so INTERSECT keeps only a's 2 ...
      {"sql_intersect_a_past_memory",
       Op::SQL_INTERSECT,
       {{-3, {1, 2, 3}}, {X, {2}}},
       {-3, BIG, X, 1},
       {H, 1},
       {{H, {2}}}},
      // ... and EXCEPT keeps them all, more than the heap holds.
      {"sql_except_a_past_memory", Op::SQL_EXCEPT, {{-3, {1, 2, 3}}, {X, {2}}}, {-3, BIG, X, 1}, {-1, 0}, {}},
      {"sql_where", Op::SQL_WHERE, {{-3, {9, 8, 7}}}, {-3, BIG, 0, 8}, {H, 1}, {{H, {8}}}},
      {"sql_where_from_below_memory",
       Op::SQL_WHERE,
       {{0, {9, 8, 7}}},
       {-BIG, BIG + 3, 0, 8},
       {H, 1},
       {{H, {8}}}},
      {"sql_where_zero_keys_past_memory", Op::SQL_WHERE, {{-3, {9, 8, 7}}}, {-3, BIG, 0, 0}, {-1, 0}, {}},
      {"sql_count", Op::SQL_COUNT, {{-3, {5, 0, 5}}}, {-3, BIG, 5, 0}, {2}, {}},
      {"sql_count_zero_keys_past_memory", Op::SQL_COUNT, {{-3, {5, 0, 5}}}, {-3, BIG, 0, 0}, {BIG - 2}, {}},
      // The two keys past memory are zeros of the mean.
      {"sql_avg", Op::SQL_AVG, {{-2, {1000, 2000}}}, {-2, 4, 0}, {750000}, {}},
      {"sql_avg_far_past_memory", Op::SQL_AVG, {{-2, {1000, 2000}}}, {-2, BIG, 0}, {0}, {}},
      {"sql_update", Op::SQL_UPDATE, {{-2, {1, 2}}}, {-2, BIG, 0, 7}, {BIG}, {{-2, {7, 7}}}},
      {"sql_delete", Op::SQL_DELETE, {{-3, {5, 6, 7}}}, {-3, BIG, 1}, {BIG - 1}, {{-3, {5, 7, 0}}}},
      {"sql_join", Op::SQL_JOIN, {{X, {1}}}, {X, BIG, X, 1, 0}, {-1, 0}, {}},
      {"sql_union", Op::SQL_UNION, {{X, {1}}}, {X, 1, -1, BIG}, {-1, 0}, {}},
      // Each run of zeros past memory is folded in once: the sum keeps its value, the
      // product becomes 0, trit OR keeps the larger trits.
      {"reduce_sum", Op::REDUCE, {{-2, {5, 7}}}, {-2, BIG, op_num(Op::ADD)}, {12}, {}},
      {"reduce_product", Op::REDUCE, {{-2, {5, 7}}}, {-2, BIG, op_num(Op::DIV)}, {0}, {}},
      {"reduce_from_below_memory", Op::REDUCE, {{0, {5, 7}}}, {-BIG, BIG + 2, op_num(Op::SUB)}, {-12}, {}},
      {"reduce_or", Op::REDUCE, {{-2, {-4, 3}}}, {-2, BIG, op_num(Op::TRIT_OR)}, {3}, {}},
      {"allreduce",
       Op::ALLREDUCE,
       {{-5, {5, 7, 0, 0, 0}}},
       {-5, BIG, op_num(Op::ADD), -3},
       {12},
       {{-3, {12, 12, 12}}}},
      // More elements than memory has cells: nothing runs, dst is pushed back.
      {"zipwith", Op::ZIPWITH, {{D, {9}}}, {X, X, BIG, 0, D}, {D}, {{D, {9}}}},
      {"comprehension", Op::COMPREHENSION, {{-3, {1, 2, 3}}}, {-3, BIG, 0, 0}, {H, 0}, {}},
      {"vec_add", Op::VEC_ADD, {{X, {1, 2, 3}}, {D, {9, 9, 9}}}, {X, X, BIG, D}, {}, {{D, {9, 9, 9}}}},
      {"vec_mul", Op::VEC_MUL, {{X, {1, 2, 3}}, {D, {9, 9, 9}}}, {X, 2, BIG, D}, {}, {{D, {9, 9, 9}}}},
      {"next_perm", Op::NEXT_PERM, {{-3, {1, 2, 3}}}, {-3, BIG}, {-1}, {{-3, {1, 2, 3}}}},
      {"prev_perm", Op::PREV_PERM, {{-3, {3, 2, 1}}}, {-3, BIG}, {-1}, {{-3, {3, 2, 1}}}},
      {"shuffle", Op::SHUFFLE, {{-3, {1, 2, 3}}}, {-3, BIG}, {}, {{-3, {1, 2, 3}}}},
  };
  return table;
}

class CountBounds : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    reset_machine();
    for (int64_t k = 1; k <= TOP_CELLS; ++k) cell_write(MEM_MAX - k, int_to_cube(0));
    for (int64_t a = X; a < I + 16; ++a) cell_write(a, int_to_cube(0));
    for (int64_t a = 0; a < 8; ++a) cell_write(a, int_to_cube(0));
  }
};

TEST_P(CountBounds, FinishesWithWhatTheCellsInsideGive) {
  const Case& c = GetParam();
  for (const Cells& cells : c.before) put(cells);
  EXPECT_EQ(run_case(c), c.stack);
  for (const Cells& cells : c.after) EXPECT_EQ(cells_at(cells), cells.values) << "cells at " << cells.at;
}

INSTANTIATE_TEST_SUITE_P(Ops, CountBounds, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A refused record counts all its missing operands at once, up to the largest count; the
// empty pops after it keep the count there instead of overflowing it.
TEST(EmptyPops, StopCountingAtTheLargestCount) {
  reset_machine();
  constexpr int64_t T = 30000;
  cell_write(T, int_to_cube(BIG));  // BIG columns: no record fits
  cell_write(T - 1, int_to_cube(0));
  EXPECT_EQ(run_on(Op::RECORD, {T}), std::vector<int64_t>{-1});
  EXPECT_EQ(stack_underflow_count, INT32_MAX);
  sp = 0;
  exec_opcode(Op::ADD);
  EXPECT_EQ(stack_underflow_count, INT32_MAX);
}

}  // namespace
