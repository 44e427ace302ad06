/*
 * Checks the MDCT opcodes and the second set of sound opcodes. For the transforms the expected
 * values come from plain reference versions written here, and the results must match them bit for
 * bit, so the order of floating-point steps in those references is part of the test. The forward
 * transform writes pairs of cells, a position and a magnitude, followed by a six-cell trailer that
 * the inverse needs to rebuild the sound. The other tests cover slot reuse, the write cursor,
 * mixing, saving a WAV and handing one to an external player.
 */
#include <glob.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/audio.h"
#include "op_fixture.h"

namespace {

using namespace op_fixture;

class Audio2 : public testing::Test {
 protected:
  // Also called inside a test to start each length afresh, so it must cope with taken slots and
  // used memory.
  void SetUp() override {
    reset_machine();
    aud_sys_init();
    for (int s = 0; s < AUD_SLOTS; ++s) aud_release(s);
  }
  void TearDown() override {
    for (int s = 0; s < AUD_SLOTS; ++s) aud_release(s);
  }
  // A taken slot holding the samples; returns its handle.
  int64_t sound(const std::vector<int16_t>& s, int32_t rate = 48000) {
    int32_t slot = aud_alloc(rate, 1, static_cast<int32_t>(s.size()));
    EXPECT_GE(slot, 0);
    std::copy(s.begin(), s.end(), aud_data[slot]);
    return AUD_HANDLE_BASE + slot;
  }
  // The handle must name a taken slot, as its buffer is read directly.
  std::vector<int16_t> samples(int64_t h) {
    int slot = static_cast<int>(h - AUD_HANDLE_BASE);
    return std::vector<int16_t>(aud_data[slot], aud_data[slot] + aud_len[slot]);
  }
};

// ---- coefficient streams -------------------------------------------------------------

constexpr double FULL = 141214768240.0;

// A sine of amplitude 8000 plus noise from -512 to 511, which stays well inside 16 bits. The same
// seed gives the same signal, so failures can be repeated.
std::vector<int16_t> test_signal(int64_t len, uint32_t seed) {
  std::vector<int16_t> s(len);
  for (int64_t i = 0; i < len; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which this generator relies on.
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<int16_t>(8000 * std::sin(0.05 * i) + static_cast<int32_t>(seed >> 16 & 0x3ff) - 512);
  }
  return s;
}

struct Stream {
  std::vector<Cube> cells;  // pairs, then the trailer
};

// The forward transform in its literal order: one scalar fma chain per coefficient.
Stream reference_forward(const std::vector<int16_t>& s) {
  const int64_t L = static_cast<int64_t>(s.size());
  // Short sounds use half their length as the block size: 1000 samples give N = 500 and F = 3,
  // while 5000 give N = 1024 and F = 4 + 1 = 5. L must be at least 2, or N would be 0 and the
  // division would fail.
  const int64_t N = L < 2048 ? L / 2 : 1024, F = L / N + 1;
  // x has N zeros before the sound and at least N after it, so the first and last frames can
  // overlap silence. The last frame ends at (F + 1) * N, which is at most L + 2N.
  std::vector<double> x(2 * N + L), w(2 * N), C(2 * N * N), X(F * N);
  for (int64_t i = 0; i < L; ++i) x[N + i] = s[i] / 32768.0;
  for (int64_t n = 0; n < 2 * N; ++n) w[n] = std::sin(M_PI / (2.0 * N) * (n + 0.5));
  for (int64_t n = 0; n < 2 * N; ++n)
    for (int64_t k = 0; k < N; ++k) C[n * N + k] = std::cos(M_PI / N * (n + 0.5 + N / 2.0) * (k + 0.5));
  // The small starting value keeps the division by M below defined for pure silence.
  double M = 1e-15;
  for (int64_t f = 0; f < F; ++f)
    for (int64_t k = 0; k < N; ++k) {
      double acc = 0;
      // fma rounds once per step, and the sum runs over n in ascending order. Splitting or
      // reordering it would change the last bits and break the exact comparison.
      for (int64_t n = 0; n < 2 * N; ++n) acc = std::fma(x[f * N + n] * w[n], C[n * N + k], acc);
      X[f * N + k] = acc;
      M = std::max(M, std::fabs(acc));
    }
  Stream out;
  int64_t sig = 0, drop = 0;
  for (int64_t f = 0; f < F; ++f)
    for (int64_t k = 0; k < N; ++k) {
      // Scales the coefficients so that the largest magnitude becomes FULL.
      double q = std::round(X[f * N + k] / M * FULL);
      // The limit is FULL / 10000 without its fraction, so coefficients up to about 1e-4 of the
      // peak are dropped.
      if (std::fabs(q) <= 14121476) {
        ++drop;
        continue;
      }
      ++sig;
      // Packs three fields into one balanced ternary number: 531441 is 3^12 and 10460353203 is
      // 3^21, so k takes trits 0 to 11, the frame trits 12 to 20 and the sign trit 21. For k = 5,
      // f = 2 and a positive value this is 5 + 1062882 + 10460353203 = 10461416090.
      Cube pos = int_to_cube(k + f * 531441 + (q > 0 ? 10460353203 : -10460353203));
      Cube mag = int_to_cube(static_cast<int64_t>(std::fabs(q)));
      // The tags on the magnitude belong to the format: the test compares whole cells, header
      // included.
      mag.t[HDR_LAYER] = 1, mag.t[HDR_KIND] = -1;
      out.cells.push_back(pos);
      out.cells.push_back(mag);
    }
  // The trailer, in order: pairs kept, coefficients dropped, block size, frame count, peak in
  // millionths with the fraction cut off, and sound length. The first two add up to N * F.
  for (int64_t v : {sig, drop, N, F, static_cast<int64_t>(M * 1e6), L}) out.cells.push_back(int_to_cube(v));
  return out;
}

// The inverse in its literal steps: every frame scans every pair, full-length sums.
std::vector<int16_t> reference_inverse(const std::vector<Cube>& mem, int64_t c) {
  auto at = [&](int64_t i) { return cube_to_int(mem[i]); };
  // c is the number of pair cells, so it is also the index of the trailer's first cell.
  const int64_t N = at(c + 2), F = at(c + 3);
  // The peak comes back with six decimals only, so the inverse must use this rounded value and not
  // the exact one from the forward pass.
  const double M = at(c + 4) / 1e6;
  const int64_t T = (F + 2) * N;
  std::vector<double> out(T + 2 * N), ws(T + 2 * N), w(2 * N), C(2 * N * N);
  for (int64_t n = 0; n < 2 * N; ++n) w[n] = std::sin(M_PI / (2.0 * N) * (n + 0.5));
  for (int64_t n = 0; n < 2 * N; ++n)
    for (int64_t k = 0; k < N; ++k) C[n * N + k] = std::cos(M_PI / N * (n + 0.5 + N / 2.0) * (k + 0.5));
  for (int64_t f = 0; f < F; ++f) {
    std::vector<double> X(N);
    for (int64_t i = 0; i < c; i += 2) {
      const Cube& p = mem[i];
      int64_t k = 0, fr = 0;
      // Reads the fields from the highest trit down. With trits of -1, 0 and 1 this gives the
      // signed value of each field without unpacking the whole number.
      for (int t = 11; t >= 0; --t) k = 3 * k + p.t[t];
      for (int t = 20; t >= 12; --t) fr = 3 * fr + p.t[t];
      // Trit 21 is 1 or -1 and restores the sign that the magnitude cell lacks.
      if (fr == f && k < N) X[k] = static_cast<double>(p.t[21] * at(i + 1)) / FULL * M;
    }
    for (int64_t n = 0; n < 2 * N; ++n) {
      double sum = 0;
      for (int64_t k = 0; k < N; ++k) sum = sum + X[k] * C[n * N + k];
      double y = (2.0 / N) * sum;
      // Neighbouring frames overlap by half, so each output position sums two windowed frames, and
      // ws collects the matching squared window weights.
      out[f * N + n] += y * w[n];
      ws[f * N + n] += w[n] * w[n];
    }
  }
  const int64_t len = std::min<int64_t>(at(c + 5), T);
  std::vector<int16_t> s(len);
  for (int64_t i = 0; i < len; ++i) {
    // Dividing by the collected weights undoes the double windowing; the lower bound prevents a
    // division by almost zero. The offset N skips the silence that was put before the sound.
    double d = std::max(ws[i + N], 1e-10);
    // Clamps before the conversion, as an out-of-range double has no defined int16_t value. The
    // scale is 32767 here but 32768 in the forward direction.
    s[i] = static_cast<int16_t>(std::trunc(std::clamp(out[i + N] / d, -1.0, 1.0) * 32767));
  }
  return s;
}

class Mdct : public Audio2 {
 protected:
  // Runs the forward transform and returns base, c and the cells it wrote.
  std::vector<Cube> forward(int64_t h, int64_t& base, int64_t& c) {
    std::vector<int64_t> r = run_on(Op::AUD_MDCT_FWD, {h});
    EXPECT_EQ(2u, r.size());
    base = r[0], c = r[1];
    return std::vector<Cube>(memory + base, memory + base + c + 6);
  }
};

TEST_F(Mdct, ForwardAndInverseAreBitExactAgainstTheLiteralOrder) {
  // The lengths cover a short block, an odd length, an exact multiple of 1024 and a remainder past
  // the last full block.
  for (int64_t len : {1000, 1001, 4096, 5000}) {
    SetUp();
    std::vector<int16_t> s = test_signal(len, static_cast<uint32_t>(len));
    int64_t base, c;
    std::vector<Cube> got = forward(sound(s), base, c);
    Stream want = reference_forward(s);
    // Stops on a size mismatch, because the loop below indexes both lists by got's size.
    ASSERT_EQ(want.cells.size(), got.size()) << len;
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(0, memcmp(&want.cells[i], &got[i], sizeof(Cube))) << "len " << len << " cell " << i;
    std::vector<int64_t> h = run_on(Op::AUD_MDCT_INV, {base, c, 44100});
    ASSERT_EQ(1u, h.size());
    // got starts at base, so c indexes its trailer directly. Both inverses thus read the same
    // cells.
    EXPECT_EQ(reference_inverse(got, c), samples(h[0])) << len;
    EXPECT_EQ(44100, aud_rate[h[0] - AUD_HANDLE_BASE]);
  }
}

TEST_F(Mdct, AToneSurvivesTheRoundTrip) {
  std::vector<int16_t> s(4096);
  for (int i = 0; i < 4096; ++i) s[i] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 1000 * i / 48000.0));
  int64_t base, c;
  forward(sound(s), base, c);
  // The second half of the trailer starts with the block size at c + 2; then comes the frame
  // count, 4096 / 1024 + 1 = 5.
  EXPECT_EQ(1024, int_at(base + c + 2));
  EXPECT_EQ(5, int_at(base + c + 3));
  // A pure tone is sparse: most of the 5 x 1024 coefficients are dropped.
  EXPECT_LT(int_at(base + c), 5 * 1024 / 2);
  // Kept and dropped together must account for each coefficient.
  EXPECT_EQ(5 * 1024, int_at(base + c) + int_at(base + c + 1));
  int64_t h = run_on(Op::AUD_MDCT_INV, {base, c, 0}).at(0);
  std::vector<int16_t> back = samples(h);
  ASSERT_EQ(s.size(), back.size());
  // A rate operand of 0 selects 48000.
  EXPECT_EQ(48000, aud_rate[h - AUD_HANDLE_BASE]);
  // What the dropped coefficients (each below 1e-4 of the peak) take away: the error stays
  // 55 dB below the tone, and no sample moves by 2 per cent of full scale.
  double err = 0, sig = 0;
  int worst = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    int d = s[i] - back[i];
    err += double(d) * d;
    sig += double(s[i]) * s[i];
    worst = std::max(worst, std::abs(d));
  }
  EXPECT_GT(10 * std::log10(sig / err), 55.0);
  // 655 is 2 per cent of 32767, rounded down.
  EXPECT_LT(worst, 655);
}

