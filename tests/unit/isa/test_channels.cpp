// Calls standing for threads, channels as ring buffers in the heap, and promises.
#include "heap_fixture.h"
#include "op_harness.h"

namespace {

using namespace heap_fixture;

using Channels = HeapTest;

constexpr int64_t TOP = HEAP_TOP_INIT;

std::vector<int32_t> rstack_words() { return std::vector<int32_t>(rstack, rstack + rsp); }

TEST_F(Channels, CallsRunTheFunctionAtOnce) {
  struct Case {
    Op op;
    std::vector<int64_t> in, want;
  } cases[] = {
      {Op::THREAD, {90}, {}},
      {Op::SPAWN, {90}, {90}},
      {Op::SCHEDULE, {5000, 90}, {1}},
  };
  for (const Case& c : cases) {
    rsp = 0;
    pc = 20;
    EXPECT_EQ(run(c.op, c.in), c.want) << c.op;
    EXPECT_EQ(pc, 90) << c.op;
    EXPECT_EQ(rstack_words(), std::vector<int32_t>{20}) << c.op;
  }
}

TEST_F(Channels, AsyncLeavesItsPromiseOnTheReturnStack) {
  pc = 20;
  EXPECT_EQ(run(Op::ASYNC, {90}), std::vector<int64_t>{TOP});
  EXPECT_EQ(pc, 90);
  EXPECT_EQ(rstack_words(), (std::vector<int32_t>{20, static_cast<int32_t>(TOP)}));
  EXPECT_EQ(heap_ptr, TOP - 3);
  EXPECT_EQ(run1(Op::AWAIT, {TOP}), 0);
  EXPECT_EQ(run1(Op::PROMISE_RESOLVE, {TOP, 55}), 1);
  EXPECT_EQ(run1(Op::AWAIT, {TOP}), 55);
  EXPECT_EQ(int_at(TOP), 1);
}

TEST_F(Channels, ChannelsKeepSendingOrderAndTheirCapacity) {
  int64_t ch = run1(Op::CHANNEL, {0});
  EXPECT_EQ(heap_ptr, TOP - 20);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(run1(Op::CH_SEND, {ch, i}), 1) << i;
  EXPECT_EQ(run1(Op::CH_SEND, {ch, 99}), -1);
  ch = run1(Op::CHANNEL, {3});
  std::vector<int64_t> got;
  for (int64_t v : {1, 2, 3}) run1(Op::CH_SEND, {ch, v});
  got.push_back(run1(Op::CH_RECV, {ch}));
  run1(Op::CH_SEND, {ch, 4});  // wraps to the first item cell
  for (int i = 0; i < 4; ++i) got.push_back(run1(Op::CH_RECV, {ch}));
  EXPECT_EQ(got, (std::vector<int64_t>{1, 2, 3, 4, -1}));
}

// The capacity is read from memory: one below 1 refuses both ways instead of dividing by it.
TEST_F(Channels, ACapacityBelowOneRefuses) {
  int64_t ch = run1(Op::CHANNEL, {2});
  for (int64_t cap : {0, -3}) {
    memory[ch - 2] = int_to_cube(cap);
    memory[ch - 3] = int_to_cube(1);  // one item said to be there
    EXPECT_EQ(run1(Op::CH_SEND, {ch, 5}), -1) << cap;
    EXPECT_EQ(run1(Op::CH_RECV, {ch}), -1) << cap;
  }
  EXPECT_EQ(run1(Op::CH_SEND, {SRC, 5}), -1);  // zeroed cells: no channel
  EXPECT_EQ(run1(Op::CH_RECV, {-8}), -1);
}

}  // namespace
