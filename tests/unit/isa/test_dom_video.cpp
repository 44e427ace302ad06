/*
 * Checks what the document and video opcodes do to the operand stack. A sentinel lies below the
 * operands, so what is found above it afterwards shows whether an op took too many cells or left
 * some behind. The machine is reset once per test, the stack before each op run.
 */
#include <gtest/gtest.h>

#include <vector>

#include "op_fixture.h"

namespace {

using namespace op_fixture;
using V = std::vector<int64_t>;

constexpr int64_t SENTINEL = 4242;

class DomVideo : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
  // What op leaves above a sentinel laid below its operands.
  static V above_sentinel(Op op, const V& operands) {
    sp = 0;
    push_int(SENTINEL);
    for (int64_t v : operands) push_int(v);
    exec_opcode(op);
    V out = stack_ints();
    EXPECT_TRUE(!out.empty() && out[0] == SENTINEL) << op << " took the sentinel";
    // EXPECT does not stop the test, so an empty stack is returned as it is: begin() + 1 would lie
    // past its end.
    return out.empty() ? out : V(out.begin() + 1, out.end());
  }
};

TEST_F(DomVideo, DocumentWordsDropTheirOperands) {
  struct Case {
    Op op;
    V operands;
    int64_t result;
  } cases[] = {
      {Op::DOM_APPEND, {1, 2}, 1},   {Op::DOM_SET_ATTR, {1, 2, 3}, 1}, {Op::DOM_GET_BY_ID, {1000}, -1},
      {Op::DOM_EVENT, {1, 2, 3}, 1}, {Op::DOM_REMOVE, {1}, 1},         {Op::DOM_SET_TEXT, {1, 2}, 1},
      {Op::DOM_SET_HTML, {1, 2}, 1}, {Op::DOM_QUERY, {0}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(above_sentinel(c.op, c.operands), V{c.result}) << c.op;
  EXPECT_EQ(stack_underflow_count, 0);
}

TEST_F(DomVideo, IdentifiersCountOnIndependently) {
  // Ids are compared with the first ones handed out, whatever those were. The DOM_TEXT run in
  // between must not advance the DOM_CREATE count.
  int64_t el = above_sentinel(Op::DOM_CREATE, {5})[0];
  int64_t tx = above_sentinel(Op::DOM_TEXT, {5})[0];
  EXPECT_EQ(above_sentinel(Op::DOM_CREATE, {5}), V{el + 1});
  EXPECT_EQ(above_sentinel(Op::DOM_CREATE, {5}), V{el + 2});
  EXPECT_EQ(above_sentinel(Op::DOM_TEXT, {5}), V{tx + 1});
}

TEST_F(DomVideo, VideoWordsHaveNoBody) {
  for (int n = op_num(Op::VID_FRAME); n <= op_num(Op::VID_SAVE); ++n) {
    EXPECT_TRUE(op_is_no_body(n)) << n;
    sp = 0;
    push_int(SENTINEL);
    push_int(9);
    exec_opcode(n);
    EXPECT_EQ(stack_ints(), (V{SENTINEL, 9})) << n;
  }
}

}  // namespace
