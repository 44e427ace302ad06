/*
 * Checks the table of growable byte buffers: allocation, handles, growth and release. A handle is
 * BUF_HANDLE_BASE plus the slot number, so slot 5 has handle 30005. The table is global, so the
 * fixture empties it before and after each test, which lets the tests expect exact slot numbers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/buffers.h"

namespace {

class Buffers : public testing::Test {
 protected:
  void SetUp() override { free_all(); }
  void TearDown() override { free_all(); }
  // Walks over every slot without asking which are in use, which works because freeing a handle
  // that is not live does nothing.
  static void free_all() {
    for (int s = 0; s < BUF_SLOTS; ++s) buf_free(BUF_HANDLE_BASE + s);
  }
};

TEST_F(Buffers, AllocTakesLowestFreeSlotAndDefaultCapacity) {
  struct Case {
    int64_t cap;
    uint32_t want;
  } cases[] = {{0, 4096}, {-7, 4096}, {1, 1}, {10, 10}, {100000, 100000}};
  for (const Case& c : cases) {
    int slot = buf_alloc(c.cap);
    ASSERT_EQ(slot, 0) << c.cap;
    EXPECT_EQ(buf_cap[slot], c.want) << c.cap;
    EXPECT_EQ(buf_len[slot], 0u);
    for (uint32_t i = 0; i < c.want; ++i) ASSERT_EQ(buf_data[slot][i], 0) << i;
    buf_free(BUF_HANDLE_BASE + slot);
  }
}

// A full table gives -1. The slot freed from the middle is the lowest free one, so the next
// allocation takes it and the old handle becomes live again.
TEST_F(Buffers, SlotsRunOutAndAreReused) {
  for (int s = 0; s < BUF_SLOTS; ++s) ASSERT_EQ(buf_alloc(0), s);
  EXPECT_EQ(buf_alloc(0), -1);
  buf_free(30005);
  EXPECT_EQ(buf_slot_of(30005), -1);
  EXPECT_EQ(buf_alloc(16), 5);
  EXPECT_EQ(buf_slot_of(30005), 5);
}

TEST_F(Buffers, FreeIgnoresWhatIsNoLiveHandle) {
  ASSERT_EQ(buf_alloc(0), 0);
  ASSERT_EQ(buf_alloc(0), 1);
  buf_free(30001);
  // Handle 30001 was freed just above, so this covers a second free as well as numbers that never
  // were handles. Slot 0 must come through untouched.
  for (int64_t h : {int64_t{29999}, int64_t{30128}, int64_t{30001}, int64_t{-30000}, int64_t{0}}) buf_free(h);
  EXPECT_EQ(buf_slot_of(30000), 0);
  EXPECT_EQ(buf_cap[0], 4096u);
  for (int64_t h : {int64_t{29999}, int64_t{30001}, int64_t{30128}}) EXPECT_EQ(buf_slot_of(h), -1) << h;
}

// Growth doubles the old capacity until the need fits: 10 goes through 20, 40 and 80 to reach 160
// for a need of 81. A need equal to the capacity changes nothing.
TEST_F(Buffers, EnsureDoublesAndZeroesTheAddedBytes) {
  struct Case {
    int64_t cap;
    uint64_t need;
    uint32_t want;
  } cases[] = {
      {4096, 5000, 8192}, {4096, 4000, 4096}, {4096, 4096, 4096}, {10, 81, 160}, {3, 1u << 20, 3u << 19},
  };
  for (const Case& c : cases) {
    int slot = buf_alloc(c.cap);
    memset(buf_data[slot], 0xAB, buf_cap[slot]);
    buf_len[slot] = 2;
    ASSERT_EQ(buf_ensure(slot, c.need), 0);
    EXPECT_EQ(buf_cap[slot], c.want) << c.need;
    EXPECT_EQ(buf_len[slot], 2u);
    // The length is only 2, yet the last byte of the old capacity survives, so growth must keep
    // the whole old block and not just the used part.
    EXPECT_EQ(buf_data[slot][c.cap - 1], 0xAB);
    for (uint32_t i = static_cast<uint32_t>(c.cap); i < c.want; ++i) ASSERT_EQ(buf_data[slot][i], 0) << i;
    buf_free(BUF_HANDLE_BASE + slot);
  }
}

// Past the 32-bit sizes the request fails and the buffer stays as it was.
TEST_F(Buffers, RequestsBeyondFourGibibytesFail) {
  EXPECT_EQ(buf_alloc(int64_t{1} << 32), -1);
  int slot = buf_alloc(0);
  buf_data[slot][0] = 9;
  uint8_t* before = buf_data[slot];
  // Doubling 4096 reaches 2^32 exactly, one more than a 32-bit capacity can hold.
  for (uint64_t need : {uint64_t{1} << 32, uint64_t{1} << 40, UINT64_MAX}) {
    EXPECT_EQ(buf_ensure(slot, need), -1) << need;
    EXPECT_EQ(buf_cap[slot], 4096u);
    EXPECT_EQ(buf_data[slot], before);
  }
  EXPECT_EQ(buf_data[slot][0], 9);
}

TEST_F(Buffers, EnsureOnFreeOrBadSlotFails) {
  for (int slot : {-1, 0, 5, BUF_SLOTS}) EXPECT_EQ(buf_ensure(slot, 10), -1) << slot;
}

}  // namespace
