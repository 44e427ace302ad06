// Image decoding and the image handle table. The decoder is stb_image, compiled here with
// its functions private to this file and only the four formats the system reads.
#include "media/image.h"

#include <cstdio>
#include <cstdlib>

#include "core/reports.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

ImageSlot zorvik_images[IMAGE_SLOTS];

namespace {

constexpr int RGBA = 4;

void put_size(int32_t* width, int32_t* height, int w, int h) {
  if (width) *width = w;
  if (height) *height = h;
}

ImageSlot* slot_of(uint32_t handle) {
  if (handle >= IMAGE_SLOTS || !zorvik_images[handle].used) return nullptr;
  return &zorvik_images[handle];
}

// The encoded bytes, from memory or from a file, one at a time; -1 at the end.
struct ByteSource {
  const uint8_t* p;
  size_t n, at;
  FILE* f;
  int get() {
    if (f) return getc(f);
    return at < n ? p[at++] : -1;
  }
  bool skip(size_t k) {
    for (; k > 0; --k)
      if (get() < 0) return false;
    return true;
  }
  int get16() {
    int hi = get(), lo = get();
    return hi < 0 || lo < 0 ? -1 : hi << 8 | lo;
  }
};

// One Huffman table segment: false when a table lists more than 256 codes. The decoder
// sizes its code lists for 256 and would write past them. Like the decoder, reads past
// the end as zero bytes: a segment cut short still counts what it holds.
bool huffman_segment_ok(ByteSource& in, int len) {
  auto byte = [&] {
    int c = in.get();
    return c < 0 ? 0 : c;
  };
  for (int left = len - 2; left > 0;) {
    byte();  // table class and number
    int codes = 0;
    for (int i = 0; i < 16; ++i) codes += byte();
    if (codes > 256) return false;
    in.skip(static_cast<size_t>(codes));
    left -= 17 + codes;
  }
  return true;
}

// Walks a JPEG's markers as the decoder may meet them (segments by their lengths, scan
// data up to the next marker) and tests every Huffman table segment. Other formats pass.
bool jpeg_tables_ok(ByteSource in) {
  if (in.get() != 0xFF) return true;
  int start = in.get();
  while (start == 0xFF) start = in.get();  // fill bytes, which the decoder skips before SOI too
  if (start != 0xD8) return true;
  for (int c = in.get(); c >= 0;) {
    if (c != 0xFF) {
      c = in.get();
      continue;
    }
    int m = in.get();
    while (m == 0xFF) m = in.get();
    bool no_length = m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7);
    if (m < 0 || m == 0xD9) return true;
    if (no_length) {
      c = in.get();
      continue;
    }
    int len = in.get16();
    if (len < 2) return true;
    if (m == 0xC4) {
      if (!huffman_segment_ok(in, len)) return false;
    } else if (!in.skip(static_cast<size_t>(len - 2))) {
      return true;
    }
    c = in.get();
  }
  return true;
}

bool file_tables_ok(FILE* f) {
  bool ok = jpeg_tables_ok(ByteSource{nullptr, 0, 0, f});
  rewind(f);
  return ok;
}

// A BMP's pixel rows are read as they come, the bytes past the end reading as zero: a header
// of a few bytes could make the decoder fill millions of rows from nothing. An uncompressed
// BMP holds every row, so one shorter than its rows from the data offset (the last row may
// lack its padding) is refused as cut short; the decoder's work then stays within what the
// file holds. A header the decoder cannot read, and other formats, pass.
bool bmp_complete(ByteSource in, uint64_t total) {
  auto le = [&](int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      int c = in.get();
      if (c < 0) return ~uint64_t{0};
      v |= static_cast<uint64_t>(c) << (8 * i);
    }
    return v;
  };
  if (in.get() != 'B' || in.get() != 'M' || !in.skip(8)) return true;
  const uint64_t offset = le(4), hsz = le(4);
  if (offset > 0x7fffffff || (hsz != 12 && hsz != 40 && hsz != 56 && hsz != 108 && hsz != 124)) return true;
  const int field = hsz == 12 ? 2 : 4;
  const uint64_t w = le(field), raw_h = le(field), planes = le(2), bpp = le(2);
  if (w == ~uint64_t{0} || raw_h == ~uint64_t{0} || bpp == ~uint64_t{0} || planes != 1) return true;
  const uint64_t h = field == 4 ? static_cast<uint64_t>(std::llabs(static_cast<int32_t>(raw_h))) : raw_h;
  if (w == 0 || h == 0 || w > (1u << 24) || h > (1u << 24)) return true;
  uint64_t row = 0, pad = 0;
  if (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24) {
    row = (w * bpp + 7) / 8;
    pad = (4 - row % 4) % 4;
  } else if (bpp > 16) {
    row = 4 * w;  // 32 bits and the masked depths: one word a pixel, no padding
  } else {
    return true;
  }
  // A palette picture whose data would start inside its header: the decoder skips backwards,
  // which lands at the end. The others it refuses itself.
  if (offset < 14 + hsz) return bpp >= 16;
  return total >= offset + (row + pad) * (h - 1) + row;
}

