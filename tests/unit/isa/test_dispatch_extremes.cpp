#include <gtest/gtest.h>

#include <climits>

#include "core/machine.h"
#include "core/profile.h"
#include "isa/dispatch.h"

namespace {

// EVAL and MACRO hand exec_opcode the low 32 bits of any popped value, so every int32 reaches
// the range test, which must not overflow on INT_MIN.
TEST(DispatchExtremes, Int32LimitsDoNothing) {
  mem_init();
  sp = 0;
  trace_mode = 0;
  profile_mode = 0;
  push_int(7);
  for (int op : {INT_MIN, INT_MIN + 1, INT_MAX}) {
    exec_opcode(op);
    EXPECT_EQ(op_body(op), nullptr) << op;
  }
  EXPECT_EQ(sp, 1);
  EXPECT_EQ(cube_to_int(stack[0]), 7);
  sp = 0;
}

}  // namespace
