#include <gtest/gtest.h>

#include <string>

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

TEST(Dispatch, NoNumberRegisteredTwice) { EXPECT_TRUE(dispatch_duplicates().empty()); }

TEST(Dispatch, NoBodyNumbersHaveNoBody) {
  for (int op = 1; op <= OPCODE_MAX; ++op)
    if (op_is_no_body(op)) {
      EXPECT_EQ(op_body(op), nullptr) << op;
    }
}

// Lists what is still missing while families land; turns into a hard check once all exist.
TEST(Dispatch, ReportsNumbersWithoutBody) {
  std::string missing;
  int n = 0;
  for (int op = 1; op <= OPCODE_MAX; ++op)
    if (!op_body(op) && !op_is_no_body(op)) {
      ++n;
      if (n <= 40) missing += std::to_string(op) + " ";
    }
  if (n) printf("%d opcode numbers have no body yet: %s...\n", n, missing.c_str());
  SUCCEED();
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
  exec_opcode(0);
  exec_opcode(820);
  EXPECT_EQ(opcode_counts[0], 1u);
  profile_mode = 0;
}

}  // namespace