TEST_F(Mdct, SilenceShortSoundsAndBadHandles) {
  int64_t base, c;
  forward(sound(std::vector<int16_t>(1000)), base, c);
  EXPECT_EQ(BUMP_BASE, base);
  // Silence keeps no pairs, so the trailer starts at base itself. For 1000 samples it lists 3 *
  // 500 = 1500 dropped coefficients and a peak of 0.
  EXPECT_EQ(0, c);
  for (int64_t i = 0; i < 6; ++i)
    EXPECT_EQ((std::vector<int64_t>{0, 1500, 500, 3, 0, 1000})[i], int_at(base + i)) << i;
  // With 0 or 1 samples the block size L / 2 would be 0, so the transform gives up and pushes two
  // zeros.
  for (std::vector<int16_t> s : {std::vector<int16_t>{}, std::vector<int16_t>{5}}) {
    int64_t h = sound(s);
    EXPECT_EQ((std::vector<int64_t>{0, 0}), run_on(Op::AUD_MDCT_FWD, {h})) << s.size();
  }
  EXPECT_EQ((std::vector<int64_t>{0, 0}), run_on(Op::AUD_MDCT_FWD, {40007}));
  EXPECT_EQ((std::vector<int64_t>{0, 0}), run_on(Op::AUD_MDCT_FWD, {-1}));
}

