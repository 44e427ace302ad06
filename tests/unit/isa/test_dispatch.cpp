#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/machine.h"
#include "core/profile.h"
#include "core/strpool.h"
#include "isa/dispatch.h"

namespace {

void clean() {
  mem_init();
  sp = 0;
  stack_underflow_count = 0;
  trace_mode = 0;
  profile_mode = 0;
}

TEST(Dispatch, RegistrationsAreSound) {
  std::string all;
  for (const std::string& p : dispatch_problems()) all += p + "\n";
  EXPECT_EQ(all, "");
}

// The numbers from 1 to OPCODE_MAX that have neither a body nor the no-body flag, as ranges. A
// family that lands takes its numbers out; the instruction set is whole, so it is empty, and a
// number that loses its body fails here.
// clang-format off
const std::vector<std::pair<int, int>> without_body = {
};
// clang-format on

TEST(Dispatch, NumbersWithoutBodyAreTheExpectedOnes) {
  std::set<int> expected;
  for (auto [lo, hi] : without_body)
    for (int op = lo; op <= hi; ++op) expected.insert(op);
  std::string gained, lost;
  for (int op = 1; op <= OPCODE_MAX; ++op) {
    bool missing = !op_body(op) && !op_is_no_body(op);
    if (missing && !expected.count(op)) lost += " " + std::to_string(op);
    if (!missing && expected.count(op)) gained += " " + std::to_string(op);
  }
  EXPECT_EQ(gained, "") << "these have a body now: take them out of without_body";
  EXPECT_EQ(lost, "") << "these lost their body";
}

TEST(Dispatch, OutOfRangeDoesNothing) {
  clean();
  push_int(7);
  for (int op : {0, -5, 5000, 962}) exec_opcode(op);
  EXPECT_EQ(sp, 1);
  EXPECT_EQ(cube_to_int(stack[0]), 7);
}

TEST(Dispatch, TraceLineAndListing) {
  clean();
  for (int i = 0; i < 10; ++i) push_int(i);
  stack[1] = int_to_cube(str_new_cstr("s"));
  stack[1].t[HDR_TYPE] = VT_CHAR;
  stack[2].t[HDR_TYPE] = VT_CELL;
  trace_mode = 1;
  pc = 6;
  testing::internal::CaptureStderr();
  exec_opcode(5000);
  std::string err = testing::internal::GetCapturedStderr();
  trace_mode = 0;
  std::string h = std::to_string(cube_to_int(stack[1]));
  EXPECT_EQ(err, "[005] ???         stack[10]: [0, " + h + ":문자, 2:셀, 3, 4, 5, 6, 7, ...]\n");
  sp = 0;
}

TEST(Dispatch, ProfileCountsOnlyLowNumbers) {
  clean();
  profile_mode = 1;
  opcode_counts[0] = 0;
  exec_opcode(Op::NOP);
  exec_opcode(Op::VEC729_ADD);
  EXPECT_EQ(opcode_counts[0], 1u);
  profile_mode = 0;
}

}  // namespace
