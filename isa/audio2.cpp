// MDCT coefficient streams of a sound in VM memory, and the second-generation audio words
// over the same eight slots: samples, tones and notes at a write cursor, freeing, mixing,
// saving and playing.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/cube.h"
#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/host_text.h"
#include "kernels/mdct.h"
#include "media/audio.h"
#include "platform/sound.h"

namespace {

// Coefficients are scaled to the largest cube integer; those not above one ten-thousandth
// of it are dropped.
constexpr double MDCT_FULL_SCALE = 141214768240.0;
constexpr int64_t MDCT_KEEP_ABOVE = 14121476;
constexpr double MDCT_PEAK_FLOOR = 1e-15;
constexpr double MDCT_PEAK_UNIT = 1000000.0;  // the trailer keeps the peak in millionths
constexpr double MDCT_WEIGHT_FLOOR = 1e-10;
constexpr int64_t MDCT_FRAME_WEIGHT = 531441;      // 3^12: the frame number from trit 12
constexpr int64_t MDCT_SIGN_WEIGHT = 10460353203;  // 3^21: the sign trit
constexpr int MDCT_TRAILER_CELLS = 6;
constexpr int MDCT_FORWARD_THREADS = 8;
constexpr double AUD2_TWO_PI = 6.283185307179586;
constexpr double AUD2_TONE_AMP = 16000.0;
constexpr int64_t AUD2_GAIN_MAX = 200;  // per cent
constexpr size_t AUD2_PATH_CAP = 1024;  // a file name of up to 1023 bytes; a longer one is refused

// The slot a handle names when it has samples, else -1.
int slot_of(int64_t h) {
  uint32_t slot = static_cast<uint32_t>(h - AUD_HANDLE_BASE);
  return slot < AUD_SLOTS && aud_data[slot] ? static_cast<int>(slot) : -1;
}

void push_pair(int64_t a, int64_t b) {
  push_int(a);
  push_int(b);
}

// The magnitude cube of a kept coefficient: its header marks it apart from positions.
Cube magnitude_cube(int64_t q) {
  Cube c = int_to_cube(q);
  c.t[HDR_LAYER] = 1;
  c.t[HDR_KIND] = -1;
  return c;
}

// Buffers of one forward transform; all null or freed together.
struct MdctBuffers {
  double *x, *w, *C, *X;
};

void mdct_free(MdctBuffers& b) {
  free(b.x);
  free(b.w);
  free(b.C);
  free(b.X);
}

double* doubles(int64_t n) {
  return static_cast<double*>(calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(double)));
}

// Writes the kept coefficients from B, below end; returns the pair cells written.
int64_t write_pairs(const double* X, int64_t F, int32_t N, double M, int64_t B, int64_t end,
                    int64_t& significant, int64_t& dropped) {
  int64_t c = 0;
  for (int64_t f = 0; f < F; ++f)
    for (int32_t k = 0; k < N; ++k) {
      int64_t q = static_cast<int64_t>(std::round(X[f * N + k] / M * MDCT_FULL_SCALE));
      int64_t mag = q < 0 ? -q : q;
      if (mag <= MDCT_KEEP_ABOVE) {
        ++dropped;
        continue;
      }
      ++significant;
      if (B + c >= end) continue;
      cell_write(B + c, int_to_cube(k + f * MDCT_FRAME_WEIGHT + (q > 0 ? 1 : -1) * MDCT_SIGN_WEIGHT));
      if (B + c + 1 >= end) continue;
      cell_write(B + c + 1, magnitude_cube(mag));
      c += 2;
    }
  return c;
}

