// Input mirrored into its cells, events pushed by the host and read by the opcodes, and
// presentation of the drawn plane.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "media/framebuffer.h"
#include "media/input.h"
#include "op_fixture.h"

namespace {

using op_fixture::int_at;
using op_fixture::run_on;
using V = std::vector<int64_t>;

int op(Op o) { return op_num(o); }

// Drains whatever earlier tests left in the ring.
void empty_ring() {
  op_fixture::reset_machine();
  int32_t t;
  while (evt_take(&t)) {
  }
}

TEST(Input, MouseAndKeyAreMirroredIntoTheirCells) {
  op_fixture::reset_machine();
  mouse_x = 12, mouse_y = 34, mouse_click = 1, key_pressed = 65;
  EXPECT_EQ(run_on(Op::MOUSE_POS, {}), (V{12, 34}));
  EXPECT_EQ(int_at(MOUSE_X_CELL), 12);
  EXPECT_EQ(int_at(MOUSE_Y_CELL), 34);
  EXPECT_EQ(run_on(Op::MOUSE_CLICK, {}), (V{1}));
  EXPECT_EQ(int_at(MOUSE_CLICK_CELL), 1);
  // A key is reported once.
  EXPECT_EQ(run_on(Op::KEY_PRESSED, {}), (V{65}));
  EXPECT_EQ(run_on(Op::KEY_PRESSED, {}), (V{0}));
  EXPECT_EQ(int_at(KEY_CELL), 0);
  EXPECT_EQ(mouse_x, 12);
  mouse_x = mouse_y = mouse_click = 0;
}

TEST(Events, PushThenPollAndRead) {
  empty_ring();
  int32_t head = evt_head;
  EXPECT_EQ(run_on(Op::EVT_POLL, {}), (V{0}));
  EXPECT_EQ(evt_head, head);
  zorvik_evt_push(3, 10, 20, 7, 0, "x");
  zorvik_evt_push(4, -1, -2, -3, 0, nullptr);
  EXPECT_EQ(run_on(Op::EVT_POLL, {}), (V{3}));
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(run_on(Op::EVT_X, {}), (V{10}));
    EXPECT_EQ(run_on(Op::EVT_Y, {}), (V{20}));
    EXPECT_EQ(run_on(Op::EVT_DATA, {}), (V{7}));
  }
  EXPECT_EQ(run_on(Op::EVT_POLL, {}), (V{4}));
  EXPECT_EQ(run_on(Op::EVT_X, {}), (V{-1}));
  EXPECT_EQ(run_on(Op::EVT_POLL, {}), (V{0}));
  EXPECT_EQ(run_on(Op::EVT_DATA, {}), (V{-3}));  // still the last record taken
}

// Across the ring's wrap the last record taken stays readable: slot 255 right after the
// head came back to 0.
TEST(Events, LastRecordSurvivesTheWrap) {
  empty_ring();
  while (evt_head != EVT_RING_SLOTS - 1) {
    zorvik_evt_push(1, 0, 0, 0, 0, nullptr);
    run_on(Op::EVT_POLL, {});
  }
  zorvik_evt_push(9, 11, 22, 33, 0, nullptr);
  EXPECT_EQ(run_on(Op::EVT_POLL, {}), (V{9}));
  EXPECT_EQ(evt_head, 0);
  EXPECT_EQ(run_on(Op::EVT_X, {}), (V{11}));
  EXPECT_EQ(run_on(Op::EVT_Y, {}), (V{22}));
  EXPECT_EQ(run_on(Op::EVT_DATA, {}), (V{33}));
}

// EVT_WAIT has no time limit: it returns once a host thread has pushed an event.
TEST(Events, WaitReturnsWhenTheHostPushes) {
  empty_ring();
  std::atomic<bool> pushed{false};
  std::thread host([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pushed = true;
    zorvik_evt_push(5, 1, 2, 3, 0, "k");
  });
  EXPECT_EQ(run_on(Op::EVT_WAIT, {}), (V{5}));
  EXPECT_TRUE(pushed);
  host.join();
  EXPECT_EQ(run_on(Op::EVT_DATA, {}), (V{3}));
}

TEST(Events, FixedAnswers) {
  op_fixture::reset_machine();
  EXPECT_EQ(run_on(Op::REDRAW, {}), (V{1}));
  EXPECT_EQ(run_on(Op::KEY_DEQUEUE, {}), (V{0}));
  for (Op o : {Op::TEXT_DEQUEUE, Op::MARKED_TEXT}) {
    sp = 0;
    exec_opcode(op(o));
    ASSERT_EQ(sp, 1);
    EXPECT_EQ(op_fixture::top_str(), "");
  }
}

TEST(Present, CopiesTheWholePlane) {
  op_fixture::reset_machine();
  run_on(Op::FB_INIT, {4, 4});
  fb_rgb[3] = 0x123456;
  fb_rgb[FB_PIXEL_LIMIT - 1] = 0xABCDEF;  // past the picture
  fb_dirty = 0;
  EXPECT_EQ(run_on(Op::FB_PRESENT, {}), (V{1}));
  EXPECT_EQ(fb_present[3], 0x123456u);
  EXPECT_EQ(fb_present[FB_PIXEL_LIMIT - 1], 0xABCDEFu);
  EXPECT_EQ(fb_double_buffered, 1);
  EXPECT_EQ(fb_dirty, 1);
}

}  // namespace
