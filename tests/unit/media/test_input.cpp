/*
 * Checks the ring that carries events from zorvik_evt_push to evt_take, and the copying of the
 * mouse state into machine memory. evt_take removes the oldest record and stores its type, or
 * returns false on an empty ring; the other fields are then read through evt_last_taken. Ring and
 * indexes are global, so each ring test drains what earlier ones left.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/machine.h"
#include "media/input.h"

namespace {

// Takes everything left, so each test starts on an empty ring wherever the indexes stand.
void drain() {
  int32_t type;
  while (evt_take(&type)) {
  }
}

TEST(EventRing, HoldsAtMost255AndDropsTheRest) {
  drain();
  // Types 1..255 come out in order below, so a full ring drops the newest event, not the oldest.
  for (int i = 1; i <= 256; ++i) zorvik_evt_push(i, i, 0, 0, 0, nullptr);
  int32_t type = 0;
  for (int i = 1; i <= 255; ++i) {
    ASSERT_TRUE(evt_take(&type));
    EXPECT_EQ(type, i);
  }
  EXPECT_FALSE(evt_take(&type));  // the 256th push was dropped
}

TEST(EventRing, WrapsWithoutLosingOrRepeating) {
  drain();
  // 600 passes are over twice the 255 records the ring holds, so the head has to wrap.
  for (int i = 0; i < 600; ++i) {
    zorvik_evt_push(1000 + i, i, 2 * i, 3 * i, 0, "");
    int32_t type = 0;
    ASSERT_TRUE(evt_take(&type));
    EXPECT_EQ(type, 1000 + i);
    EXPECT_EQ(evt_last_taken().y, 2 * i);
    EXPECT_GE(evt_head, 0);
    EXPECT_LT(evt_head, EVT_RING_SLOTS);
    EXPECT_FALSE(evt_take(&type));
  }
}

TEST(EventRing, TypeZeroIsStillTaken) {
  drain();
  zorvik_evt_push(0, 5, 6, 7, 8, nullptr);
  int32_t type = -1;
  // Only the return value tells an empty ring from an event of type 0.
  EXPECT_TRUE(evt_take(&type));
  EXPECT_EQ(type, 0);
  EXPECT_EQ(evt_last_taken().data, 7);
  EXPECT_FALSE(evt_take(&type));
}

TEST(EventRing, LastTakenStaysReadableWhileTheRingFills) {
  drain();
  zorvik_evt_push(9, 11, 22, 33, 44, "kept");
  int32_t type;
  ASSERT_TRUE(evt_take(&type));
  // Enough pushes to fill the ring, so a taken record still lying in a reusable slot would be
  // overwritten.
  for (int i = 0; i < 300; ++i) zorvik_evt_push(i, -1, -1, -1, -1, "overwrite?");
  const EventRecord& last = evt_last_taken();
  EXPECT_EQ(last.type, 9);
  EXPECT_EQ(last.x, 11);
  EXPECT_EQ(last.y, 22);
  EXPECT_EQ(last.data, 33);
  EXPECT_EQ(last.aux, 44);
  EXPECT_STREQ(last.text, "kept");
  drain();
}

TEST(EventRing, TextIsCutTo63Bytes) {
  drain();
  std::string longer(100, 'x');
  zorvik_evt_push(1, 0, 0, 0, 0, longer.c_str());
  zorvik_evt_push(2, 0, 0, 0, 0, nullptr);
  int32_t type;
  ASSERT_TRUE(evt_take(&type));
  EXPECT_EQ(std::string(evt_last_taken().text), std::string(63, 'x'));
  ASSERT_TRUE(evt_take(&type));
  EXPECT_EQ(evt_last_taken().text[0], '\0');
}

// A host thread pushes while the interpreter takes: every record seen must be whole.
TEST(EventRing, ConcurrentProducerNeverShowsHalfRecords) {
  drain();
  constexpr int N = 200000;
  std::atomic<bool> done{false};
  std::thread host([&] {
    // Every field derives from i, so a record mixed from two pushes breaks an equality below.
    for (int i = 1; i <= N; ++i) {
      std::string t = std::to_string(i);
      zorvik_evt_push(i, i, -i, 3 * i, 0, t.c_str());
    }
    done = true;
  });
  int32_t type, last = 0, seen = 0;
  for (;;) {
    // Read before draining: once it is true all pushes are over, so this last drain misses
    // nothing.
    bool finished = done.load();
    while (evt_take(&type)) {
      const EventRecord& e = evt_last_taken();
      // Greater, not last + 1, because a full ring drops events.
      ASSERT_GT(type, last);
      ASSERT_EQ(e.x, type);
      ASSERT_EQ(e.y, -type);
      ASSERT_EQ(e.data, 3 * type);
      ASSERT_STREQ(e.text, std::to_string(type).c_str());
      last = type;
      ++seen;
    }
    if (finished) break;
  }
  host.join();
  EXPECT_GT(seen, 0);
}

TEST(MouseMirror, CopiesTheMouseIntoItsCells) {
  mem_init();
  const Cube marker = int_to_cube(777);
  for (int32_t c : {MOUSE_X_CELL, MOUSE_Y_CELL, MOUSE_CLICK_CELL, KEY_CELL}) memory[c] = marker;
  mouse_x = -15, mouse_y = 480, mouse_click = 1, key_pressed = 65;
  int32_t saved = MEM_MAX;
  // The last valid index is now one below the click cell; no cell may be written, not even those
  // that fit.
  MEM_MAX = MOUSE_CLICK_CELL;  // too small to hold the click cell
  sync_mouse_to_memory();
  EXPECT_EQ(cube_to_int(memory[MOUSE_X_CELL]), 777);
  Cube* saved_memory = memory;
  MEM_MAX = saved;
  memory = nullptr;  // not allocated yet
  sync_mouse_to_memory();
  memory = saved_memory;
  EXPECT_EQ(cube_to_int(memory[MOUSE_X_CELL]), 777);
  MEM_MAX = MOUSE_CLICK_CELL + 1;
  sync_mouse_to_memory();
  MEM_MAX = saved;
  EXPECT_EQ(cube_to_int(memory[MOUSE_X_CELL]), -15);
  EXPECT_EQ(cube_to_int(memory[MOUSE_Y_CELL]), 480);
  EXPECT_EQ(cube_to_int(memory[MOUSE_CLICK_CELL]), 1);
  EXPECT_EQ(memory[MOUSE_X_CELL].t[HDR_KIND], KIND_DATA);
  EXPECT_EQ(cube_to_int(memory[KEY_CELL]), 777);  // the key is not mirrored
}

}  // namespace