// AUD_MDCT_FWD ( h -- base c ): a sound of fewer than two samples has no block to analyse.
void op_aud_mdct_fwd() {
  int slot = slot_of(pop_int());
  int64_t L = slot < 0 ? 0 : aud_len[slot];
  if (L < 2) return push_pair(0, 0);
  const int32_t N = mdct_half_block(L);
  const int64_t F = L / N + 1;
  MdctBuffers b{doubles(2 * N + L), doubles(2 * N), doubles(2 * int64_t{N} * N), doubles(F * N)};
  if (!b.x || !b.w || !b.C || !b.X) {
    mdct_free(b);
    return push_pair(0, 0);
  }
  for (int64_t i = 0; i < L; ++i) b.x[N + i] = aud_data[slot][i] / 32768.0;
  mdct_window(N, b.w);
  mdct_cosines(N, b.C);
  mdct_forward(b.x, N, F, b.w, b.C, b.X, MDCT_FORWARD_THREADS);
  double M = MDCT_PEAK_FLOOR;
  for (int64_t i = 0; i < F * N; ++i) M = std::fabs(b.X[i]) > M ? std::fabs(b.X[i]) : M;
  const int64_t B = mem_count > 0 ? mem_count : MEM_MAX / 2;
  // The stream lives in bump memory left unprotected: never past memory, never into the heap.
  const int64_t end = heap_ptr < MEM_MAX ? heap_ptr : MEM_MAX;
  int64_t significant = 0, dropped = 0;
  const int64_t c = write_pairs(b.X, F, N, M, B, end, significant, dropped);
  mdct_free(b);
  const int64_t trailer[MDCT_TRAILER_CELLS] = {
      significant, dropped, N, F, static_cast<int64_t>(M * MDCT_PEAK_UNIT), L};
  if (B + c + MDCT_TRAILER_CELLS - 1 < end)
    for (int i = 0; i < MDCT_TRAILER_CELLS; ++i) cell_write(B + c + i, int_to_cube(trailer[i]));
  push_pair(B, c);
}

// What the trailer after a stream says, with the defaults for cells outside memory.
struct MdctTrailer {
  int64_t N, F, length;
  double M;
};

MdctTrailer read_trailer(int64_t t) {
  MdctTrailer r{MDCT_HALF_MAX, 0, 0, 1.0};
  if (cell_in_range(t + 2)) r.N = cube_to_int(cell_read(t + 2));
  if (r.N < 1) r.N = MDCT_HALF_MAX;
  if (cell_in_range(t + 3)) r.F = cube_to_int(cell_read(t + 3));
  if (cell_in_range(t + 4)) r.M = static_cast<double>(cube_to_int(cell_read(t + 4))) / MDCT_PEAK_UNIT;
  if (r.M < MDCT_PEAK_FLOOR) r.M = 1.0;
  if (cell_in_range(t + 5)) r.length = cube_to_int(cell_read(t + 5));
  return r;
}

// Trits lo .. lo + count - 1 of c as a balanced-ternary number.
int64_t trit_field(const Cube& c, int lo, int count) {
  int64_t v = 0;
  for (int k = lo + count - 1; k >= lo; --k) v = 3 * v + c.t[k];
  return v;
}

// The coefficients of frames 0 .. frames - 1 from the pairs; a later pair for the same
// frame and k replaces an earlier one.
void read_pairs(int64_t base, int64_t c, int32_t N, int64_t frames, double M, double* X) {
  for (int64_t i = 0; i < c && cell_in_range(base + i + 1); i += 2) {
    Cube pos = cell_read(base + i);
    int64_t k = trit_field(pos, 0, 12), f = trit_field(pos, 12, 9);
    if (f < 0 || f >= frames || k < 0 || k >= N) continue;
    int64_t q = pos.t[21] * cube_to_int(cell_read(base + i + 1));
    X[f * N + k] = static_cast<double>(q) / MDCT_FULL_SCALE * M;
  }
}

