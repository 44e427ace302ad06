// ZAF cube codec: audio slot samples to and from a cube stream in VM memory.
#include "media/zaf.h"

#include <cstring>
#include <initializer_list>

#include "core/machine.h"
#include "media/audio.h"

namespace {

// Widest residual field the decoder accepts; the encoder never needs more than 12.
constexpr int ZAF_WIDTH_MAX = 16;
constexpr int ZAF_BLOCK_TRITS = ZAF_BLOCK * ZAF_WIDTH_MAX;
// A payload cube shorter than 24 trits keeps its length in trits 21..23, so it can carry
// at most 21 data trits without the field covering them.
constexpr int ZAF_SHORT_MAX = 21;
constexpr int ZAF_LEN_FIELD = 21;

// Number of balanced trits that x needs.
int zaf_digits(int64_t x) {
  uint64_t m = x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
  int d = 0;
  for (uint64_t reach = 0, p = 1; reach < m; ++d, p *= 3) reach += p;
  return d;
}

int trits_value(const int8_t* t, int n) {
  int v = 0;
  for (int k = n - 1; k >= 0; --k) v = v * 3 + t[k];
  return v;
}

int16_t clamp16(int64_t x) { return static_cast<int16_t>(x < -32768 ? -32768 : x > 32767 ? 32767 : x); }

struct ZafWriter {
  int64_t c, end;
  bool room() const { return c < end; }
  void put(const Cube& cube) {
    if (c >= end) return;
    mem_note_write(c);
    memory[c++] = cube;
  }
};

Cube block_header(int w, int k) {
  Cube h{};
  int_to_trits(w, h.t, 4);
  int_to_trits(k, h.t + 4, 4);
  h.t[8] = 1;
  h.t[HDR_TYPE] = 1;
  return h;
}

Cube payload_cube(const int8_t* trits, int len) {
  Cube p{};
  memcpy(p.t, trits, len);
  p.t[HDR_LAYER] = len < VALUE_TRITS ? 1 : 0;
  p.t[HDR_TYPE] = 1;
  p.t[HDR_KIND] = 1;
  if (len < VALUE_TRITS) int_to_trits(len - 13, p.t + ZAF_LEN_FIELD, 3);
  return p;
}

void write_block(ZafWriter& out, const int64_t* r, int k) {
  int w = 1;
  for (int j = 0; j < k; ++j) {
    int d = zaf_digits(r[j]);
    if (d > w) w = d;
  }
  int8_t stream[ZAF_BLOCK_TRITS];
  for (int j = 0; j < k; ++j) int_to_trits(r[j], stream + j * w, w);
  out.put(block_header(w, k));
  int total = k * w;
  // A tail of 22 or 23 trits goes out as 21 and the rest, so no data trit sits under the
  // length field; the decoder gathers trits across cubes and reads both unchanged.
  for (int pos = 0; pos < total && out.room();) {
    int rest = total - pos;
    int len = rest >= VALUE_TRITS ? VALUE_TRITS : rest <= ZAF_SHORT_MAX ? rest : ZAF_SHORT_MAX;
    out.put(payload_cube(stream + pos, len));
    pos += len;
  }
}

const Cube zero_cell{};

const Cube& zaf_cell(int64_t a) { return a >= 0 && a < MEM_MAX ? memory[a] : zero_cell; }

int zaf_payload_trits(const Cube& c) {
  if (c.t[HDR_LAYER] != 1 || c.t[HDR_KIND] == -1) return VALUE_TRITS;
  int f = c.t[21] + 3 * c.t[22] + 9 * c.t[23];
  return f >= -12 && f <= 11 ? f + 13 : VALUE_TRITS;
}

struct ZafReader {
  int16_t* s;
  int32_t p, n;
  int64_t at, end;
};

// Gathers one block's payload from the cells after its header and decodes its residuals.
void read_block(ZafReader& in, const Cube& header) {
  int w = trits_value(header.t, 4);
  w = w < 1 ? 1 : w > ZAF_WIDTH_MAX ? ZAF_WIDTH_MAX : w;
  int k = trits_value(header.t + 4, 4);
  if (k < 1 || k > ZAF_BLOCK) k = ZAF_BLOCK;
  int total = k * w;
  int8_t buf[ZAF_BLOCK_TRITS] = {};
  for (int g = 0; g < total && in.at < in.end; ++in.at) {
    const Cube& c = zaf_cell(in.at);
    int take = zaf_payload_trits(c);
    if (take > total - g) take = total - g;
    memcpy(buf + g, c.t, take);
    g += take;
  }
  for (int j = 0; j < k && in.p < in.n; ++j, ++in.p) {
    int64_t v = 0;
    for (int q = w - 1; q >= 0; --q) v = v * 3 + buf[j * w + q];
    in.s[in.p] = clamp16(v + 2 * int64_t{in.s[in.p - 1]} - in.s[in.p - 2]);
  }
}

}  // namespace

uint32_t aud_encode_zaf(uint32_t slot, int32_t a) { return aud_encode_zaf_until(slot, a, MEM_MAX); }

uint32_t aud_encode_zaf_until(uint32_t slot, int32_t a, int64_t end) {
  if (slot >= AUD_SLOTS || !aud_data[slot] || a < 0) return 0;
  if (!memory) mem_init();
  if (end > MEM_MAX) end = MEM_MAX;
  const int16_t* s = aud_data[slot];
  int32_t len = aud_len[slot];
  ZafWriter out{a, end};
  int16_t s0 = len > 0 ? s[0] : 0;
  for (int64_t v :
       {ZAF_MAGIC, int64_t{aud_rate[slot]}, int64_t{len}, int64_t{s0}, int64_t{len > 1 ? s[1] : s0}})
    out.put(int_to_cube(v));
  int64_t r[ZAF_BLOCK];
  for (int32_t i = 2; i < len && out.room(); i += ZAF_BLOCK) {
    int k = len - i < ZAF_BLOCK ? len - i : ZAF_BLOCK;
    for (int j = 0; j < k; ++j) r[j] = int64_t{s[i + j - 2]} - 2 * int64_t{s[i + j - 1]} + s[i + j];
    write_block(out, r, k);
  }
  if (out.room()) out.put(int_to_cube(out.c - a + 1));
  return static_cast<uint32_t>(out.c - a);
}

void aud_decode_zaf(int32_t a, int32_t n, int32_t slot) {
  if (slot < 0 || slot >= AUD_SLOTS || !aud_data[slot]) return;
  if (!memory) mem_init();
  int32_t cap = aud_len[slot];
  int32_t count = low32(cube_to_int(zaf_cell(int64_t{a} + 2)));
  if (count < 1) count = cap;
  ZafReader in{aud_data[slot], 0, count < cap ? count : cap, int64_t{a} + ZAF_HEAD_CUBES, int64_t{a} + n - 1};
  for (int i = 0; i < 2 && in.p < in.n; ++i, ++in.p)
    in.s[in.p] = static_cast<int16_t>(static_cast<uint16_t>(cube_to_int(zaf_cell(int64_t{a} + 3 + i))));
  while (in.n >= 3 && in.at < in.end && in.p < in.n) {
    const Cube& c = zaf_cell(in.at++);
    if (c.t[HDR_KIND] == 0 && c.t[8] == 1) read_block(in, c);
  }
  aud_len[slot] = in.p;
}
