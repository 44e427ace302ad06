// The audio file commands: WAV to ZAF3, ZAF3 to WAV, and playback.
//
// ZAF3 file: "ZAF3", the cube count n (u32, little-endian), then n records of 6 bytes that
// hold the 27 trits of a cube as base-3 digits t + 1: five trits in each of bytes 0..4,
// trits 25 and 26 in byte 5. The cubes are the ZAF stream from VM memory cell 0.
#include "engine/audio_commands.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "media/audio.h"
#include "media/zaf.h"
#include "platform/sound.h"

namespace {

// A longer WAV file is cut: ten minutes at 48 kHz.
constexpr int64_t WAV_SAMPLES_MAX = 28800000;
constexpr int64_t WAV_DEFAULT_RATE = 48000;
constexpr int64_t WAV_FMT_MIN = 16;
constexpr int ZAF_RECORD = 6;
constexpr int ZAF_FILE_HEADER = 8;
// Cells past the stream that zaf2wav keeps zeroed.
constexpr int64_t ZAF_MEM_SLACK = 100;
// Records moved per read or write.
constexpr int ZAF_IO_RECORDS = 4096;
// Bytes of WAV data read at a time: at least one whole frame of the widest form read, 3
// bytes for each of up to 65,535 channels.
constexpr int64_t WAV_READ_BLOCK = 1 << 18;
static_assert(WAV_READ_BLOCK >= 3 * 65535);

struct WavFormat {
  uint32_t channels = 1, bits = 16, rate = WAV_DEFAULT_RATE;
  uint64_t data_size = 0;
  int64_t data_pos = 0;
};

uint32_t get_le(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

int64_t file_size(FILE* f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

bool read_tag(FILE* f, const char* tag) {
  char got[4];
  return fread(got, 1, 4, f) == 4 && memcmp(got, tag, 4) == 0;
}

// A chunk's body is padded to an even length; the pad byte is not counted in its size.
void skip_chunk(FILE* f, uint64_t size) { fseeko(f, static_cast<off_t>(size + (size & 1)), SEEK_CUR); }

// Reads the chunks up to "data". False after a message when the fmt chunk is too short.
bool read_chunks(FILE* f, WavFormat& fmt) {
  unsigned char h[8], body[16];
  while (fread(h, 1, 8, f) == 8) {
    uint32_t size = get_le(h + 4, 4);
    if (memcmp(h, "data", 4) == 0) {
      fmt.data_size = size;
      fmt.data_pos = ftello(f);
      return true;
    }
    if (memcmp(h, "fmt ", 4) != 0) {
      skip_chunk(f, size);
      continue;
    }
    if (size < WAV_FMT_MIN) {
      fprintf(stderr, "WAV fmt 청크가 너무 짧음 (fmt chunk shorter than 16 bytes): %u bytes\n", size);
      return false;
    }
    if (fread(body, 1, 16, f) != 16) break;
    fmt.channels = get_le(body + 2, 2);
    fmt.rate = get_le(body + 4, 4);
    fmt.bits = get_le(body + 14, 2);
    skip_chunk(f, size - WAV_FMT_MIN);
  }
  fmt.data_size = 0;
  return true;
}

// Frames in the data chunk that the file really holds, at most WAV_SAMPLES_MAX.
int64_t wav_frames(const WavFormat& fmt, int64_t size) {
  uint64_t bytes = fmt.bits / 8;
  if (bytes == 0 || fmt.channels == 0) return 0;
  uint64_t count = fmt.data_size / bytes / fmt.channels;
  uint64_t present =
      static_cast<uint64_t>(size > fmt.data_pos ? size - fmt.data_pos : 0) / bytes / fmt.channels;
  if (count > present) count = present;
  return static_cast<int64_t>(count < WAV_SAMPLES_MAX ? count : WAV_SAMPLES_MAX);
}

// One output sample per frame.
using FrameToSample = int16_t (*)(const unsigned char* frame);
int16_t mono16(const unsigned char* p) { return static_cast<int16_t>(get_le(p, 2)); }
int16_t stereo16_mean(const unsigned char* p) {
  return static_cast<int16_t>((static_cast<int16_t>(get_le(p, 2)) + static_cast<int16_t>(get_le(p + 2, 2))) /
                              2);
}
// The upper 16 bits of the frame's first 24-bit sample.
int16_t first24(const unsigned char* p) { return static_cast<int16_t>(get_le(p + 1, 2)); }

FrameToSample wav_converter(const WavFormat& fmt) {
  if (fmt.bits == 16 && fmt.channels == 1) return mono16;
  if (fmt.bits == 16 && fmt.channels == 2) return stereo16_mean;
  if (fmt.bits == 24) return first24;
  return nullptr;
}

// Frames past the end of the file stay zero.
void read_frames(FILE* f, int16_t* out, int64_t count, int frame_bytes, FrameToSample convert) {
  static unsigned char block[WAV_READ_BLOCK];
  int64_t per_block = static_cast<int64_t>(sizeof block) / frame_bytes;
  for (int64_t i = 0; i < count;) {
    int64_t want = count - i < per_block ? count - i : per_block;
    size_t got = fread(block, static_cast<size_t>(frame_bytes), static_cast<size_t>(want), f);
    for (size_t k = 0; k < got; ++k) out[i + static_cast<int64_t>(k)] = convert(block + k * frame_bytes);
    if (got < static_cast<size_t>(want)) return;
    i += want;
  }
}

void pack_cube(const Cube& c, unsigned char* rec) {
  for (int b = 0; b < 5; ++b) {
    int v = 0;
    for (int k = 4; k >= 0; --k) v = v * 3 + (c.t[5 * b + k] + 1);
    rec[b] = static_cast<unsigned char>(v);
  }
  rec[5] = static_cast<unsigned char>((c.t[25] + 1) + 3 * (c.t[26] + 1));
}

// Digits above a byte's range are dropped, so every byte value gives valid trits.
void unpack_cube(const unsigned char* rec, Cube& c) {
  for (int b = 0; b < 5; ++b)
    for (int k = 0, v = rec[b]; k < 5; ++k, v /= 3) c.t[5 * b + k] = static_cast<int8_t>(v % 3 - 1);
  c.t[25] = static_cast<int8_t>(rec[5] % 3 - 1);
  c.t[26] = static_cast<int8_t>(rec[5] / 3 % 3 - 1);
}

bool write_zaf_file(FILE* f, uint32_t n) {
  static unsigned char buf[ZAF_IO_RECORDS * ZAF_RECORD];
  unsigned char head[ZAF_FILE_HEADER] = {'Z', 'A', 'F', '3'};
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<unsigned char>(n >> (8 * i));
  bool ok = fwrite(head, 1, sizeof head, f) == sizeof head;
  for (uint32_t i = 0; i < n && ok;) {
    uint32_t k = 0;
    for (; k < ZAF_IO_RECORDS && i < n; ++k, ++i) pack_cube(memory[i], buf + k * ZAF_RECORD);
    ok = fwrite(buf, ZAF_RECORD, k, f) == k;
  }
  return ok;
}

// Reads up to n records into cells 0.. ; a short file leaves the rest zero.
void read_zaf_records(FILE* f, int64_t n) {
  static unsigned char buf[ZAF_IO_RECORDS * ZAF_RECORD];
  for (int64_t i = 0; i < n;) {
    int64_t want = n - i < ZAF_IO_RECORDS ? n - i : ZAF_IO_RECORDS;
    size_t got = fread(buf, ZAF_RECORD, static_cast<size_t>(want), f);
    for (size_t k = 0; k < got; ++k, ++i) unpack_cube(buf + k * ZAF_RECORD, memory[i]);
    if (got < static_cast<size_t>(want)) return;
  }
}

// Every failure ends with status 1 and gives slot 0 back.
int fail(FILE* f) {
  if (f) fclose(f);
  aud_release(0);
  return 1;
}
int refuse(FILE* f, const char* message) {
  fputs(message, stderr);
  return fail(f);
}

int wav_to_slot(FILE* f) {
  int64_t size = file_size(f);
  WavFormat fmt;
  if (!read_chunks(f, fmt)) return 1;
  if (fmt.rate < 1 || fmt.rate > INT32_MAX) {
    fprintf(stderr, "샘플레이트 이상 (bad sample rate): %u\n", fmt.rate);
    return 1;
  }
  int64_t count = wav_frames(fmt, size);
  fprintf(stderr, "WAV: %dHz %dch %dbit %d샘플 (%.1f초)\n", static_cast<int>(fmt.rate),
          static_cast<int>(fmt.channels), static_cast<int>(fmt.bits), static_cast<int>(count),
          static_cast<double>(count) / fmt.rate);
  if (!aud_install(0, count)) {
    fprintf(stderr, "메모리 부족\n");
    return 1;
  }
  aud_rate[0] = static_cast<int32_t>(fmt.rate);
  aud_ch[0] = 1;
  FrameToSample convert = wav_converter(fmt);
  if (!convert) {
    fprintf(stderr, "지원 안 되는 포맷: %dbit\n", static_cast<int>(fmt.bits));
    return 1;
  }
  fseeko(f, fmt.data_pos, SEEK_SET);
  read_frames(f, aud_data[0], count, static_cast<int>(fmt.bits / 8 * (fmt.channels ? fmt.channels : 1)),
              convert);
  return 0;
}

// The most samples a stream of n cubes can decode to: every cube after the head a block
// header of 24 residuals, plus the two head samples.
int64_t zaf_samples_max(int64_t n) { return 2 + ZAF_BLOCK * n; }

}  // namespace

int zorvik_cmd_wav2zaf(const char* in_path, const char* out_path) {
  FILE* f = fopen(in_path, "rb");
  if (!f) {
    fprintf(stderr, "파일 오류: %s\n", in_path);
    return 1;
  }
  if (!read_tag(f, "RIFF")) return refuse(f, "RIFF 아님\n");
  fseeko(f, 4, SEEK_CUR);
  if (!read_tag(f, "WAVE")) return refuse(f, "WAVE 아님\n");
  if (wav_to_slot(f) != 0) return fail(f);
  fclose(f);
  int64_t count = aud_len[0];
  // A stream never needs more than one cube per sample beyond its head and trailer.
  mem_ensure(count + 1000);
  uint32_t n = aud_encode_zaf(0, 0);
  FILE* out = fopen(out_path, "wb");
  bool ok = out && write_zaf_file(out, n);
  if (out && fclose(out) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "출력 파일 오류: %s\n", out_path);
    return fail(nullptr);
  }
  int zaf_bytes = static_cast<int>(ZAF_RECORD * int64_t{n} + ZAF_FILE_HEADER);
  fprintf(stderr, "ZAF: %d 큐브 (%d bytes)\n", static_cast<int>(n), zaf_bytes);
  fprintf(stderr, "압축률: %.1f배 (PCM %d → ZAF %d bytes)\n", 2.0 * count / zaf_bytes,
          static_cast<int>(2 * count), zaf_bytes);
  fprintf(stderr, "저장: %s\n", out_path);
  aud_release(0);
  return 0;
}

int zorvik_cmd_zaf2wav(const char* in_path, const char* out_path) {
  FILE* f = fopen(in_path, "rb");
  if (!f) {
    fprintf(stderr, "파일 오류: %s\n", in_path);
    return 1;
  }
  if (!read_tag(f, "ZAF3")) return refuse(f, "ZAF3 아님\n");
  unsigned char nb[4] = {};
  size_t got = fread(nb, 1, sizeof nb, f);  // a cut header leaves the missing bytes zero
  (void)got;
  int64_t n = get_le(nb, 4);
  int64_t size = file_size(f);
  fprintf(stderr, "ZAF: %" PRId64 " 큐브 (%ld bytes)\n", n, static_cast<long>(size));
  // The cells reserved follow the records the file really holds; the rest read as zero.
  int64_t present = size > ZAF_FILE_HEADER ? (size - ZAF_FILE_HEADER) / ZAF_RECORD : 0;
  int64_t cells = (n < present ? n : present) + ZAF_MEM_SLACK;
  if (cells > INT32_MAX || !mem_replace(static_cast<int32_t>(cells))) {
    return refuse(f, "메모리 부족\n");
  }
  read_zaf_records(f, cells - ZAF_MEM_SLACK);
  fclose(f);
  int64_t rate = cube_to_int(memory[1]);
  if (rate < 1) rate = WAV_DEFAULT_RATE;
  if (rate > INT32_MAX) {
    fprintf(stderr, "샘플레이트 이상 (bad sample rate): %" PRId64 "\n", rate);
    return fail(nullptr);
  }
  int64_t count = cube_to_int(memory[2]);
  if (count < 1) count = 10 * rate;
  if (count > zaf_samples_max(present)) count = zaf_samples_max(present);
  fprintf(stderr, "복원: %dHz, %d 샘플 (%.1f초)\n", static_cast<int>(rate), static_cast<int>(count),
          static_cast<double>(count) / rate);
  if (!aud_install(0, count)) {
    return refuse(nullptr, "메모리 부족\n");
  }
  aud_rate[0] = static_cast<int32_t>(rate);
  aud_ch[0] = 1;
  aud_decode_zaf(0, static_cast<int32_t>(n < MEM_MAX ? n : MEM_MAX), 0);
  if (!aud_write_wav(out_path, 0)) {
    fprintf(stderr, "출력 파일 오류: %s\n", out_path);
    return fail(nullptr);
  }
  fprintf(stderr, "WAV 저장: %s (%d 샘플, %.1f초)\n", out_path, aud_len[0],
          static_cast<double>(aud_len[0]) / rate);
  aud_release(0);
  return 0;
}

int zorvik_cmd_play(const char* path) {
  const char* ext = strrchr(path, '.');
  if (!ext || strcasecmp(ext, ".zaf") != 0) return zorvik_sound_play_file(path) == 0 ? 0 : 1;
  char tmp[64];
  snprintf(tmp, sizeof tmp, "/tmp/zorvikc_play_%d_XXXXXX.wav", static_cast<int>(getpid()));
  int fd = mkstemps(tmp, 4);
  if (fd < 0) {
    fprintf(stderr, "임시 파일 생성 실패 (cannot create a temporary file)\n");
    return 1;
  }
  close(fd);
  int status = zorvik_cmd_zaf2wav(path, tmp) == 0 ? (zorvik_sound_play_file(tmp) == 0 ? 0 : 1) : -1;
  unlink(tmp);
  if (status < 0) {
    fprintf(stderr, "디코딩 실패\n");
    return 1;
  }
  return status;
}