TEST_F(Mdct, TheStreamStopsAtTheHeap) {
  int64_t h = sound(test_signal(1000, 3));
  // Of the 7 free cells only 6 are used: three whole pairs fit and a pair is not split.
  heap_ptr = mem_count + 7;
  Cube before = memory[heap_ptr];
  // Marks the first heap cell; the old cube is kept so that it can be put back afterwards.
  memory[heap_ptr] = int_to_cube(-99);
  EXPECT_EQ((std::vector<int64_t>{mem_count, 6}), run_on(Op::AUD_MDCT_FWD, {h}));
  EXPECT_EQ(-99, int_at(heap_ptr)) << "no trailer: it does not fit below the heap";
  memory[heap_ptr] = before;
  // Without a positive mem_count the stream goes to the middle of memory.
  mem_count = 0;
  heap_ptr = HEAP_TOP_INIT;
  EXPECT_EQ(MEM_MAX / 2, run_on(Op::AUD_MDCT_FWD, {h}).at(0));
}

TEST_F(Mdct, InverseOfTrailersAlone) {
  constexpr int64_t T = 30000;
  // Writes a bare trailer at T. With c = 0 the inverse looks for it right at the base.
  auto trailer = [&](std::vector<int64_t> v) {
    for (size_t i = 0; i < v.size(); ++i) memory[T + i] = int_to_cube(v[i]);
  };
  // Five frames of 1024 without any pairs: the result is silence of the stored length, 4096.
  trailer({0, 0, 1024, 5, 1000000, 4096});
  int64_t h = run_on(Op::AUD_MDCT_INV, {T, 0, 48000}).at(0);
  EXPECT_EQ(std::vector<int16_t>(4096), samples(h));
  // A foreign trailer asking for a huge sound gets at most the slot's length, quickly.
  trailer({0, 0, 1024, 100000000000, 1000000, 0});
  h = run_on(Op::AUD_MDCT_INV, {T, 0, 48000}).at(0);
  EXPECT_EQ(AUD_ALLOC_MAX, aud_len[h - AUD_HANDLE_BASE]);
  // Blocks longer than the forward transform makes, and bases outside memory, are refused
  // before a slot is taken.
  trailer({0, 0, 1025, 5, 1000000, 4096});
  EXPECT_EQ(std::vector<int64_t>{-1}, run_on(Op::AUD_MDCT_INV, {T, 0, 48000}));
  EXPECT_EQ(std::vector<int64_t>{-1}, run_on(Op::AUD_MDCT_INV, {-1, 0, 48000}));
  EXPECT_EQ(std::vector<int64_t>{-1}, run_on(Op::AUD_MDCT_INV, {MEM_MAX, 0, 48000}));
  int free_slots = 0;
  for (int s = 0; s < AUD_SLOTS; ++s) free_slots += !aud_data[s];
  // The two accepted streams above took one slot each, and the three refused calls took none.
  EXPECT_EQ(AUD_SLOTS - 2, free_slots);
}