bool file_bmp_complete(FILE* f) {
  if (fseek(f, 0, SEEK_END) != 0) return true;
  const long n = ftell(f);
  rewind(f);
  bool ok = n < 0 || bmp_complete(ByteSource{nullptr, 0, 0, f}, static_cast<uint64_t>(n));
  rewind(f);
  return ok;
}

// The decoder's reason for a file it cannot open, or tables it must not see.
const char* const NO_FILE = "can't fopen";
const char* const BAD_TABLE = "bad DHT header";
const char* const TOO_LARGE = "too large";
const char* const CUT_SHORT = "outofdata";

// A header may announce any size, and the decoder allocates (and clears) the whole picture
// before it reads a pixel: a file of a few bytes could take gigabytes. A header the decoder
// cannot read is left to it to refuse with its own reason.
bool size_ok(int known, int w, int h) { return !known || static_cast<int64_t>(w) * h <= IMAGE_PIXELS_MAX; }

bool file_size_ok(FILE* f) {
  int w = 0, h = 0, channels = 0;
  int known = stbi_info_from_file(f, &w, &h, &channels);
  rewind(f);
  return size_ok(known, w, h);
}

}  // namespace

int32_t image_insert(uint8_t* pixels, uint32_t width, uint32_t height) {
  for (uint32_t i = 0; i < IMAGE_SLOTS; ++i) {
    ImageSlot& s = zorvik_images[i];
    if (s.used) continue;
    s = ImageSlot{pixels, width, height, 1};
    if (zorvik_image_count <= static_cast<int32_t>(i)) zorvik_image_count = static_cast<int32_t>(i) + 1;
    return static_cast<int32_t>(i);
  }
  free(pixels);
  return -1;
}

extern "C" {

int32_t zorvik_image_count = 0;

uint8_t* zorvik_image_load(const char* path, int32_t* width, int32_t* height) {
  int w = 0, h = 0, channels = 0;
  FILE* f = path ? fopen(path, "rb") : nullptr;
  uint8_t* px = nullptr;
  if (!f)
    stbi__err(NO_FILE, "Unable to open file");
  else if (!file_tables_ok(f))
    stbi__err(BAD_TABLE, "Corrupt JPEG");
  else if (!file_size_ok(f))
    stbi__err(TOO_LARGE, "Image too large");
  else if (!file_bmp_complete(f))
    stbi__err(CUT_SHORT, "Corrupt BMP");
  else
    px = stbi_load_from_file(f, &w, &h, &channels, RGBA);
  if (f) fclose(f);
  if (!px) {
    static ReportKind load_failed{"[zorvik_media] 이미지 로드 실패"};
    if (report_may_print(load_failed))
      fprintf(stderr, "[zorvik_media] 이미지 로드 실패: %s (%s)\n", path ? path : "(null)",
              stbi_failure_reason());
    return nullptr;
  }
  put_size(width, height, w, h);
  return px;
}

uint8_t* zorvik_image_load_mem(const uint8_t* bytes, int32_t len, int32_t* width, int32_t* height) {
  if (!bytes || len < 1 || !jpeg_tables_ok(ByteSource{bytes, static_cast<size_t>(len), 0, nullptr}))
    return nullptr;
  int w = 0, h = 0, channels = 0;
  if (!size_ok(stbi_info_from_memory(bytes, len, &w, &h, &channels), w, h) ||
      !bmp_complete(ByteSource{bytes, static_cast<size_t>(len), 0, nullptr}, static_cast<uint64_t>(len)))
    return nullptr;
  uint8_t* px = stbi_load_from_memory(bytes, len, &w, &h, &channels, RGBA);
  if (px) put_size(width, height, w, h);
  return px;
}

void zorvik_image_free(uint8_t* pixels) { stbi_image_free(pixels); }

int32_t zorvik_image_info(const char* path, int32_t* width, int32_t* height) {
  int w = 0, h = 0, channels = 0;
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) return 0;
  int known = file_tables_ok(f) && stbi_info_from_file(f, &w, &h, &channels);
  fclose(f);
  if (!known) return 0;
  put_size(width, height, w, h);
  return 1;
}

int32_t zorvik_image_load_handle(const char* path, int32_t* width, int32_t* height) {
  int32_t w = 0, h = 0;
  uint8_t* px = zorvik_image_load(path, &w, &h);
  if (!px) return -1;
  int32_t handle = image_insert(px, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  if (handle >= 0) put_size(width, height, w, h);
  return handle;
}

int32_t zorvik_image_handle_size(uint32_t handle, int32_t* width, int32_t* height) {
  const ImageSlot* s = slot_of(handle);
  if (!s) return 0;
  put_size(width, height, static_cast<int32_t>(s->width), static_cast<int32_t>(s->height));
  return 1;
}

void zorvik_image_handle_free(uint32_t handle) {
  ImageSlot* s = slot_of(handle);
  if (!s) return;
  stbi_image_free(s->pixels);
  s->pixels = nullptr;
  s->used = 0;
}

uint8_t* zorvik_image_handle_pixels(uint32_t handle) {
  const ImageSlot* s = slot_of(handle);
  return s ? s->pixels : nullptr;
}

}  // extern "C"
