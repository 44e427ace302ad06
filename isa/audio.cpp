// Audio slot opcodes: make sounds in the eight slots, code them into VM memory, and
// analyse, synthesise and edit their samples in place.
#include "media/audio.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/host_text.h"
#include "media/zaf.h"
#include "platform/sound.h"
#include "platform/viewer.h"

namespace {

// A recording buffer made by AUD_REC_START holds this many seconds.
constexpr int64_t AUD_REC_SECONDS = 5;
// AUD_INIT and AUD_DECODE ask for this many seconds of silence.
constexpr int32_t AUD_INIT_SECONDS = 10;
constexpr int32_t AUD_WAVE_AMP_DEFAULT = 16000;
constexpr size_t AUD_PATH_SIZE = 256;   // AUD_RECORD takes a name of up to 255 bytes
constexpr int64_t AUD_RAW_HEADER = 44;  // AUD_RECORD skips a usual WAV header unread
constexpr double AUD_TWO_PI = 6.283185307179586;
constexpr double AUD_SEED_TWO_PI = 6.28318530717958;  // AUD_SEED's own rounding of 2π

struct Sound {
  int16_t* s;
  int32_t len;
  int slot;
};

// The sound a handle names, or slot -1 for a handle that names no taken slot.
Sound sound_of(int64_t h) {
  uint32_t slot = static_cast<uint32_t>(h - AUD_HANDLE_BASE);
  if (slot >= AUD_SLOTS || !aud_data[slot]) return {nullptr, 0, -1};
  return {aud_data[slot], aud_len[slot], static_cast<int>(slot)};
}
bool handle_in_range(int64_t h) { return (h & ~int64_t{7}) == AUD_HANDLE_BASE; }
void push_handle(int slot) { push_int(slot < 0 ? -1 : AUD_HANDLE_BASE + slot); }

// 32-bit products and sums wrap as the machine word does.
int32_t mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int64_t mul64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t add64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int16_t clamp16(int64_t x) { return static_cast<int16_t>(x < -32768 ? -32768 : x > 32767 ? 32767 : x); }
// Truncates toward zero and saturates; NaN gives 0.
int16_t clamp16(double y) {
  if (!(y == y)) return 0;
  if (y >= 32767.0) return 32767;
  if (y <= -32768.0) return -32768;
  return static_cast<int16_t>(y);
}
int32_t rate_or_default(int32_t rate) { return rate >= 1 ? rate : AUD_DEFAULT_RATE; }

// AUD_INIT ( rate ch -- h ): ten seconds of silence.
void op_aud_init() {
  int32_t ch = low32(pop_int());
  int32_t rate = rate_or_default(low32(pop_int()));
  push_handle(aud_alloc(rate, ch > 1 ? ch : 1, mul32(rate, AUD_INIT_SECONDS)));
}

// AUD_ENCODE ( h -- addr n ): the stream goes into the bump region, never into the heap.
void op_aud_encode() {
  int64_t h = pop_int();
  int32_t at = mem_count;
  uint32_t n = aud_encode_zaf_until(static_cast<uint32_t>(h - AUD_HANDLE_BASE), at, heap_ptr);
  mem_count += static_cast<int32_t>(n);
  push_int(at);
  push_int(n);
}

// AUD_DECODE ( addr n rate -- h )
void op_aud_decode() {
  int32_t rate = rate_or_default(low32(pop_int()));
  int32_t n = low32(pop_int());
  int32_t addr = low32(pop_int());
  int slot = aud_alloc(rate, 1, mul32(rate, AUD_INIT_SECONDS));
  if (slot >= 0) aud_decode_zaf(addr, n, slot);
  push_handle(slot);
}

// AUD_GATE ( h thr -- count )
void op_aud_gate() {
  int64_t thr = pop_int();
  Sound x = sound_of(pop_int());
  int64_t count = 0;
  for (int32_t i = 0; i < x.len; ++i)
    if (std::abs(int64_t{x.s[i]}) < thr) {
      x.s[i] = 0;
      ++count;
    }
  push_int(count);
}

// AUD_LEVEL ( h -- rms )
void op_aud_level() {
  Sound x = sound_of(pop_int());
  int64_t sum = 0;
  for (int32_t i = 0; i < x.len; ++i) sum += int64_t{x.s[i]} * x.s[i];
  push_int(x.len < 1 ? 0 : static_cast<int64_t>(std::sqrt(static_cast<double>(sum) / x.len)));
}

int record_file(FILE* f) {
  if (fseek(f, 0, SEEK_END) != 0) return -1;
  int64_t count = (static_cast<int64_t>(ftell(f)) - AUD_RAW_HEADER) / 2;
  if (count < 0) return -1;
  int slot =
      aud_alloc(AUD_DEFAULT_RATE, 1, static_cast<int32_t>(count < AUD_ALLOC_MAX ? count : AUD_ALLOC_MAX));
  if (slot < 0) return -1;
  fseek(f, AUD_RAW_HEADER, SEEK_SET);
  int16_t* s = aud_data[slot];
  size_t got = fread(s, sizeof(int16_t), aud_len[slot], f);
  if constexpr (std::endian::native == std::endian::big)
    for (size_t i = 0; i < got; ++i)
      s[i] = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(s[i])));
  return slot;
}

