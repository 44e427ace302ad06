// The audio slot table and the WAV writer.
#include "media/audio.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Owns the sound buffers and writes one out as a WAV stream. aud_alloc and aud_install place a
// zeroed buffer in a slot, and aud_release frees it. Both installers run aud_sys_init first,
// because a first initialisation after a buffer was installed would null its pointer and leak it.
// The writers take length, rate and channel count from the same tables and put a 44-byte header
// before the samples.
int16_t* aud_data[AUD_SLOTS];
int32_t aud_rate[AUD_SLOTS];
int32_t aud_ch[AUD_SLOTS];
int32_t aud_len[AUD_SLOTS];
int32_t aud_pos[AUD_SLOTS];
int32_t aud_cap[AUD_SLOTS];
bool aud_init_done = false;

static void aud_fresh_table() {
  for (int i = 0; i < AUD_SLOTS; ++i) {
    aud_data[i] = nullptr;
    aud_len[i] = 0;
    aud_cap[i] = 0;
    aud_rate[i] = AUD_DEFAULT_RATE;
    aud_ch[i] = 1;
  }
  aud_init_done = true;
}

void aud_sys_init() {
  if (!aud_init_done) aud_fresh_table();
}

static int aud_free_slot() {
  for (int i = 0; i < AUD_SLOTS; ++i)
    if (!aud_data[i]) return i;
  return -1;
}

// A request of 0 values still needs a non-null buffer: null would mark the slot free.
static int16_t* aud_zeroed(int64_t n) {
  return static_cast<int16_t*>(calloc(n > 0 ? n : 1, sizeof(int16_t)));
}

int32_t aud_alloc(int32_t rate, int32_t ch, int32_t n) {
  aud_sys_init();
  int slot = aud_free_slot();
  if (slot < 0 || n < 0) return -1;
  if (n > AUD_ALLOC_MAX) n = AUD_ALLOC_MAX;
  int16_t* buf = aud_zeroed(n);
  if (!buf) return -1;
  aud_data[slot] = buf;
  aud_len[slot] = aud_cap[slot] = n;
  aud_rate[slot] = rate >= 1 ? rate : AUD_DEFAULT_RATE;
  aud_ch[slot] = ch > 1 ? ch : 1;
  aud_pos[slot] = 0;
  return slot;
}

// slot is used unchecked and must be 0..7. Rate and channel count are not set here, so the slot's
// previous values stand until the caller changes them.
bool aud_install(int slot, int64_t n) {
  aud_sys_init();
  // The old sound goes first, so it is lost even when the new size is refused.
  aud_release(slot);
  if (n < 0 || n > INT32_MAX) return false;
  int16_t* buf = aud_zeroed(n);
  if (!buf) return false;
  aud_data[slot] = buf;
  aud_len[slot] = aud_cap[slot] = static_cast<int32_t>(n);
  aud_pos[slot] = 0;
  return true;
}

// Freeing null does nothing, so a slot that is already free may be released again.
void aud_release(int slot) {
  free(aud_data[slot]);
  aud_data[slot] = nullptr;
  aud_len[slot] = aud_cap[slot] = aud_pos[slot] = 0;
}

static void put_u32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
static void put_u16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

static void wav_header(unsigned char* h, uint32_t len, uint32_t rate, uint32_t ch) {
  memcpy(h, "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes. len counts values across all channels, so 1000
  // values give 36 + 2000 = 2036 whatever ch is.
  put_u32(h + 4, 36 + 2 * len);
  memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);
  put_u16(h + 22, ch);
  put_u32(h + 24, rate);
  put_u32(h + 28, ch * rate * 2);
  put_u16(h + 32, ch * 2);
  put_u16(h + 34, 16);
  memcpy(h + 36, "data", 4);
  put_u32(h + 40, 2 * len);
}

// Samples go out little-endian whatever the host order, a block at a time.
static bool write_samples_le(FILE* f, const int16_t* s, int32_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    return fwrite(s, sizeof(int16_t), n, f) == static_cast<size_t>(n);
  } else {
    unsigned char block[4096];
    for (int32_t i = 0; i < n;) {
      int k = 0;
      for (; k < 2048 && i < n; ++k, ++i) put_u16(block + 2 * k, static_cast<uint16_t>(s[i]));
      if (fwrite(block, 2, k, f) != static_cast<size_t>(k)) return false;
    }
    return true;
  }
}

bool aud_write_wav_to(FILE* f, uint32_t slot) {
  if (slot >= AUD_SLOTS || !aud_data[slot]) return false;
  unsigned char h[44];
  wav_header(h, static_cast<uint32_t>(aud_len[slot]), static_cast<uint32_t>(aud_rate[slot]),
             static_cast<uint32_t>(aud_ch[slot]));
  bool ok = fwrite(h, 1, sizeof h, f) == sizeof h;
  return write_samples_le(f, aud_data[slot], aud_len[slot]) && ok;
}

bool aud_write_wav(const char* path, uint32_t slot) {
  // Tested before fopen so that a free slot neither creates nor truncates a file.
  if (slot >= AUD_SLOTS || !aud_data[slot]) return false;
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = aud_write_wav_to(f, slot);
  // fclose comes first so that the stream is closed even after a failed write, and buffered data
  // that cannot be flushed counts as failure.
  return fclose(f) == 0 && ok;
}
