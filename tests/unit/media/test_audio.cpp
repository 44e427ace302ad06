/*
 * Checks the sound slot table by allocating, releasing, installing and saving sounds, and reads
 * the outcome from the global aud_ arrays that those calls share. The fixture empties the arrays
 * before each test, and the table-driven tests call SetUp again for each case so that slot 0 is
 * free once more. The WAV tests write a scratch file, read it back whole and decode its header one
 * little-endian field at a time.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/audio.h"
#include "tests/unit/scratch_dir.h"

namespace {

// Every test starts from a table that has never been set up.
class AudioSlots : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < AUD_SLOTS; ++i) {
      // The buffer goes before its pointer is cleared, so a repeated SetUp within one test does
      // not leak; free accepts the null of an empty slot.
      free(aud_data[i]);
      aud_data[i] = nullptr;
      aud_len[i] = aud_rate[i] = aud_ch[i] = aud_pos[i] = aud_cap[i] = 0;
    }
    aud_init_done = false;
  }
};

// Gives an empty string when the file cannot be opened, which the callers' size assertions then
// catch.
std::string read_file(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

// Builds the value from the highest byte down: 80 BB 00 00 gives 0xBB80, or 48000. The cast keeps
// bytes from 0x80 up from being sign-extended. The caller must know that at + n lies within s.
uint32_t le(const std::string& s, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

std::string temp_path(const char* name) { return process_scratch() / name; }

TEST_F(AudioSlots, FirstAllocationTakesSlotZeroWithItsOwnRateAndChannels) {
  EXPECT_EQ(aud_alloc(22050, 2, 10), 0);
  EXPECT_TRUE(aud_init_done);
  EXPECT_EQ(aud_rate[0], 22050);
  EXPECT_EQ(aud_ch[0], 2);
  EXPECT_EQ(aud_len[0], 10);
  // SetUp left these rates at zero, so the default here shows that the allocation itself set up
  // the whole table.
  for (int i = 1; i < AUD_SLOTS; ++i) EXPECT_EQ(aud_rate[i], AUD_DEFAULT_RATE) << i;
}

TEST_F(AudioSlots, NinthAllocationFailsAndAFreedSlotIsReused) {
  for (int i = 0; i < AUD_SLOTS; ++i) EXPECT_EQ(aud_alloc(8000, 1, 4), i);
  EXPECT_EQ(aud_alloc(8000, 1, 4), -1);
  aud_release(3);
  EXPECT_EQ(aud_alloc(8000, 1, 4), 3);
}

TEST_F(AudioSlots, RequestsAreNormalised) {
  struct Case {
    int32_t rate, ch, n;
    int32_t want_slot, want_rate, want_ch, want_len;
  } cases[] = {
      {0, 0, 2000000, 0, 48000, 1, AUD_ALLOC_MAX},
      {-5, 1, 3, 0, 48000, 1, 3},
      {1, 2, 0, 0, 1, 2, 0},        // an empty sound still takes a slot
      {44100, 1, -1, -1, 0, 0, 0},  // a negative size fails and the slot stays free
  };
  for (const Case& c : cases) {
    SetUp();
    int slot = aud_alloc(c.rate, c.ch, c.n);
    EXPECT_EQ(slot, c.want_slot) << c.n;
    if (slot < 0) {
      EXPECT_EQ(aud_data[0], nullptr);
      continue;
    }
    EXPECT_NE(aud_data[slot], nullptr);
    EXPECT_EQ(aud_rate[slot], c.want_rate);
    EXPECT_EQ(aud_ch[slot], c.want_ch);
    EXPECT_EQ(aud_len[slot], c.want_len);
    EXPECT_EQ(aud_cap[slot], c.want_len);
    // A stride of 4099 samples keeps the check for silence quick on the largest buffer.
    for (int32_t i = 0; i < aud_len[slot]; i += 4099) ASSERT_EQ(aud_data[slot][i], 0);
  }
}

TEST_F(AudioSlots, SysInitOnlyTheFirstTime) {
  aud_sys_init();
  aud_rate[2] = 1234;
  aud_sys_init();
  EXPECT_EQ(aud_rate[2], 1234);
}

TEST_F(AudioSlots, InstallIsNotCutToTheAllocationLimit) {
  ASSERT_TRUE(aud_install(0, 2 * int64_t{AUD_ALLOC_MAX}));
  EXPECT_EQ(aud_len[0], 2 * AUD_ALLOC_MAX);
  EXPECT_EQ(aud_cap[0], 2 * AUD_ALLOC_MAX);
  EXPECT_FALSE(aud_install(1, -1));
  // The sum is made in 64 bits, so a length one past what aud_len can hold arrives intact and must
  // be refused.
  EXPECT_FALSE(aud_install(1, int64_t{INT32_MAX} + 1));
  EXPECT_EQ(aud_data[1], nullptr);
}

TEST_F(AudioSlots, WavHeaderFields) {
  // len counts samples over both channels, two bytes each. For {4, 44100, 2} that is 8 data bytes,
  // an alignment of 2 * 2 = 4 and 44100 * 4 = 176400 bytes per second.
  struct Case {
    int32_t len, rate, ch;
    uint32_t byte_rate, align;
  } cases[] = {
      {0, 48000, 1, 96000, 2},
      {3, 8000, 1, 16000, 2},
      {4, 44100, 2, 176400, 4},
  };
  std::string path = temp_path("slot.wav");
  for (const Case& c : cases) {
    SetUp();
    int slot = aud_alloc(c.rate, c.ch, c.len);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(aud_write_wav(path.c_str(), slot));
    std::string w = read_file(path);
    ASSERT_EQ(w.size(), 44u + 2 * c.len);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(le(w, 4, 4), 36u + 2 * c.len);
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(w, 16, 4), 16u);
    EXPECT_EQ(le(w, 20, 2), 1u);
    EXPECT_EQ(le(w, 22, 2), static_cast<uint32_t>(c.ch));
    EXPECT_EQ(le(w, 24, 4), static_cast<uint32_t>(c.rate));
    EXPECT_EQ(le(w, 28, 4), c.byte_rate);
    EXPECT_EQ(le(w, 32, 2), c.align);
    EXPECT_EQ(le(w, 34, 2), 16u);
    EXPECT_EQ(w.substr(36, 4), "data");
    EXPECT_EQ(le(w, 40, 4), 2u * c.len);
  }
  remove(path.c_str());
}

TEST_F(AudioSlots, WavSamplesAreLittleEndianInBufferOrder) {
  int slot = aud_alloc(8000, 2, 4);
  const int16_t s[] = {1, -1, 32767, -32768};
  for (int i = 0; i < 4; ++i) aud_data[slot][i] = s[i];
  std::string path = temp_path("samples.wav");
  ASSERT_TRUE(aud_write_wav(path.c_str(), slot));
  std::string w = read_file(path);
  ASSERT_EQ(w.size(), 52u);
  const unsigned char want[] = {0x01, 0x00, 0xff, 0xff, 0xff, 0x7f, 0x00, 0x80};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(static_cast<unsigned char>(w[44 + i]), want[i]) << i;
  remove(path.c_str());
}

TEST_F(AudioSlots, WavWriteFailsForAFreeSlotOrAnUnopenablePath) {
  std::string path = temp_path("free.wav");
  remove(path.c_str());
  aud_sys_init();
  EXPECT_FALSE(aud_write_wav(path.c_str(), 5));
  EXPECT_FALSE(aud_write_wav(path.c_str(), 9));
  // The file was removed at the start, so its absence shows that a refused write creates nothing.
  EXPECT_EQ(fopen(path.c_str(), "rb"), nullptr);
  int slot = aud_alloc(8000, 1, 2);
  EXPECT_FALSE(aud_write_wav("/nonexistent-dir/x.wav", slot));
}

}  // namespace