// Overlap-adds the frames into out and ws (span cells each) and writes the samples.
bool mdct_rebuild(int64_t base, int64_t c, const MdctTrailer& tr, int slot, int64_t outlen) {
  const int32_t N = static_cast<int32_t>(tr.N);
  const int64_t span = outlen + N, len = 2 * int64_t{N};
  // Frames that start at or past the span reach no output sample.
  const int64_t frames = tr.F < (span + N - 1) / N ? tr.F : (span + N - 1) / N;
  double *out = doubles(span), *ws = doubles(span), *w = doubles(len), *CT = doubles(len * N),
         *X = doubles(frames * N), *y = doubles(len);
  bool ok = out && ws && w && CT && X && y;
  if (ok) {
    mdct_window(N, w);
    mdct_cosines_by_k(N, CT);
    read_pairs(base, c, N, frames, tr.M, X);
    for (int64_t f = 0; f < frames; ++f) {
      mdct_inverse_frame(X + f * N, N, CT, y);
      for (int64_t n = 0, p = f * N; n < len && p < span; ++n, ++p) {
        out[p] = out[p] + y[n] * w[n];
        ws[p] = ws[p] + w[n] * w[n];
      }
    }
    for (int64_t i = 0; i < outlen; ++i) {
      double d = ws[i + N] < MDCT_WEIGHT_FLOOR ? MDCT_WEIGHT_FLOOR : ws[i + N];
      double v = out[i + N] / d;
      v = v < -1.0 ? -1.0 : v > 1.0 ? 1.0 : v;
      aud_data[slot][i] = static_cast<int16_t>(std::trunc(v * 32767.0));
    }
  }
  for (double* p : {out, ws, w, CT, X, y}) free(p);
  return ok;
}

// AUD_MDCT_INV ( base c rate -- h ). A trailer asking for blocks longer than the forward
// transform makes is refused, and the slot goes back when the rebuild fails.
void op_aud_mdct_inv() {
  int64_t rate = pop_int();
  int64_t c = pop_int();
  int64_t base = pop_int();
  if (base < 0 || base >= MEM_MAX) return push_int(-1);
  const MdctTrailer tr = read_trailer(base + c);
  if (tr.N > MDCT_HALF_MAX) return push_int(-1);
  const int64_t T = (tr.F + 2) * tr.N;
  int32_t slot = aud_alloc(rate >= 1 && rate <= INT32_MAX ? static_cast<int32_t>(rate) : AUD_DEFAULT_RATE, 1,
                           static_cast<int32_t>(T < AUD_ALLOC_MAX ? T : AUD_ALLOC_MAX));
  if (slot < 0) return push_int(-1);
  int64_t outlen = tr.length >= 1 ? tr.length : T;
  if (outlen > aud_len[slot]) outlen = aud_len[slot];
  if (!mdct_rebuild(base, c, tr, slot, outlen)) {
    aud_release(slot);
    return push_int(-1);
  }
  aud_len[slot] = static_cast<int32_t>(outlen);
  push_int(AUD_HANDLE_BASE + slot);
}

// AUD_VANISH ( base c x -- nz z ): zero and non-zero magnitude cubes of a stream.
void op_aud_vanish() {
  pop();
  int64_t c = pop_int();
  int64_t base = pop_int();
  int64_t nz = 0, z = 0;
  if (base >= 0 && base < MEM_MAX)
    for (int64_t i = 1; i - 1 < c && base + i < MEM_MAX; i += 2) {
      if (cube_to_int(cell_read(base + i)) == 0)
        ++z;
      else
        ++nz;
    }
  push_pair(nz, z);
}

// AUD_PLAY2 ( h -- r ): a WAV file of our own, played in the background and removed after.
void op_aud_play2() {
  int slot = slot_of(pop_int());
  if (slot < 0) return push_int(-1);
  char path[160];
  snprintf(path, sizeof path, "/tmp/zorvikc_play2_%d_XXXXXX.wav", static_cast<int>(getpid()));
  int fd = mkstemps(path, 4);
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (fd >= 0 && !f) close(fd);
  if (f) {
    bool ok = aud_write_wav_to(f, static_cast<uint32_t>(slot));
    ok = fclose(f) == 0 && ok;
    if (ok)
      zorvik_sound_play_temp_file(path);
    else
      unlink(path);
  }
  push_int(1);
}

// AUD_SAVE2 ( h path -- r )
void op_aud_save2() {
  int64_t path = pop_int();
  int slot = slot_of(pop_int());
  if (slot < 0 || !str_is_handle(path)) return push_int(-1);
  char name[AUD2_PATH_CAP];
  if (host_path(path, name, sizeof name)) aud_write_wav(name, static_cast<uint32_t>(slot));
  push_int(1);
}