TEST_F(Mdct, VanishCountsMagnitudes) {
  constexpr int64_t S = 30000;
  // Places zeros at offsets 3 and 7 and non-zero values elsewhere, so counting the position cells
  // by mistake would change the totals.
  for (int64_t i = 0; i < 8; ++i) memory[S + i] = int_to_cube(i % 4 == 3 ? 0 : 100 + i);
  struct Case {
    int64_t base, c, nz, z;
  };
  // Magnitudes at S+1, S+3, S+5, S+7 hold 101, 0, 105, 0.
  const Case cases[] = {{S, 8, 2, 2},  {S, 3, 1, 1},  {S, 1, 1, 0},       {S, 0, 0, 0},
                        {S, -4, 0, 0}, {-1, 8, 0, 0}, {MEM_MAX, 8, 0, 0}, {MEM_MAX - 4, 100, 0, 2}};
  for (const Case& c : cases)
    EXPECT_EQ((std::vector<int64_t>{c.nz, c.z}), run_on(Op::AUD_VANISH, {c.base, c.c, 5}))
        << c.base << " " << c.c;
}

// ---- second-generation words ---------------------------------------------------------

TEST_F(Audio2, SlotsAreHandedOutFreedOnceAndReused) {
  for (int64_t i = 0; i < AUD_SLOTS; ++i)
    EXPECT_EQ(std::vector<int64_t>{AUD_HANDLE_BASE + i}, run_on(Op::AUD_INIT, {8000, 1}));
  EXPECT_EQ(std::vector<int64_t>{-1}, run_on(Op::AUD_INIT, {8000, 1}));
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::AUD_FREE2, {40003}));
  // Freeing a slot twice reports -1 instead of succeeding again.
  EXPECT_EQ(std::vector<int64_t>{-1}, run_on(Op::AUD_FREE2, {40003}));
  EXPECT_EQ(std::vector<int64_t>{-1}, run_on(Op::AUD_LEN2, {40003}));
  // The freed slot is the only one open, so its handle returns with the new rate and a length of
  // 10 * 22050 = 220500.
  EXPECT_EQ(std::vector<int64_t>{40003}, run_on(Op::AUD_INIT, {22050, 1}));
  EXPECT_EQ(std::vector<int64_t>{220500}, run_on(Op::AUD_LEN2, {40003}));
  EXPECT_EQ(std::vector<int64_t>{22050}, run_on(Op::AUD_RATE2, {40003}));
  for (int64_t bad : {39999, 40008, -1, 0})
    for (Op o : {Op::AUD_LEN2, Op::AUD_RATE2, Op::AUD_FREE2, Op::AUD_PLAY2})
      EXPECT_EQ(std::vector<int64_t>{-1}, run_on(o, {bad})) << bad;
}

