/*
 * Builds small image files in memory, passes them to the loader by path and as bytes, and checks
 * the RGBA pixels, sizes, return values and error lines. The later tests work on the handle table,
 * which is global together with zorvik_image_count, so they call empty_table before and after.
 * Refused loads give null or -1 and must leave the caller's width and height untouched, which
 * shows because these are preset to -5.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "media/image.h"
#include "tests/unit/media/font_fixture.h"
#include "tests/unit/media/image_fixture.h"

using font_fixture::scratch_dir;
using font_fixture::write_file;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
namespace img = image_fixture;

namespace {

// The table as a fresh process has it.
void empty_table() {
  // Freeing a handle does not lower zorvik_image_count, so emptying the slots is not enough and
  // the count is reset by hand.
  for (uint32_t h = 0; h < IMAGE_SLOTS; ++h) zorvik_image_handle_free(h);
  zorvik_image_count = 0;
}

// The static makes the file be written on the first call only. Its 3 x 1 shape shows up swapped
// width and height, and its first pixel is red.
std::string png_path() {
  static std::string p = write_file("rgb.png", img::png(3, 1, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255}));
  return p;
}

// The tolerance is the allowed difference per byte: 0 for the lossless formats, 1 for JPEG, whose
// coding is lossy.
struct Decoded {
  std::string format;
  img::Bytes file;
  int32_t w, h;
  img::Bytes rgba;
  int tolerance;
};

// Sources without alpha must come out with alpha 255, and grey is repeated into three channels.
// The GIF's pixels are the palette indexes 1, 2, 3, 0, hence red, green, blue, black.
std::vector<Decoded> decoded_cases() {
  return {
      {"PNG RGB",
       img::png(3, 1, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255}),
       3,
       1,
       {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255},
       0},
      {"PNG RGBA", img::png(1, 2, 6, {1, 2, 3, 4, 5, 6, 7, 8}), 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
      {"PNG grey", img::png(2, 1, 0, {9, 200}), 2, 1, {9, 9, 9, 255, 200, 200, 200, 255}, 0},
      {"BMP",
       img::bmp(2, 2, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}),
       2,
       2,
       {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255},
       0},
      {"GIF",
       img::gif(2, 2, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}, {1, 2, 3, 0}),
       2,
       2,
       {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 255},
       0},
  };
}

// A failed ASSERT returns from this helper only; the calling test goes on and passes the null
// pointer to zorvik_image_free, which has to accept it.
void expect_pixels(const Decoded& c, const uint8_t* px, int32_t w, int32_t h, const char* how) {
  ASSERT_NE(px, nullptr) << c.format << " " << how;
  EXPECT_EQ(w, c.w) << c.format;
  EXPECT_EQ(h, c.h) << c.format;
  for (size_t i = 0; i < c.rgba.size(); ++i)
    EXPECT_NEAR(px[i], c.rgba[i], c.tolerance) << c.format << " " << how << " byte " << i;
}

TEST(Image, DecodesEveryFormatToRgba) {
  std::vector<Decoded> cases = decoded_cases();
  // Three flat grey blocks: 50, 200, 200.
  img::Bytes jpeg_rgba;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 24; ++x) {
      // JPEG codes blocks of 8 x 8, so three blocks make 24 x 8 pixels: columns 0..7 are 50, the
      // rest 200.
      uint8_t g = x < 8 ? 50 : 200;
      jpeg_rgba.insert(jpeg_rgba.end(), {g, g, g, 255});
    }
  cases.push_back({"JPEG grey", img::jpeg({50, 200, 200}), 24, 8, jpeg_rgba, 1});
  for (const Decoded& c : cases) {
    // One name without an extension serves all formats, so the loader has to tell them apart by
    // their bytes.
    std::string path = write_file("decoded", c.file);
    int32_t w = 0, h = 0;
    uint8_t* px = zorvik_image_load(path.c_str(), &w, &h);
    expect_pixels(c, px, w, h, "file");
    zorvik_image_free(px);
    // Cleared between calls, so that sizes left by the previous call cannot satisfy the next
    // check.
    w = h = 0;
    px = zorvik_image_load_mem(c.file.data(), static_cast<int32_t>(c.file.size()), &w, &h);
    expect_pixels(c, px, w, h, "memory");
    zorvik_image_free(px);
    w = h = 0;
    EXPECT_EQ(zorvik_image_info(path.c_str(), &w, &h), 1) << c.format;
    EXPECT_EQ(w, c.w) << c.format;
  }
  zorvik_image_free(nullptr);
}

TEST(Image, RefusesWithTheDecodersReason) {
  img::Bytes png = img::png(2, 2, 2, img::Bytes(12, 7));
  img::Bytes tga{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3};
  img::Bytes bad_signature = png;
  bad_signature[1] = 'Q';
  img::Bytes cut = png;
  cut.resize(50);  // inside the image data
  img::Bytes huge = img::bmp(1, 1, {1, 2, 3});
  // These are the low three bytes of the little-endian width and height. The top bytes stay 0,
  // which keeps both numbers positive.
  huge[18] = huge[19] = huge[20] = huge[22] = huge[23] = huge[24] = 0xFF;  // 16,777,215 squared
  // A Huffman table listing 320 codes, more than a table holds.
  img::Bytes overfull{0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x53, 0x00};
  for (int i = 0; i < 16; ++i) overfull.push_back(20);
  // The segment length 0x0153 = 339 matches its content: 2 length bytes, 1 table id, 16 counts and
  // 16 * 20 = 320 values. Only the number of codes is wrong.
  overfull.resize(overfull.size() + 320, 1);
  overfull.insert(overfull.end(), {0xFF, 0xD9});
  // The same behind fill bytes before the start marker, which the decoder skips.
  img::Bytes filled = overfull;
  filled.insert(filled.begin(), {0xFF, 0xFF});
  // A table segment longer than the file: its second table's counts are the last bytes,
  // and the decoder reads on past the end as zeros.
  img::Bytes cut_table{0xFF, 0xD8, 0xFF, 0xC4, 0x02, 0x00, 0x00, 1};
  // The first table is small and complete: one code, fifteen zero counts, the value 5. Then 0x10
  // opens the second, whose sixteen counts of 20 end the file, although the segment claims 0x0200
  // = 512 bytes.
  cut_table.resize(cut_table.size() + 15, 0);
  cut_table.insert(cut_table.end(), {5, 0x10});
  cut_table.resize(cut_table.size() + 16, 20);
  // A GIF header announcing 12288 x 35085 pixels: the decoder would clear 1.7 GB for it.
  img::Bytes wide_gif{'G',  'I',  'F',  '8',  '9',  'a',  0x00, 0x30, 0x0d, 0x89, 0x53, 0xff, 0x7f, 0x00,
                      0x00, 0x4b, 0x01, 0x01, 0x00, 0x00, 0x00, 0x4d, 0x4e, 0x00, 0x00, 0x00, 0x00, 0x00};
  struct Case {
    std::string name;
    img::Bytes file;
    const char* reason;
  };
  const Case cases[] = {
      {"wide.gif", wide_gif, "too large"},
      {"targa.tga", tga, "unknown image type"},
      {"signature.png", bad_signature, "unknown image type"},
      {"cut.png", cut, "outofdata"},
      {"huge.bmp", huge, "too large"},
      {"overfull.jpg", overfull, "bad DHT header"},
      {"filled.jpg", filled, "bad DHT header"},
      {"cut_table.jpg", cut_table, "bad DHT header"},
  };
  // Shared by every refusal below and checked once at the end, so a single call that writes a size
  // on failure is noticed.
  int32_t w = -5, h = -5;
  for (const Case& c : cases) {
    std::string path = write_file(c.name, c.file);
    CaptureStderr();
    EXPECT_EQ(zorvik_image_load(path.c_str(), &w, &h), nullptr) << c.name;
    EXPECT_EQ(GetCapturedStderr(), "[zorvik_media] 이미지 로드 실패: " + path + " (" + c.reason + ")\n")
        << c.name;
    EXPECT_EQ(zorvik_image_load_mem(c.file.data(), static_cast<int32_t>(c.file.size()), &w, &h), nullptr)
        << c.name;
  }
  // Reads the file that the loop above wrote, so it must come after the loop. Asking only for the
  // size refuses it too.
  EXPECT_EQ(zorvik_image_info((scratch_dir() + "/overfull.jpg").c_str(), &w, &h), 0);
  std::string missing = scratch_dir() + "/none.png";
  CaptureStderr();
  EXPECT_EQ(zorvik_image_load_handle(missing.c_str(), &w, &h), -1);
  EXPECT_EQ(GetCapturedStderr(), "[zorvik_media] 이미지 로드 실패: " + missing + " (can't fopen)\n");
  EXPECT_EQ(zorvik_image_info(write_file("text.txt", {'h', 'i', '\n'}).c_str(), &w, &h), 0);
  // The bytes are a valid PNG, so only the length of 0 or -1 can cause the refusal.
  EXPECT_EQ(zorvik_image_load_mem(png.data(), 0, &w, &h), nullptr);
  EXPECT_EQ(zorvik_image_load_mem(png.data(), -1, &w, &h), nullptr);
  EXPECT_EQ(zorvik_image_load_mem(nullptr, 10, &w, &h), nullptr);
  EXPECT_EQ(w, -5);
  EXPECT_EQ(h, -5);
}

// A BMP header may announce millions of rows in a file of a few bytes; the decoder would
// fill them all from nothing. Such a file is refused at once as cut short, while one that
// holds every row (the last may lack its padding) decodes as before.
TEST(Image, BmpCutShortIsRefusedQuickly) {
  // Takes the bytes by value and returns a patched copy, so one_row can be reused. In a BMP
  // header, offset 10 holds where the pixels start and 22 the height, which is signed: negative
  // means rows stored top down.
  auto le32_at = [](img::Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  const img::Bytes one_row = img::bmp(3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  img::Bytes no_last_pad = img::bmp(3, 2, img::Bytes(18, 40));
  // A row of 3 pixels takes 9 bytes plus 3 of padding. Dropping 3 bytes removes just the last
  // row's padding; missing_byte drops one more and so loses part of a pixel.
  no_last_pad.resize(no_last_pad.size() - 3);
  img::Bytes palette_back = le32_at(one_row, 10, 20);
  palette_back[28] = 8;  // 8 bits a pixel
  img::Bytes missing_byte = no_last_pad;
  missing_byte.pop_back();
  struct Case {
    std::string name;
    img::Bytes file;
    bool decodes;
  } cases[] = {
      {"tall.bmp", le32_at(one_row, 22, 0x400000), false},    // 3 x 4,194,304 from 66 bytes
      {"taller.bmp", le32_at(one_row, 22, 0xfa0302), false},  // 3 x 16,384,770
      {"top_down.bmp", le32_at(one_row, 22, static_cast<uint32_t>(-0x400000)), false},
      {"offset_back.bmp", palette_back, false},  // its rows would start inside the header
      {"missing_byte.bmp", missing_byte, false},
      {"no_last_pad.bmp", no_last_pad, true},
      {"one_row.bmp", one_row, true},
  };
  int32_t w = 0, h = 0;
  for (const Case& c : cases) {
    // The limit of two seconds covers writing the file and both decodes, by path and from memory.
    const auto start = std::chrono::steady_clock::now();
    std::string path = write_file(c.name, c.file);
    CaptureStderr();
    uint8_t* px = zorvik_image_load(path.c_str(), &w, &h);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(px != nullptr, c.decodes) << c.name;
    if (!c.decodes) {
      EXPECT_EQ(err, "[zorvik_media] 이미지 로드 실패: " + path + " (outofdata)\n") << c.name;
    }
    zorvik_image_free(px);
    px = zorvik_image_load_mem(c.file.data(), static_cast<int32_t>(c.file.size()), &w, &h);
    EXPECT_EQ(px != nullptr, c.decodes) << c.name;
    zorvik_image_free(px);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
  }
}

TEST(Image, HandlesTakeTheLowestFreeSlot) {
  empty_table();
  int32_t w = 0, h = 0;
  for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(zorvik_image_load_handle(png_path().c_str(), &w, &h), i);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 1);
  zorvik_image_handle_free(5);
  zorvik_image_handle_free(5);  // the second free does nothing
  EXPECT_EQ(zorvik_image_handle_pixels(5), nullptr);
  // Slot 5 is the only gap below 10, so it is chosen over slot 10 and the count stays at 10. Null
  // size pointers are accepted.
  EXPECT_EQ(zorvik_image_load_handle(png_path().c_str(), nullptr, nullptr), 5);
  EXPECT_EQ(zorvik_image_count, 10);
  EXPECT_NE(zorvik_image_handle_pixels(5), nullptr);
  EXPECT_EQ(zorvik_image_handle_pixels(5)[0], 255);
  empty_table();
}

// The file itself decodes, so no error line is printed; -1 is the only sign that the table is
// full. The loader must release the pixels itself, as the caller gets no handle to free.
TEST(Image, SixtyFifthImageIsNotFiled) {
  empty_table();
  for (uint32_t i = 0; i < IMAGE_SLOTS; ++i)
    ASSERT_EQ(zorvik_image_load_handle(png_path().c_str(), nullptr, nullptr), int32_t(i));
  int32_t w = -5, h = -5;
  CaptureStderr();
  EXPECT_EQ(zorvik_image_load_handle(png_path().c_str(), &w, &h), -1);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(w, -5);  // leak checking in the sanitizer build covers the pixels
  empty_table();
}

// The count is the highest slot used plus one: slots 0..2 give 3. Freeing slot 2 does not lower
// it, and filling that slot again does not raise it.
TEST(Image, CountKeepsTheHighestSlotEverFilled) {
  empty_table();
  for (int i = 0; i < 3; ++i) zorvik_image_load_handle(png_path().c_str(), nullptr, nullptr);
  zorvik_image_handle_free(2);
  EXPECT_EQ(zorvik_image_count, 3);
  EXPECT_EQ(zorvik_image_load_handle(png_path().c_str(), nullptr, nullptr), 2);
  EXPECT_EQ(zorvik_image_count, 3);
  empty_table();
}

TEST(Image, InvalidHandlesAreRefused) {
  empty_table();
  int32_t handle = zorvik_image_load_handle(png_path().c_str(), nullptr, nullptr);
  ASSERT_EQ(handle, 0);
  int32_t w = -5, h = -5;
  EXPECT_EQ(zorvik_image_handle_size(0, &w, &h), 1);
  EXPECT_EQ(w, 3);
  // 1 and 63 are valid but empty slots, 64 is the first past the table, and 0xFFFFFFFF is the -1
  // of a failed load seen as unsigned.
  for (uint32_t bad : {1u, 63u, 64u, 0xFFFFFFFFu}) {
    w = h = -5;
    EXPECT_EQ(zorvik_image_handle_size(bad, &w, &h), 0) << bad;
    EXPECT_EQ(w, -5);
    EXPECT_EQ(zorvik_image_handle_pixels(bad), nullptr) << bad;
    zorvik_image_handle_free(bad);
  }
  // Also shows that freeing the bad handles left slot 0 loaded.
  EXPECT_EQ(zorvik_image_handle_size(0, nullptr, nullptr), 1);
  empty_table();
}

}  // namespace
