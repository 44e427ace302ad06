/*
 * Runs the audio opcodes on small hand-made sounds and checks the pushed results, the samples and
 * the slot fields. Sounds live in a global table of slots, and a program names one by the handle
 * AUD_HANDLE_BASE plus its slot number. Most effects go through a table of cases that share one
 * loop; allocation, encoding, recording and file loading have tests of their own. The monitor
 * tests put a fake player first on PATH and inspect the arguments and the raw file it is given.
 * Slots are taken lowest first, so tests that name literal handles depend on the order in which
 * sounds are made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/dispatch.h"
#include "media/audio.h"
#include "tests/unit/fixed_tmp_lock.h"
#include "tests/unit/scratch_dir.h"

namespace {

// Operands replaced by the handles of the prepared sounds.
constexpr int64_t A = -777000001;
// A and B must differ from any real operand in the table, because each argument equal to one of
// them is replaced.
constexpr int64_t B = -777000002;

// These numbers go straight to exec_opcode, so they must agree with the machine's own numbering.
enum Op {
  AUD_INIT = 400,
  AUD_ENCODE = 401,
  AUD_DECODE = 402,
  AUD_GATE = 403,
  AUD_LEVEL = 404,
  AUD_RECORD = 416,
  AUD_VOLUME = 417,
  AUD_MUTE = 418,
  AUD_SAMPLE = 419,
  AUD_FREQ = 420,
  AUD_MIX = 421,
  AUD_FILTER = 422,
  AUD_DELTA = 423,
  AUD_WAVE = 424,
  AUD_SPARSE_W = 428,
  AUD_SPARSE_R = 429,
  AUD_MONITOR = 430,
  AUD_REC_START = 431,
  AUD_REC_FRAME = 432,
  AUD_PEAK = 433,
  AUD_SEED = 434,
  AUD_OVERLAP = 435,
  AUD_REC_STOP = 436,
  AUD_FADE = 437,
  AUD_REVERB = 439,
  AUD_DELAY = 440,
};

using Samples = std::vector<int16_t>;

class AudioOps : public testing::Test {
 protected:
  // Table-driven tests call this again before each case, so it must also work on a machine that is
  // already in use. Releasing the slots makes the next sound handle 40000.
  void SetUp() override {
    mem_init();
    sp = 0;
    mem_count = BUMP_BASE;
    heap_ptr = HEAP_TOP_INIT;
    for (int i = 0; i < AUD_SLOTS; ++i) aud_release(i);
    aud_sys_init();
  }
  void TearDown() override {
    for (int i = 0; i < AUD_SLOTS; ++i) aud_release(i);
  }
  // Makes a mono sound and needs a free slot, since the slot number is used as an index right
  // away. An empty list gives a taken slot of length 0, which is different from a free slot.
  static int64_t sound(const Samples& s, int32_t rate = 8000) {
    int slot = aud_alloc(rate, 1, static_cast<int32_t>(s.size()));
    for (size_t i = 0; i < s.size(); ++i) aud_data[slot][i] = s[i];
    return AUD_HANDLE_BASE + slot;
  }
  // Copies the samples, so the result stays valid after the slot is changed or released. The
  // handle must name a taken slot.
  static Samples samples(int64_t h) {
    int slot = static_cast<int>(h - AUD_HANDLE_BASE);
    return {aud_data[slot], aud_data[slot] + aud_len[slot]};
  }
  // Pushes the operands, runs op and returns the whole stack, bottom first.
  static std::vector<int64_t> run(Op op, const std::vector<int64_t>& args) {
    // Dropping leftovers first means the returned stack holds only what this op left.
    sp = 0;
    for (int64_t v : args) push_int(v);
    exec_opcode(op);
    std::vector<int64_t> out;
    for (int i = 0; i < sp; ++i) out.push_back(cube_to_int(stack[i]));
    return out;
  }
};

// One effect applied to one or two sounds, with the expected stack and the expected samples of the
// first sound.
struct OpCase {
  const char* what;
  Op op;
  // No value means that no sound is made, as the bad-handle cases need; an empty Samples makes a
  // sound of length 0.
  std::optional<Samples> a, b;
  // Operands, bottom first. In the overlap case the last 2 samples of A blend into the first 2 of
  // B: the weights are 0 and 1/2, so the results are 100 and (100 + 400) / 2 = 250.
  std::vector<int64_t> args;
  // Expected stack, bottom first; empty for ops that push nothing. The frequency cases sort the
  // steps between samples by size: 100, 600, 3300 and 0 over 4 steps give 100 / 4 = 25, 600 / 4 =
  // 150 and 3300 / 4 = 825. The full-scale gate counts 3 because a sample that is already 0 counts
  // as gated too.
  std::vector<int64_t> want_stack;
  // Results round toward zero, as in -101 * 50 / 100 = -50. In the wrapping volume case 2 *
  // 2147483647 becomes -2 in 32 bits, and -2 / 100 is 0.
  std::optional<Samples> want_a = std::nullopt;  // unchanged when not given
  // The filter cases use 6000 so that c = 2000 gives a = 2000 / (6000 + 2000) = 0.25. The low-pass
  // then runs 250, 437.5, 328.125 and stores 250, 437, 328; had it fed back the rounded 437, the
  // last value would be 327.
  int32_t rate = 8000;
};

// clang-format off
const OpCase op_cases[] = {
    {"gate thr 0 zeroes nothing", AUD_GATE, Samples{5, -3, 0}, {}, {A, 0}, {0}},
    {"gate full scale spares -32768", AUD_GATE, Samples{-32768, 32767, 0, 5}, {}, {A, 32768}, {3}, Samples{-32768, 0, 0, 0}},
    {"gate below thr only", AUD_GATE, Samples{100, -50, 49, -100}, {}, {A, 50}, {1}, Samples{100, -50, 0, -100}},
    {"gate bad handle", AUD_GATE, {}, {}, {40003, 10}, {0}},
    {"level", AUD_LEVEL, Samples{3, -4}, {}, {A}, {3}},
    {"level of empty sound", AUD_LEVEL, Samples{}, {}, {A}, {0}},
    {"level bad handle", AUD_LEVEL, {}, {}, {39999}, {0}},
    {"volume halves", AUD_VOLUME, Samples{100, -101, 32767}, {}, {A, 50}, {}, Samples{50, -50, 16383}},
    {"volume inverts and clamps", AUD_VOLUME, Samples{20000, -32768}, {}, {A, -100}, {}, Samples{-20000, 32767}},
    {"volume clamps", AUD_VOLUME, Samples{20000}, {}, {A, 300}, {}, Samples{32767}},
    {"volume product wraps at 32 bits", AUD_VOLUME, Samples{2}, {}, {A, 2147483647}, {}, Samples{0}},
    {"mute", AUD_MUTE, Samples{1, -2, 3}, {}, {A}, {}, Samples{0, 0, 0}},
    {"sample", AUD_SAMPLE, Samples{7, 8, 9}, {}, {A, 2}, {9}},
    {"sample past the end", AUD_SAMPLE, Samples{7, 8, 9}, {}, {A, 3}, {0}},
    {"sample negative index", AUD_SAMPLE, Samples{7, 8, 9}, {}, {A, -1}, {0}},
    {"freq band 0", AUD_FREQ, Samples{0, 100, 700, 4000, 4000}, {}, {A, 0}, {25}},
    {"freq band 1", AUD_FREQ, Samples{0, 100, 700, 4000, 4000}, {}, {A, 1}, {150}},
    {"freq band 2", AUD_FREQ, Samples{0, 100, 700, 4000, 4000}, {}, {A, 2}, {825}},
    {"freq other band", AUD_FREQ, Samples{0, 100, 700, 4000, 4000}, {}, {A, 3}, {0}},
    {"freq one sample", AUD_FREQ, Samples{500}, {}, {A, 0}, {0}},
    {"filter low-pass", AUD_FILTER, Samples{1000, 1000, 0}, {}, {A, 0, 2000}, {}, Samples{250, 437, 328}, 6000},
    {"filter high-pass", AUD_FILTER, Samples{1000, 1000, 0}, {}, {A, 1, 2000}, {}, Samples{750, 562, -328}, 6000},
    {"filter other mode", AUD_FILTER, Samples{1000, 1000, 0}, {}, {A, 2, 2000}, {}, Samples{250, 62, -234}, 6000},
    {"filter a = 0 silences", AUD_FILTER, Samples{500, -500, 32767}, {}, {A, 0, 0}, {}, Samples{0, 0, 0}},
    {"filter with rate + c = 0", AUD_FILTER, Samples{0, 7}, {}, {A, 0, -8000}, {}, Samples{0, 0}},
    {"sparse write", AUD_SPARSE_W, Samples{0, 0, 0}, {}, {A, 1, 1000}, {1}, Samples{0, 32, 0}},
    {"sparse write keeps 16 bits", AUD_SPARSE_W, Samples{0, 0, 0}, {}, {A, 0, 1024000}, {1}, Samples{-32768, 0, 0}},
    {"sparse write out of range", AUD_SPARSE_W, Samples{0, 0, 0}, {}, {A, 3, 5}, {-1}},
    {"sparse write bad handle", AUD_SPARSE_W, {}, {}, {40000, 0, 5}, {-1}},
    {"sparse read", AUD_SPARSE_R, Samples{32, -33, 0}, {}, {A, 0}, {1000}},
    {"sparse read truncates", AUD_SPARSE_R, Samples{32, -33, 0}, {}, {A, 1}, {-1031}},
    {"sparse read zero", AUD_SPARSE_R, Samples{32, -33, 0}, {}, {A, 2}, {0}},
    {"sparse read out of range", AUD_SPARSE_R, Samples{32, -33, 0}, {}, {A, 3}, {-1}},
    {"peak of -32768", AUD_PEAK, Samples{5, -32768}, {}, {A}, {1000}},
    {"peak", AUD_PEAK, Samples{16384, -100}, {}, {A}, {500}},
    {"peak of empty sound", AUD_PEAK, Samples{}, {}, {A}, {0}},
    {"seed quarter-rate sine", AUD_SEED, Samples{9, 9, 9, 9, 9}, {}, {A, 1, 2000, 4}, {4}, Samples{0, 32767, 0, -32768, 9}, 4},
    {"seed n below 1", AUD_SEED, Samples{9}, {}, {A, 1, 500, 0}, {-1}},
    {"seed empty sound", AUD_SEED, Samples{}, {}, {A, 1, 500, 10}, {0}},
    {"overlap", AUD_OVERLAP, Samples{100, 100, 100, 100}, Samples{0, 400, 800}, {A, B, 2}, {2}, Samples{100, 100, 100, 250}},
    {"overlap n below 1", AUD_OVERLAP, Samples{100}, Samples{0}, {A, B, 0}, {-1}},
    {"overlap empty b", AUD_OVERLAP, Samples{100}, Samples{}, {A, B, 5}, {0}},
    {"overlap bad b", AUD_OVERLAP, Samples{100}, {}, {A, 40007, 5}, {-1}},
    {"rec stop", AUD_REC_STOP, Samples{1, 2, 3}, {}, {A}, {3}},
    {"rec stop bad handle", AUD_REC_STOP, {}, {}, {40001}, {0}},
    {"fade out", AUD_FADE, Samples{1000, 1000, 1000, 1000, 1000}, {}, {A, 1000, 0, 4}, {4}, Samples{1000, 750, 500, 250, 1000}},
    {"fade in past the end", AUD_FADE, Samples{20000, 20000}, {}, {A, 0, 2000, 9}, {2}, Samples{0, 20000}},
    {"fade clamps", AUD_FADE, Samples{20000}, {}, {A, 3000, 3000, 1}, {1}, Samples{32767}},
    {"fade n below 1", AUD_FADE, Samples{20000}, {}, {A, 0, 0, 0}, {-1}},
    {"reverb feeds back", AUD_REVERB, Samples{1000, 0, 0, 0}, {}, {A, 1, 500}, {1}, Samples{1000, 500, 250, 125}},
    {"reverb negative gain", AUD_REVERB, Samples{1000, 1000, 0, 0}, {}, {A, 2, -1000}, {1}, Samples{1000, 1000, -1000, -1000}},
    {"reverb delay of the length", AUD_REVERB, Samples{1, 2, 3}, {}, {A, 3, 500}, {1}},
    {"reverb delay below 1", AUD_REVERB, Samples{1, 2, 3}, {}, {A, 0, 500}, {-1}},
    {"delay", AUD_DELAY, Samples{1, 2, 3, 4}, {}, {A, 2}, {1}, Samples{0, 0, 1, 2}},
    {"delay beyond the length", AUD_DELAY, Samples{1, 2, 3, 4}, {}, {A, 10}, {1}, Samples{0, 0, 0, 0}},
    {"delay below 1", AUD_DELAY, Samples{1, 2}, {}, {A, 0}, {-1}},
    {"mix bad handle", AUD_MIX, Samples{1}, {}, {A, 40005}, {-1}},
    {"delta bad handle", AUD_DELTA, {}, {}, {40000}, {-1}},
};
// clang-format on

TEST_F(AudioOps, InPlaceCases) {
  for (const OpCase& c : op_cases) {
    // Frees the sounds of the previous case, so a gets slot 0 and b slot 1. Handles such as 40003
    // and 40007 are therefore free slots in each case.
    SetUp();
    int64_t ha = c.a ? sound(*c.a, c.rate) : 0;
    int64_t hb = c.b ? sound(*c.b, c.rate) : 0;
    std::vector<int64_t> args = c.args;
    // Handles exist only once the sounds are made, so the placeholders are swapped here.
    for (int64_t& v : args) v = v == A ? ha : v == B ? hb : v;
    EXPECT_EQ(run(c.op, args), c.want_stack) << c.what;
    if (c.a) {
      // Also compares when want_a is absent, so a refused operation must leave the sound as it
      // was.
      EXPECT_EQ(samples(ha), c.want_a ? *c.want_a : *c.a) << c.what;
    }
  }
}

TEST_F(AudioOps, MixAndDeltaMakeNewMonoSounds) {
  int64_t a = sound({100, 32000, -5}, 22050);
  int64_t b = sound({1, 1000});
  // The first operand is made stereo to show that the result is mono whatever its inputs are.
  aud_ch[a - AUD_HANDLE_BASE] = 2;
  EXPECT_EQ(run(AUD_MIX, {a, b}), (std::vector<int64_t>{40002}));
  // The result is as long as the shorter input, and 32000 + 1000 is clamped to 32767. The rate
  // comes from the first operand.
  EXPECT_EQ(samples(40002), (Samples{101, 32767}));
  EXPECT_EQ(aud_rate[2], 22050);
  EXPECT_EQ(aud_ch[2], 1);
  int64_t d = sound({10, 5, -32768, 32767});
  EXPECT_EQ(run(AUD_DELTA, {d}), (std::vector<int64_t>{40004}));
  // Each sample minus the one before it, kept to 16 bits: -32768 - 5 = -32773 wraps to 32763, and
  // 32767 + 32768 = 65535 wraps to -1. Unlike the mix, nothing is clamped.
  EXPECT_EQ(samples(40004), (Samples{10, -5, 32763, -1}));
}

TEST_F(AudioOps, NewSoundsWhenTheTableIsFull) {
  for (int i = 0; i < AUD_SLOTS; ++i) EXPECT_EQ(run(AUD_INIT, {8000, 1}), (std::vector<int64_t>{40000 + i}));
  EXPECT_EQ(run(AUD_INIT, {8000, 1}), (std::vector<int64_t>{-1}));
  // Both inputs are valid here, so -1 can only mean that no slot was left for the result.
  EXPECT_EQ(run(AUD_MIX, {40000, 40001}), (std::vector<int64_t>{-1}));
  EXPECT_EQ(run(AUD_DELTA, {40000}), (std::vector<int64_t>{-1}));
  EXPECT_EQ(run(AUD_WAVE, {440, 0, 10, 8000}), (std::vector<int64_t>{-1}));
  EXPECT_EQ(run(AUD_DECODE, {0, 6, 8000}), (std::vector<int64_t>{-1}));
}

TEST_F(AudioOps, InitGivesTenSecondsOfSilence) {
  // A rate or channel count of 0 selects the defaults, 48000 and mono.
  EXPECT_EQ(run(AUD_INIT, {0, 0}), (std::vector<int64_t>{40000}));
  EXPECT_EQ(aud_len[0], 480000);
  EXPECT_EQ(aud_rate[0], 48000);
  EXPECT_EQ(aud_ch[0], 1);
  EXPECT_EQ(run(AUD_INIT, {8000, 2}), (std::vector<int64_t>{40001}));
  // Ten seconds times the rate; the second channel does not double the length.
  EXPECT_EQ(aud_len[1], 80000);
  EXPECT_EQ(aud_ch[1], 2);
}

TEST_F(AudioOps, WaveSynthesis) {
  // Operands are frequency, amplitude, milliseconds and rate.
  EXPECT_EQ(run(AUD_WAVE, {440, 8000, 1000, 48000}), (std::vector<int64_t>{40000}));
  EXPECT_EQ(aud_len[0], 48000);
  EXPECT_EQ(run(AUD_WAVE, {12000, 0, 1, 48000}), (std::vector<int64_t>{40001}));
  Samples quarter = samples(40001);
  ASSERT_EQ(quarter.size(), 48u);
  // 12000 Hz at 48000 samples per second is four samples per period, which puts them at 0, the
  // peak, 0 and the trough.
  EXPECT_EQ(Samples(quarter.begin(), quarter.begin() + 5), (Samples{0, 16000, 0, -16000, 0}))
      << "amp 0 means 16000";
  EXPECT_EQ(run(AUD_WAVE, {440, 99999, 1, 999}), (std::vector<int64_t>{40002})) << "too short: empty sound";
  EXPECT_EQ(aud_len[2], 0);
  EXPECT_EQ(run(AUD_WAVE, {440, 100, -5, 8000}), (std::vector<int64_t>{-1})) << "negative duration";
  // 48000 * 30000 / 1000 asks for 1440000 samples, which is cut to the largest allocation.
  EXPECT_EQ(run(AUD_WAVE, {440, 100, 30000, 48000}), (std::vector<int64_t>{40003}));
  EXPECT_EQ(aud_len[3], AUD_ALLOC_MAX);
  EXPECT_EQ(run(AUD_WAVE, {440, 100, 100000, 48000}), (std::vector<int64_t>{40004}));
  // 48000 * 100000 = 4800000000 wraps to 505032704, and dividing by 1000 gives 505032.
  EXPECT_EQ(aud_len[4], 505032) << "rate x ms wraps at 32 bits";
}

TEST_F(AudioOps, EncodeThenDecodeRoundTrips) {
  Samples s;
  // Scattered values of both signs, between -10000 and 10010, with large jumps between neighbours.
  for (int i = 0; i < 200; ++i) s.push_back(static_cast<int16_t>((i * 7919) % 20011 - 10000));
  int64_t h = sound(s, 22050);
  std::vector<int64_t> enc = run(AUD_ENCODE, {h});
  ASSERT_EQ(enc.size(), 2u);
  EXPECT_EQ(enc[0], BUMP_BASE);
  // The encoded cells are taken from the bump region, so mem_count has to move past them or the
  // next allocation would overwrite them.
  EXPECT_EQ(mem_count, BUMP_BASE + enc[1]);
  // The first cell holds 600 for these 200 samples, three for each sample.
  EXPECT_EQ(cube_to_int(memory[BUMP_BASE]), 600);
  std::vector<int64_t> dec = run(AUD_DECODE, {enc[0], enc[1], 22050});
  ASSERT_EQ(dec.size(), 1u);
  EXPECT_EQ(samples(dec[0]), s);
  EXPECT_EQ(aud_rate[dec[0] - AUD_HANDLE_BASE], 22050);
  // A bad handle pushes the current mem_count with a count of 0 and allocates nothing.
  EXPECT_EQ(run(AUD_ENCODE, {40007}), (std::vector<int64_t>{mem_count, 0}));
}

TEST_F(AudioOps, EncodeStopsAtTheHeap) {
  int64_t h = sound({0, 1, 4, 9});
  // Leaves room for 7 cells, fewer than the four samples need. The -42 stands in the first heap
  // cell and must survive.
  heap_ptr = mem_count + 7;
  memory[heap_ptr] = int_to_cube(-42);
  EXPECT_EQ(run(AUD_ENCODE, {h}), (std::vector<int64_t>{BUMP_BASE, 7}));
  EXPECT_EQ(mem_count, heap_ptr);
  EXPECT_EQ(cube_to_int(memory[heap_ptr]), -42);
}

TEST_F(AudioOps, RecordingStopsAtFiveSeconds) {
  // Starting on a free slot takes that very slot and not the lowest free one. The limit is 5 *
  // 48000 = 240000 frames.
  EXPECT_EQ(run(AUD_REC_START, {40005, 48000, 1}), (std::vector<int64_t>{1}));
  for (int i = 1; i <= 240000; ++i) {
    push_int(40005);
    push_int(i);
    exec_opcode(AUD_REC_FRAME);
    // Each frame pushes the number of frames so far. The assertion ends the test at the first
    // mismatch instead of failing thousands of times.
    ASSERT_EQ(cube_to_int(stack[sp - 1]), i);
    sp = 0;
  }
  EXPECT_EQ(run(AUD_REC_FRAME, {40005, 1}), (std::vector<int64_t>{-1}));
  EXPECT_EQ(run(AUD_REC_STOP, {40005}), (std::vector<int64_t>{240000}));
  EXPECT_EQ(aud_data[5][0], 1);
  EXPECT_EQ(aud_data[5][239999], 32767) << "frames are clamped";
}

TEST_F(AudioOps, RecordingKeepsWithinAnExistingBuffer) {
  int64_t h = sound({7, 7, 7}, 48000);
  EXPECT_EQ(run(AUD_REC_START, {h, 0, 0}), (std::vector<int64_t>{1}));
  // Starting again set the length to 0 but kept the three-sample buffer.
  EXPECT_EQ(run(AUD_REC_STOP, {h}), (std::vector<int64_t>{0}));
  // Frames are still accepted after REC_STOP, which reports the length and does not close the
  // sound. The fourth frame below is refused because the buffer holds three.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(run(AUD_REC_FRAME, {h, -40000}), (std::vector<int64_t>{i}));
  EXPECT_EQ(run(AUD_REC_FRAME, {h, 5}), (std::vector<int64_t>{-1}));
  EXPECT_EQ(samples(h), (Samples{-32768, -32768, -32768}));
  EXPECT_EQ(run(AUD_REC_START, {40008, 8000, 1}), (std::vector<int64_t>{-1}));
  EXPECT_EQ(run(AUD_REC_FRAME, {40006, 5}), (std::vector<int64_t>{-1})) << "a free slot records nothing";
}

// Long recordings exceed what a new sound can hold; the copies stop at its end.
TEST_F(AudioOps, NewSoundsFromLongRecordingsStayInsideTheirBuffers) {
  for (int64_t h : {40000, 40001}) {
    // At this rate five seconds are 5000000 samples, so the buffer really covers the length set by
    // hand below.
    ASSERT_EQ(run(AUD_REC_START, {h, 1000000, 1}), (std::vector<int64_t>{1}));
    aud_len[h - AUD_HANDLE_BASE] = 2000000;
  }
  // Marks the last sample that a new sound can hold; 3 + 4 = 7 in the mix shows that the copy runs
  // right up to its end.
  aud_data[0][AUD_ALLOC_MAX - 1] = 3;
  aud_data[1][AUD_ALLOC_MAX - 1] = 4;
  EXPECT_EQ(run(AUD_MIX, {40000, 40001}), (std::vector<int64_t>{40002}));
  EXPECT_EQ(aud_len[2], AUD_ALLOC_MAX);
  EXPECT_EQ(aud_data[2][AUD_ALLOC_MAX - 1], 7);
  EXPECT_EQ(run(AUD_DELTA, {40000}), (std::vector<int64_t>{40003}));
  EXPECT_EQ(aud_len[3], AUD_ALLOC_MAX);
}

// The temporary stream closes at the end of its statement, so the file is complete before the path
// is returned.
std::string write_bytes(const std::string& name, const std::string& bytes) {
  std::string path = process_scratch() / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST_F(AudioOps, RecordLoadsRawSamplesAfterTheHeader) {
  std::string body(44, 'h');
  // The length is passed because the bytes include zeros, which would end a plain C string. Low
  // byte first they read 1, -1 and -32768.
  body += std::string("\x01\x00\xff\xff\x00\x80", 6);
  struct Case {
    std::string bytes;
    std::vector<int64_t> want;
    Samples want_samples;
  } cases[] = {
      {body, {40000}, {1, -1, -32768}},
      {body + "\x05", {40000}, {1, -1, -32768}},  // an odd last byte is dropped
      {std::string(43, 'h'), {40000}, {}},
      {std::string(10, 'h'), {-1}, {}},
  };
  for (const Case& c : cases) {
    // Frees the previous case's slot, so each file that loads gets handle 40000 again.
    SetUp();
    std::string path = write_bytes("rec.raw", c.bytes);
    int64_t h = str_new_cstr(path.c_str());
    EXPECT_EQ(run(AUD_RECORD, {h}), c.want) << c.bytes.size();
    // A failed load gives -1, which has no samples to look up.
    if (c.want[0] > 0) {
      EXPECT_EQ(samples(c.want[0]), c.want_samples);
      EXPECT_EQ(aud_rate[0], 48000);
    }
    remove(path.c_str());
  }
  EXPECT_EQ(run(AUD_RECORD, {str_new_cstr("/nonexistent/file.raw")}), (std::vector<int64_t>{-1}));
  EXPECT_EQ(run(AUD_RECORD, {12345}), (std::vector<int64_t>{-1}));
}

// Returns an empty string for a file that does not exist.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A fake `play` on PATH that records its arguments.
class Monitor : public AudioOps {
 protected:
  // As a member it lives from before SetUp until after TearDown, so it spans the whole test.
  FixedTmpLock fixed_names;  // the monitor's files in /tmp
  std::string dir, log, saved_path;
  void SetUp() override {
    AudioOps::SetUp();
    char tmpl[] = "/tmp/zorvik_fakeplay_XXXXXX";
    // mkdtemp writes the final name into its argument, which is why tmpl is a writable array.
    dir = mkdtemp(tmpl);
    log = dir + "/args";
    // The script writes its arguments, one per line, to a temporary name and then renames it. Once
    // the log exists it is therefore complete, which wait_for_log relies on.
    std::ofstream(dir + "/play") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << log << ".tmp\nmv " << log
                                 << ".tmp " << log << "\n";
    chmod((dir + "/play").c_str(), 0755);
    saved_path = getenv("PATH");
    // The fake directory comes first so that its play is found before an installed one. The system
    // directories stay because the script needs mv.
    setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    AudioOps::TearDown();
  }
  // The player runs in the background, so this polls for up to 200 * 10 ms = 2 s. If no log
  // appears the result is an empty string.
  std::string wait_for_log() {
    for (int i = 0; i < 200 && access(log.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return slurp(log);
  }
};

TEST_F(Monitor, WritesRawSamplesAndStartsThePlayer) {
  // Fills slots 0 to 2, so the sound under test gets slot 3, the number in the raw file's name.
  for (int i = 0; i < 3; ++i) sound({0});
  int64_t h = sound({1, -2, 300}, 22050);
  aud_ch[3] = 2;
  EXPECT_EQ(run(AUD_MONITOR, {h}), (std::vector<int64_t>{}));
  EXPECT_EQ(wait_for_log(), "-q\n-t\nraw\n-r\n22050\n-e\nsigned\n-b\n16\n-c\n2\n/tmp/zorvikc_mon_3.raw\n");
  // Samples are stored low byte first: 300 is 0x012c and becomes 2c 01. The file is read straight
  // after the player's log and must still exist then.
  EXPECT_EQ(slurp("/tmp/zorvikc_mon_3.raw"), std::string("\x01\x00\xfe\xff\x2c\x01", 6));
  sound({9});  // slot 4, so slot 3 can be written again with fewer samples
  // With one sample left the file must shrink to two bytes; anything longer would be a remainder
  // of the first write.
  aud_len[3] = 1;
  // Otherwise the wait further down would find the first player's log and return at once.
  remove(log.c_str());
  run(AUD_MONITOR, {h});
  EXPECT_EQ(slurp("/tmp/zorvikc_mon_3.raw"), std::string("\x01\x00", 2)) << "the file is replaced";
  // The second player must be done before the fixture removes its directory.
  EXPECT_NE(wait_for_log(), "");
  remove("/tmp/zorvikc_mon_3.raw");
}

TEST_F(Monitor, IgnoresBadHandlesAndDoesNotFollowLinks) {
  // 40006 is a free slot and 40009 lies outside the table.
  run(AUD_MONITOR, {40006});
  run(AUD_MONITOR, {40009});
  std::string target = dir + "/target";
  std::ofstream(target) << "keep";
  // Seven sounds come first, so the one under test gets slot 7 and the file name planted below.
  for (int i = 0; i < 7; ++i) sound({0});
  int64_t h = sound({5, 5});
  // Clears a leftover from an earlier run, since symlink fails if the name exists.
  remove("/tmp/zorvikc_mon_7.raw");
  ASSERT_EQ(symlink(target.c_str(), "/tmp/zorvikc_mon_7.raw"), 0);
  run(AUD_MONITOR, {h});
  remove("/tmp/zorvikc_mon_7.raw");
  EXPECT_EQ(slurp(target), "keep");
  // An absent log proves something only after a player would have had time to write it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(access(log.c_str(), F_OK), 0) << "no player was started";
}

// A FIFO planted at the fixed name would block the run; a second name of one of our files
// would let the monitor overwrite it.
// Slot 6, so it cannot race the slot-7 test when the tests run in parallel.
TEST_F(Monitor, RefusesFifosAndOtherNamesOfOurFiles) {
  for (int i = 0; i < 6; ++i) sound({0});
  int64_t h = sound({5, 5});
  const char* mon = "/tmp/zorvikc_mon_6.raw";
  std::string own = dir + "/own";
  std::ofstream(own) << "keep";
  remove(mon);
  // A hard link is a regular file, so a check for symbolic links alone would let it through; the
  // second name shows in its link count.
  ASSERT_EQ(link(own.c_str(), mon), 0);
  run(AUD_MONITOR, {h});
  remove(mon);
  EXPECT_EQ(slurp(own), "keep");
  ASSERT_EQ(mkfifo(mon, 0600), 0);
  // Opening a FIFO for writing normally waits for a reader, and there is none here.
  run(AUD_MONITOR, {h});  // returns instead of waiting for a reader
  remove(mon);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(access(log.c_str(), F_OK), 0) << "no player was started";
}

}  // namespace