int16_t clamp16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// AUD_SAMPLE_W ( h i v -- r )
void op_aud_sample_w() {
  int64_t v = pop_int();
  int64_t i = pop_int();
  int slot = slot_of(pop_int());
  if (slot < 0 || i < 0 || i >= aud_len[slot]) return push_int(-1);
  aud_data[slot][i] = clamp16(v);
  push_int(1);
}

// AUD_TONE2 (Note false) and AUD_NOTE2 ( h freq|note ms -- r ): a sine at the write cursor,
// its phase starting at 0, cut at the end of the buffer.
template <bool Note>
void op_aud_tone2() {
  int64_t ms = pop_int();
  int64_t pitch = pop_int();
  int slot = slot_of(pop_int());
  if (slot < 0 || ms < 1) return push_int(-1);
  const double f =
      Note ? 440.0 * std::pow(2.0, static_cast<double>(pitch - 69) / 12.0) : static_cast<double>(pitch);
  const int64_t rate = aud_rate[slot];
  const int64_t P = static_cast<int64_t>(static_cast<uint32_t>(ms) & 0x7fffffffu) * rate;
  if (P < 1000) return push_int(1);
  const int64_t cursor = aud_pos[slot], room = (cursor > aud_len[slot] ? cursor : aud_len[slot]) - cursor;
  const int64_t count = P / 1000 < room ? P / 1000 : room;
  int16_t* s = aud_data[slot];
  for (int64_t i = 0; i < count; ++i)
    s[aud_pos[slot]++] =
        static_cast<int16_t>(std::trunc(std::sin(AUD2_TWO_PI * f * i / rate) * AUD2_TONE_AMP));
  push_int(1);
}

// AUD_FREE2 ( h -- r ): the only way a slot goes back to the free pool.
void op_aud_free2() {
  int slot = slot_of(pop_int());
  if (slot < 0) return push_int(-1);
  aud_release(slot);
  push_int(1);
}

// AUD_LEN2 and AUD_RATE2 ( h -- n ); a bad handle gives -1.
template <int32_t* Table>
void op_aud_field2() {
  int slot = slot_of(pop_int());
  push_int(slot < 0 ? -1 : Table[slot]);
}

int64_t gain(int64_t g) { return g < 0 ? 0 : g > AUD2_GAIN_MAX ? AUD2_GAIN_MAX : g; }

// AUD_MIX2 ( a b ga gb -- r ): b into a with gains in per cent.
void op_aud_mix2() {
  int64_t gb = gain(pop_int());
  int64_t ga = gain(pop_int());
  int sb = slot_of(pop_int());
  int sa = slot_of(pop_int());
  if (sa < 0 || sb < 0) return push_int(-1);
  int32_t n = aud_len[sa] < aud_len[sb] ? aud_len[sa] : aud_len[sb];
  int16_t *a = aud_data[sa], *b = aud_data[sb];
  for (int32_t i = 0; i < n; ++i) a[i] = clamp16((ga * a[i] + gb * b[i]) / 100);
  push_int(1);
}

const OpReg ops[] = {
    {Op::AUD_MDCT_FWD, op_aud_mdct_fwd},
    {Op::AUD_MDCT_INV, op_aud_mdct_inv},
    {Op::AUD_VANISH, op_aud_vanish},
    {Op::AUD_PLAY2, op_aud_play2},
    {Op::AUD_SAVE2, op_aud_save2},
    {Op::AUD_SAMPLE_W, op_aud_sample_w},
    {Op::AUD_TONE2, op_aud_tone2<false>},
    {Op::AUD_NOTE2, op_aud_tone2<true>},
    {Op::AUD_FREE2, op_aud_free2},
    {Op::AUD_LEN2, op_aud_field2<aud_len>},
    {Op::AUD_RATE2, op_aud_field2<aud_rate>},
    {Op::AUD_MIX2, op_aud_mix2},
};

}  // namespace

const OpFamily family_audio2 = make_family("audio2", ops);