// AUD_RECORD ( path -- h ): a raw 16-bit file after a 44-byte header.
void op_aud_record() {
  char path[AUD_PATH_SIZE];
  FILE* f = host_path(pop_int(), path, sizeof path) ? fopen(path, "rb") : nullptr;
  if (!f) return push_int(-1);
  push_handle(record_file(f));
  fclose(f);
}

// AUD_VOLUME ( h pct -- )
void op_aud_volume() {
  int32_t pct = low32(pop_int());
  Sound x = sound_of(pop_int());
  for (int32_t i = 0; i < x.len; ++i) x.s[i] = clamp16(int64_t{mul32(x.s[i], pct) / 100});
}

// AUD_MUTE ( h -- )
void op_aud_mute() {
  Sound x = sound_of(pop_int());
  if (x.len > 0) memset(x.s, 0, sizeof(int16_t) * x.len);
}

// AUD_SAMPLE ( h i -- s )
void op_aud_sample() {
  int64_t i = pop_int();
  Sound x = sound_of(pop_int());
  push_int(i >= 0 && i < x.len ? x.s[i] : 0);
}

// AUD_FREQ ( h band -- e ): mean first difference within band 0 (<500), 1 (<3000) or 2.
void op_aud_freq() {
  static const int64_t band_lo[] = {0, 500, 3000}, band_hi[] = {499, 2999, INT64_MAX};
  int64_t band = pop_int();
  Sound x = sound_of(pop_int());
  if (x.len < 2) return push_int(0);
  int64_t sum = 0;
  if (band >= 0 && band <= 2)
    for (int32_t i = 1; i < x.len; ++i) {
      int64_t d = std::abs(int64_t{x.s[i]} - x.s[i - 1]);
      if (d >= band_lo[band] && d <= band_hi[band]) sum += d;
    }
  push_int(sum / (x.len - 1));
}

// A new mono sound of n values at rate, written only as far as the slot really holds.
Sound new_sound(int32_t rate, int32_t n) {
  int slot = aud_alloc(rate, 1, n);
  if (slot < 0) return {nullptr, 0, -1};
  return {aud_data[slot], aud_len[slot], slot};
}

// AUD_MIX ( a b -- h )
void op_aud_mix() {
  Sound b = sound_of(pop_int());
  Sound a = sound_of(pop_int());
  if (a.slot < 0 || b.slot < 0) return push_int(-1);
  Sound out = new_sound(aud_rate[a.slot], a.len < b.len ? a.len : b.len);
  for (int32_t i = 0; i < out.len; ++i) out.s[i] = clamp16(int64_t{a.s[i]} + b.s[i]);
  push_handle(out.slot);
}

// One-pole filter in place: mode 0 low-pass, anything else the high-pass recurrence.
void filter_samples(int16_t* x, int32_t len, int64_t mode, double a) {
  double k = mode == 1 ? 1.0 - a : a;
  double y = (mode == 0 ? a : k) * x[0];
  int16_t prev = x[0];
  x[0] = clamp16(std::trunc(y));
  for (int32_t i = 1; i < len; ++i) {
    int16_t in = x[i];
    y = mode == 0 ? y + a * (in - y) : k * (y + in - prev);
    prev = in;
    x[i] = clamp16(std::trunc(y));
  }
}

// AUD_FILTER ( h mode c -- )
void op_aud_filter() {
  int32_t c = low32(pop_int());
  int64_t mode = pop_int();
  Sound x = sound_of(pop_int());
  if (x.len < 1) return;
  double a = static_cast<double>(c) / static_cast<double>(add32(aud_rate[x.slot], c));
  filter_samples(x.s, x.len, mode, a);
}

// AUD_DELTA ( h -- h2 ): first differences, wrapped to 16 bits.
void op_aud_delta() {
  Sound x = sound_of(pop_int());
  if (x.slot < 0) return push_int(-1);
  Sound out = new_sound(aud_rate[x.slot], x.len);
  for (int32_t i = 0; i < out.len; ++i)
    out.s[i] = static_cast<int16_t>(static_cast<uint16_t>(x.s[i] - (i ? x.s[i - 1] : 0)));
  push_handle(out.slot);
}