TEST_F(Audio2, TonesAndNotesAtTheCursor) {
  int64_t h = run_on(Op::AUD_INIT, {48000, 1}).at(0);
  int slot = static_cast<int>(h - AUD_HANDLE_BASE);
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::AUD_TONE2, {h, 440, 500}));
  // 500 ms at 48000 are 24000 samples; the next tone starts from this cursor.
  EXPECT_EQ(24000, aud_pos[slot]);
  for (int i : {0, 1, 7, 23999})
    EXPECT_EQ(static_cast<int16_t>(std::trunc(std::sin(2 * M_PI * 440 * i / 48000) * 16000.0)),
              aud_data[slot][i]);
  EXPECT_EQ(0, aud_data[slot][24000]);
  std::vector<int16_t> tone(aud_data[slot], aud_data[slot] + 24000);
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::AUD_NOTE2, {h, 69, 500}));
  // The second tone equals the first sample for sample, so the phase starts at 0 again with each
  // tone.
  EXPECT_EQ(tone, std::vector<int16_t>(aud_data[slot] + 24000, aud_data[slot] + 48000))
      << "note 69 is 440 Hz";
  // Twelve notes up doubles the frequency, so note 81 is 880 Hz and must match the tone made
  // below.
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::AUD_NOTE2, {h, 81, 500}));
  std::vector<int16_t> octave(aud_data[slot] + 48000, aud_data[slot] + 72000);
  run_on(Op::AUD_TONE2, {h, 880, 500});
  EXPECT_EQ(octave, std::vector<int16_t>(aud_data[slot] + 72000, aud_data[slot] + 96000));
  // Four half-second tones are in place already; sixteen more reach 20 * 24000 = 480000.
  for (int i = 4; i < 20; ++i) run_on(Op::AUD_TONE2, {h, 440, 500});
  EXPECT_EQ(480000, aud_pos[slot]) << "twenty tones fill ten seconds";
  // On a full sound the word still pushes 1 but writes nothing, and the buffer does not grow.
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::AUD_TONE2, {h, 440, 500}));
  EXPECT_EQ(480000, aud_pos[slot]);
  EXPECT_EQ(480000, aud_len[slot]);
  for (int64_t ms : {0, -5}) EXPECT_EQ(std::vector<int64_t>{-1}, run_on(Op::AUD_TONE2, {h, 440, ms}));
  EXPECT_EQ(std::vector<int64_t>{-1}, run_on(Op::AUD_NOTE2, {40007, 69, 10}));
  // Freeing resets the cursor.
  run_on(Op::AUD_FREE2, {h});
  EXPECT_EQ(h, run_on(Op::AUD_INIT, {999, 1}).at(0));
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::AUD_TONE2, {h, 440, 1}));
  EXPECT_EQ(0, aud_pos[slot]) << "1 ms at 999 Hz is less than one sample";
  run_on(Op::AUD_TONE2, {h, 440, 3});
  // 3 * 999 / 1000 = 2.997 is cut to 2 samples.
  EXPECT_EQ(2, aud_pos[slot]);
}

