#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "media/framebuffer.h"

// A fresh black frame of w x h for each test, and pictures of it to compare.
inline void fresh_frame(int32_t w, int32_t h, uint32_t fill = 0) {
  fb_width = w;
  fb_height = h;
  uint64_t n = static_cast<uint64_t>(w > 0 ? w : 0) * static_cast<uint64_t>(h > 0 ? h : 0);
  for (uint64_t i = 0; i < FB_PIXEL_LIMIT; ++i) fb_rgb[i] = i < n ? fill : 0;
  fb_dirty = 0;
}

inline std::vector<uint32_t> frame_pixels() {
  uint64_t n = static_cast<uint64_t>(fb_width) * static_cast<uint64_t>(fb_height);
  if (n > FB_PIXEL_LIMIT) n = FB_PIXEL_LIMIT;
  return std::vector<uint32_t>(fb_rgb, fb_rgb + n);
}

// The picture that draw leaves on a fresh black frame of the current size.
inline std::vector<uint32_t> picture_of(const std::function<void()>& draw) {
  fresh_frame(fb_width, fb_height);
  draw();
  return frame_pixels();
}

inline uint32_t px(int32_t x, int32_t y) { return fb_rgb[static_cast<int64_t>(y) * fb_width + x]; }

// Grey level of white blended over black with weight a: the weight itself in each channel.
inline uint32_t grey(uint32_t a) { return a << 16 | a << 8 | a; }