// AUD_WAVE ( freq amp ms rate -- h )
void op_aud_wave() {
  int32_t rate = rate_or_default(low32(pop_int()));
  int32_t ms = low32(pop_int());
  int64_t amp = pop_int();
  double freq = static_cast<double>(pop_int());
  amp = amp < 1 ? AUD_WAVE_AMP_DEFAULT : amp > 32767 ? 32767 : amp;
  int32_t span = mul32(rate, ms);
  Sound out = new_sound(rate, span / 1000 < AUD_ALLOC_MAX ? span / 1000 : AUD_ALLOC_MAX);
  if (span >= 1000)
    for (int32_t i = 0; i < out.len; ++i)
      out.s[i] = static_cast<int16_t>(std::trunc(amp * std::sin(AUD_TWO_PI * freq * i / rate)));
  push_handle(out.slot);
}

// AUD_SPARSE_W ( h i v -- r )
void op_aud_sparse_w() {
  int64_t v = pop_int();
  int64_t i = pop_int();
  Sound x = sound_of(pop_int());
  if (i < 0 || i >= x.len) return push_int(-1);
  x.s[i] = static_cast<int16_t>(static_cast<uint16_t>(32 * v / 1000));
  push_int(1);
}

// AUD_SPARSE_R ( h i -- v )
void op_aud_sparse_r() {
  int64_t i = pop_int();
  Sound x = sound_of(pop_int());
  if (i < 0 || i >= x.len) return push_int(-1);
  push_int(x.s[i] * 1000 / 32);
}

// The monitor file has a fixed name in /tmp: it is opened as the picture dumps are, so a
// link, a FIFO or a file of someone else planted there is not written.
bool write_monitor_file(const char* path, const int16_t* s, int32_t len) {
  FILE* f = fixed_tmp_open(path);
  if (!f) return false;
  fwrite(s, sizeof(int16_t), static_cast<size_t>(len), f);
  fclose(f);
  return true;
}

// AUD_MONITOR ( h -- ): raw samples to a file, then the player in the background.
void op_aud_monitor() {
  int64_t h = pop_int();
  if (!handle_in_range(h)) return;
  int slot = static_cast<int>(h - AUD_HANDLE_BASE);
  if (!aud_data[slot]) return;
  char path[128];
  snprintf(path, sizeof path, "/tmp/zorvikc_mon_%d.raw", slot);
  if (write_monitor_file(path, aud_data[slot], aud_len[slot]))
    zorvik_sound_play_raw(path, aud_rate[slot], aud_ch[slot]);
}

// AUD_REC_START ( h rate ch -- r ): a free slot gets a five-second buffer of its own.
void op_aud_rec_start() {
  int32_t ch = low32(pop_int());
  int32_t rate = rate_or_default(low32(pop_int()));
  int64_t h = pop_int();
  if (!handle_in_range(h)) return push_int(-1);
  aud_sys_init();
  int slot = static_cast<int>(h - AUD_HANDLE_BASE);
  aud_rate[slot] = rate;
  aud_ch[slot] = ch > 1 ? ch : 1;
  if (!aud_data[slot] && !aud_install(slot, AUD_REC_SECONDS * rate)) return push_int(-1);
  aud_len[slot] = 0;
  push_int(1);
}

// AUD_REC_FRAME ( h v -- n ): never past five seconds nor past the buffer.
void op_aud_rec_frame() {
  int64_t v = pop_int();
  Sound x = sound_of(pop_int());
  if (x.slot < 0) return push_int(-1);
  int64_t limit = AUD_REC_SECONDS * aud_rate[x.slot];
  if (limit > aud_cap[x.slot]) limit = aud_cap[x.slot];
  if (x.len >= limit) return push_int(-1);
  x.s[x.len] = clamp16(v);
  push_int(++aud_len[x.slot]);
}

// AUD_PEAK ( h -- p ): per mille of full scale.
void op_aud_peak() {
  Sound x = sound_of(pop_int());
  uint64_t peak = 0;
  for (int32_t i = 0; i < x.len; ++i) {
    uint64_t m = static_cast<uint64_t>(std::abs(int32_t{x.s[i]}));
    if (m > peak) peak = m;
  }
  push_int(static_cast<int64_t>(peak * 1000 / 32767));
}