TEST_F(Audio2, SamplesAndMixing) {
  int64_t a = sound({1000, -1000, 30000, -30000, 7});
  int64_t b = sound({500, 500, 30000, -30000});
  struct Case {
    int64_t i, v, r, stored;
  };
  // Written values are clamped to 16 bits. Index 5 is one past the end of the five samples.
  for (Case c : {Case{0, 40000, 1, 32767}, Case{1, -40000, 1, -32768}, Case{2, 12, 1, 12}, Case{5, 1, -1, 0},
                 Case{-1, 1, -1, 0}}) {
    EXPECT_EQ(std::vector<int64_t>{c.r}, run_on(Op::AUD_SAMPLE_W, {a, c.i, c.v})) << c.i;
    // Refused indexes have no stored sample to read.
    if (c.r == 1) {
      EXPECT_EQ(c.stored, samples(a)[c.i]);
    }
  }
  EXPECT_EQ(std::vector<int64_t>{-1}, run_on(Op::AUD_SAMPLE_W, {40007, 0, 1}));
  struct Mix {
    int64_t ga, gb;
    std::vector<int16_t> a0, want;
  };
  // Gains are percentages held between 0 and 200: 300 acts as 200 and turns 1000 into 2000, and -5
  // acts as 0. With gain 33 the value 3 becomes 0.99 and is cut to 0. The fifth sample keeps its 7
  // in each case because b has only four.
  const Mix mixes[] = {
      {100, 100, {1000, -1000, 30000, -30000, 7}, {1500, -500, 32767, -32768, 7}},
      {300, 0, {1000, -1000, 30000, -30000, 7}, {2000, -2000, 32767, -32768, 7}},
      {-5, 50, {1000, -1000, 30000, -30000, 7}, {250, 250, 15000, -15000, 7}},
      {33, 0, {1000, -1000, 3, -3, 7}, {330, -330, 0, 0, 7}},
  };
  for (const Mix& m : mixes) {
    // The mix is written into a, so its samples are put back before each case.
    std::copy(m.a0.begin(), m.a0.end(), aud_data[a - AUD_HANDLE_BASE]);
    EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::AUD_MIX2, {a, b, m.ga, m.gb}));
    EXPECT_EQ(m.want, samples(a)) << m.ga << " " << m.gb;
  }
  EXPECT_EQ((std::vector<int16_t>{500, 500, 30000, -30000}), samples(b));
  EXPECT_EQ(std::vector<int64_t>{-1}, run_on(Op::AUD_MIX2, {a, 40007, 100, 100}));
  EXPECT_EQ(std::vector<int64_t>{-1}, run_on(Op::AUD_MIX2, {40007, b, 100, 100}));
}

