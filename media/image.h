#pragma once
#include <cstdint>

// Decoded JPEG, PNG, BMP and GIF pictures as RGBA8 arrays (4 bytes per pixel, rows from the
// top), and the table of 64 image handles that the opcodes and the window host share.
constexpr uint32_t IMAGE_SLOTS = 64;
// Largest picture decoded, in pixels (256 MiB of RGBA); larger ones are refused from the
// header's size before anything is allocated.
constexpr int64_t IMAGE_PIXELS_MAX = int64_t{1} << 26;

struct ImageSlot {
  uint8_t* pixels;
  uint32_t width;
  uint32_t height;
  uint32_t used;
};

extern ImageSlot zorvik_images[IMAGE_SLOTS];

// Files pixels (malloc'd, w x h RGBA) in the lowest free slot and returns its index; with
// every slot used, frees the pixels and returns -1.
int32_t image_insert(uint8_t* pixels, uint32_t width, uint32_t height);

extern "C" {
extern int32_t zorvik_image_count;

uint8_t* zorvik_image_load(const char* path, int32_t* width, int32_t* height);
uint8_t* zorvik_image_load_mem(const uint8_t* bytes, int32_t len, int32_t* width, int32_t* height);
void zorvik_image_free(uint8_t* pixels);
int32_t zorvik_image_info(const char* path, int32_t* width, int32_t* height);
int32_t zorvik_image_load_handle(const char* path, int32_t* width, int32_t* height);
int32_t zorvik_image_handle_size(uint32_t handle, int32_t* width, int32_t* height);
void zorvik_image_handle_free(uint32_t handle);
uint8_t* zorvik_image_handle_pixels(uint32_t handle);
}
