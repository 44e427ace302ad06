#pragma once
// Small encoders for the image tests: each writes a valid file of its format by hand, so
// the decoded pixels are known exactly (JPEG: within the rounding of its transform).
#include <cstdint>
#include <vector>

namespace image_fixture {

using Bytes = std::vector<uint8_t>;

inline void be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void le16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void le32(Bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}

inline uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

inline void png_chunk(Bytes& out, const char* type, const Bytes& data) {
  be32(out, static_cast<uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  be32(out, crc32(body.data(), body.size()));
}

// A PNG of 8-bit samples; colour type 0 grey, 2 RGB, 6 RGBA; rows without filtering in
// one stored deflate block.
inline Bytes png(uint32_t w, uint32_t h, uint8_t colour_type, const Bytes& samples) {
  uint32_t channels = colour_type == 0 ? 1 : colour_type == 2 ? 3 : 4;
  Bytes raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), samples.begin() + y * w * channels, samples.begin() + (y + 1) * w * channels);
  }
  Bytes z{0x78, 0x01, 0x01};
  le16(z, static_cast<uint32_t>(raw.size()));
  le16(z, static_cast<uint32_t>(~raw.size() & 0xFFFF));
  z.insert(z.end(), raw.begin(), raw.end());
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
  be32(z, b << 16 | a);
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
  png_chunk(out, "IHDR", ihdr);
  png_chunk(out, "IDAT", z);
  png_chunk(out, "IEND", {});
  return out;
}

// A 24-bit BMP, rows bottom-up and padded to four bytes; rgb holds rows top-down.
inline Bytes bmp(uint32_t w, uint32_t h, const Bytes& rgb) {
  uint32_t row = (3 * w + 3) / 4 * 4, size = 54 + row * h;
  Bytes out{'B', 'M'};
  le32(out, size);
  le32(out, 0);
  le32(out, 54);
  le32(out, 40);
  le32(out, w);
  le32(out, h);
  le16(out, 1);
  le16(out, 24);
  for (int i = 0; i < 6; ++i) le32(out, 0);
  for (uint32_t y = h; y-- > 0;) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &rgb[3 * (y * w + x)];
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
    for (uint32_t k = 3 * w; k < row; ++k) out.push_back(0);
  }
  return out;
}

// A GIF with a four-colour palette; every index goes out as one 3-bit code after a clear
// code, so the code table never grows.
inline Bytes gif(uint16_t w, uint16_t h, const Bytes& palette_rgb, const Bytes& indexes) {
  Bytes out{'G', 'I', 'F', '8', '9', 'a'};
  le16(out, w);
  le16(out, h);
  out.insert(out.end(), {0x81, 0, 0});  // global table of 4 entries
  out.insert(out.end(), palette_rgb.begin(), palette_rgb.end());
  out.push_back(',');
  le16(out, 0);
  le16(out, 0);
  le16(out, w);
  le16(out, h);
  out.push_back(0);
  out.push_back(2);  // minimum code size: clear is 4, end is 5
  Bytes data;
  uint32_t acc = 0, bits = 0;
  auto put = [&](uint32_t code) {
    acc |= code << bits;
    for (bits += 3; bits >= 8; bits -= 8, acc >>= 8) data.push_back(static_cast<uint8_t>(acc));
  };
  for (uint8_t i : indexes) put(4), put(i);
  put(5);
  if (bits) data.push_back(static_cast<uint8_t>(acc));
  out.push_back(static_cast<uint8_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0);
  out.push_back(';');
  return out;
}

// A baseline greyscale JPEG of 8-pixel blocks side by side, each one flat grey: only DC
// coefficients (quantiser 1), Huffman tables made for the two categories used.
inline Bytes jpeg(const std::vector<uint8_t>& block_greys) {
  uint16_t w = static_cast<uint16_t>(8 * block_greys.size());
  Bytes out{0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  for (int i = 0; i < 64; ++i) out.push_back(1);
  out.insert(out.end(), {0xFF, 0xC0, 0, 11, 8, 0, 8, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), 1,
                         1, 0x11, 0});
  // DC: categories 10, 11 and 0 with codes 00, 01, 10; AC: end-of-block with code 00.
  out.insert(out.end(), {0xFF, 0xC4, 0, 22, 0x00, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 11, 0});
  out.insert(out.end(), {0xFF, 0xC4, 0, 20, 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
  out.insert(out.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0});
  Bytes data;
  uint32_t acc = 0, bits = 0;
  auto put = [&](uint32_t v, uint32_t n) {
    for (uint32_t k = n; k-- > 0;) {
      acc = acc << 1 | ((v >> k) & 1);
      if (++bits == 8) {
        data.push_back(static_cast<uint8_t>(acc));
        if (acc == 0xFF) data.push_back(0);
        acc = bits = 0;
      }
    }
  };
  int32_t prev = 0;
  for (uint8_t g : block_greys) {
    int32_t dc = 8 * (g - 128), d = dc - prev, mag = d < 0 ? -d : d, cat = 0;
    while (mag >> cat) ++cat;
    put(cat == 10 ? 0 : cat == 11 ? 1 : 2, 2);
    if (cat) put(static_cast<uint32_t>(d < 0 ? d + (1 << cat) - 1 : d), static_cast<uint32_t>(cat));
    put(0, 2);  // end of block
    prev = dc;
  }
  while (bits) put(1, 1);
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

}  // namespace image_fixture