// A missing file reads as an empty string, which the polling loop below uses to tell that the
// player has not finished.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The WAV of a mono 8 kHz sound of the samples 1, -2.
const std::string WAV_1_M2 = std::string(
    "RIFF\x28\0\0\0WAVEfmt "
    "\x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\x04\0\0\0\x01\0\xfe\xff",
    48);

// Gives each test its own directory and puts PATH back afterwards, since the playback test changes
// it for the whole process.
class Files : public Audio2 {
 protected:
  std::string dir, saved_path;
  void SetUp() override {
    Audio2::SetUp();
    char tmpl[] = "/tmp/zorvik_audio2_XXXXXX";
    dir = mkdtemp(tmpl);
    saved_path = getenv("PATH");
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    Audio2::TearDown();
  }
};

TEST_F(Files, SaveWritesTheWav) {
  int64_t h = sound({1, -2}, 8000);
  std::string path = dir + "/out.wav";
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::AUD_SAVE2, {h, new_str(path)}));
  EXPECT_EQ(WAV_1_M2, slurp(path));
  EXPECT_EQ(std::vector<int64_t>{-1}, run_on(Op::AUD_SAVE2, {h, 12345}));
  EXPECT_EQ(std::vector<int64_t>{-1}, run_on(Op::AUD_SAVE2, {40007, new_str(path)}));
  // Only a bad handle or a bad string gives -1; a path that cannot be opened still pushes 1.
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::AUD_SAVE2, {h, new_str(dir + "/no/such/dir.wav")}));
}

TEST_F(Files, PlayHandsAPrivateWavToThePlayerInTheBackground) {
  // The fake player keeps a copy of what it was given and its arguments.
  std::ofstream(dir + "/play") << "#!/bin/sh\nfor a; do last=$a; done\ncp \"$last\" " << dir
                               << "/copy.wav\nprintf '%s\\n' \"$@\" > " << dir << "/args.tmp\nmv " << dir
                               << "/args.tmp " << dir << "/args\n";
  // The script needs its execute bit to be found as a command on PATH.
  chmod((dir + "/play").c_str(), 0755);
  setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  int64_t h = sound({1, -2}, 8000);
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::AUD_PLAY2, {h}));
  std::string args;
  // Waits up to 300 * 10 ms = 3 s. The script renames its argument list into place last, so once
  // this is readable the WAV copy is complete too.
  for (int i = 0; i < 300 && (args = slurp(dir + "/args")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The name includes the process id, so test processes running side by side use different files.
  std::string prefix = "-q\n/tmp/zorvikc_play2_" + std::to_string(getpid()) + "_";
  ASSERT_EQ(prefix, args.substr(0, prefix.size())) << args;
  EXPECT_EQ(WAV_1_M2, slurp(dir + "/copy.wav"));
  // Skips the three characters of "-q" and its newline and drops the final newline, which leaves
  // the bare path.
  std::string file = args.substr(3, args.size() - 4);
  // The file is removed only after the player ends, a little later than the argument list appears.
  for (int i = 0; i < 300 && access(file.c_str(), F_OK) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(0, access(file.c_str(), F_OK)) << "the file goes once the player is done";
  // Without a player nothing is left behind either, and the word still pushes 1.
  setenv("PATH", dir.c_str(), 1);
  remove((dir + "/play").c_str());
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::AUD_PLAY2, {h}));
  glob_t g;
  std::string pattern = "/tmp/zorvikc_play2_" + std::to_string(getpid()) + "_*";
  // There is no waiting here, so the file must be gone by the time the word returns. The process
  // id in the pattern keeps other runs out of the match.
  EXPECT_EQ(GLOB_NOMATCH, glob(pattern.c_str(), 0, nullptr, &g));
  globfree(&g);
}

}  // namespace