// AUD_SEED ( h freq amp n -- m ): amp in per mille of full scale.
void op_aud_seed() {
  int64_t n = pop_int();
  double amp = static_cast<double>(pop_int());
  double freq = static_cast<double>(pop_int());
  Sound x = sound_of(pop_int());
  if (x.slot < 0 || n < 1) return push_int(-1);
  int32_t m = n < x.len ? static_cast<int32_t>(n) : x.len;
  double r = aud_rate[x.slot] > 0 ? aud_rate[x.slot] : 48000.0;
  for (int32_t i = 0; i < m; ++i)
    x.s[i] = clamp16(std::trunc(std::sin(freq * AUD_SEED_TWO_PI * i / r) * amp * 32.767));
  push_int(m);
}

// AUD_OVERLAP ( a b n -- m ): cross-fades the end of a into the start of b, in a.
void op_aud_overlap() {
  int64_t n = pop_int();
  Sound b = sound_of(pop_int());
  Sound a = sound_of(pop_int());
  if (a.slot < 0 || b.slot < 0 || n < 1) return push_int(-1);
  int32_t m = n < a.len ? static_cast<int32_t>(n) : a.len;
  if (b.len < m) m = b.len;
  int16_t* tail = a.s + (a.len - m);
  for (int32_t i = 0; i < m; ++i) {
    double t = static_cast<double>(i) / m;
    tail[i] = clamp16(std::trunc(tail[i] * (1 - t) + b.s[i] * t));
  }
  push_int(m);
}

// AUD_REC_STOP ( h -- n )
void op_aud_rec_stop() { push_int(sound_of(pop_int()).len); }

// AUD_FADE ( h start end n -- m ): gains in per mille, ramped over the first n samples.
void op_aud_fade() {
  int64_t n = pop_int();
  int64_t end = pop_int();
  int64_t start = pop_int();
  Sound x = sound_of(pop_int());
  if (x.slot < 0 || n < 1) return push_int(-1);
  int32_t m = n < x.len ? static_cast<int32_t>(n) : x.len;
  for (int32_t i = 0; i < m; ++i) {
    int64_t g = add64(start, mul64(i, end - start) / m);
    x.s[i] = clamp16(mul64(g, x.s[i]) / 1000);
  }
  push_int(m);
}

// AUD_REVERB ( h d g -- r ): each echo feeds the next.
void op_aud_reverb() {
  int64_t g = pop_int();
  int64_t d = pop_int();
  Sound x = sound_of(pop_int());
  if (x.slot < 0 || d < 1) return push_int(-1);
  for (int64_t i = d; i < x.len; ++i) x.s[i] = clamp16(x.s[i] + g * x.s[i - d] / 1000);
  push_int(1);
}

// AUD_DELAY ( h d -- r )
void op_aud_delay() {
  int64_t d = pop_int();
  Sound x = sound_of(pop_int());
  if (x.slot < 0 || d < 1) return push_int(-1);
  int32_t shift = d < x.len ? static_cast<int32_t>(d) : x.len;
  memmove(x.s + shift, x.s, sizeof(int16_t) * (x.len - shift));
  memset(x.s, 0, sizeof(int16_t) * shift);
  push_int(1);
}

const OpReg ops[] = {
    {Op::AUD_INIT, op_aud_init},
    {Op::AUD_ENCODE, op_aud_encode},
    {Op::AUD_DECODE, op_aud_decode},
    {Op::AUD_GATE, op_aud_gate},
    {Op::AUD_LEVEL, op_aud_level},
    {Op::AUD_RECORD, op_aud_record},
    {Op::AUD_VOLUME, op_aud_volume},
    {Op::AUD_MUTE, op_aud_mute},
    {Op::AUD_SAMPLE, op_aud_sample},
    {Op::AUD_FREQ, op_aud_freq},
    {Op::AUD_MIX, op_aud_mix},
    {Op::AUD_FILTER, op_aud_filter},
    {Op::AUD_DELTA, op_aud_delta},
    {Op::AUD_WAVE, op_aud_wave},
    {Op::AUD_SPARSE_W, op_aud_sparse_w},
    {Op::AUD_SPARSE_R, op_aud_sparse_r},
    {Op::AUD_MONITOR, op_aud_monitor},
    {Op::AUD_REC_START, op_aud_rec_start},
    {Op::AUD_REC_FRAME, op_aud_rec_frame},
    {Op::AUD_PEAK, op_aud_peak},
    {Op::AUD_SEED, op_aud_seed},
    {Op::AUD_OVERLAP, op_aud_overlap},
    {Op::AUD_REC_STOP, op_aud_rec_stop},
    {Op::AUD_FADE, op_aud_fade},
    {Op::AUD_REVERB, op_aud_reverb},
    {Op::AUD_DELAY, op_aud_delay},
};

}  // namespace

const OpFamily family_audio = make_family("audio", ops);
