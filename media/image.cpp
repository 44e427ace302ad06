// Image decoding and the image handle table. The decoder is stb_image, compiled here with
// its functions private to this file and only the four formats the system reads.
#include "media/image.h"

#include <cstdio>
#include <cstdlib>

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
  uint8_t* px = path ? stbi_load(path, &w, &h, &channels, RGBA) : nullptr;
  if (!px) {
    fprintf(stderr, "[zorvik_media] 이미지 로드 실패: %s (%s)\n", path ? path : "(null)",
            path ? stbi_failure_reason() : "can't fopen");
    return nullptr;
  }
  put_size(width, height, w, h);
  return px;
}

uint8_t* zorvik_image_load_mem(const uint8_t* bytes, int32_t len, int32_t* width, int32_t* height) {
  if (!bytes || len < 1) return nullptr;
  int w = 0, h = 0, channels = 0;
  uint8_t* px = stbi_load_from_memory(bytes, len, &w, &h, &channels, RGBA);
  if (px) put_size(width, height, w, h);
  return px;
}

void zorvik_image_free(uint8_t* pixels) { stbi_image_free(pixels); }

int32_t zorvik_image_info(const char* path, int32_t* width, int32_t* height) {
  int w = 0, h = 0, channels = 0;
  if (!path || !stbi_info(path, &w, &h, &channels)) return 0;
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
