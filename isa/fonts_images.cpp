// Font, text and image opcodes: TrueType fonts in eight slots, text measured, rendered into
// an image handle or drawn into the frame, vector glyph files, and image handles.
#include <climits>
#include <cstdlib>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/host_text.h"
#include "media/font.h"
#include "media/framebuffer.h"
#include "media/glyph_vector.h"
#include "media/image.h"

namespace {

// A font id or frame coordinate operand as the services' 32-bit argument; an id outside
// that range names no font.
int32_t font_arg(int64_t v) { return v < 0 || v > INT32_MAX ? -1 : static_cast<int32_t>(v); }

uint32_t rgb_arg(int64_t r, int64_t g, int64_t b) {
  return static_cast<uint32_t>((r & 255) << 16 | (g & 255) << 8 | (b & 255));
}

// The text of a live string operand, or null.
const char* text_arg(int64_t v) { return str_is_handle(v) ? str_ptr(v) : nullptr; }

// A live string operand as a file name, or null when it holds a 0 byte or does not fit: the
// C library would open the file its first part names.
const char* path_arg(int64_t v) {
  static char path[PATH_MAX];
  return host_path(v, path, sizeof path) ? path : nullptr;
}

// FONT_LOAD ( path -- f )
void op_font_load() {
  const char* path = path_arg(pop_int());
  push_int(path ? zorvik_font_load(path) : -1);
}

// TEXT_WIDTH ( f s size -- w )
void op_text_width() {
  float size = static_cast<float>(pop_int());
  const char* text = text_arg(pop_int());
  int32_t font = font_arg(pop_int());
  push_int(text ? zorvik_text_width(font, text, size) : 0);
}

// FONT_METRICS ( f size -- h ): ascent minus descent in pixels.
void op_font_metrics() {
  float size = static_cast<float>(pop_int());
  int32_t font = font_arg(pop_int()), ascent = 0, descent = 0, gap = 0;
  zorvik_font_metrics(font, &ascent, &descent, &gap, size);
  push_int(static_cast<int64_t>(ascent) - descent);
}

// The rendered coverage as white RGBA pixels in a new image handle, or -1.
int32_t file_text_image(const uint8_t* cov, int32_t w, int32_t h) {
  int64_t n = static_cast<int64_t>(w) * h;
  uint8_t* px = static_cast<uint8_t*>(malloc(static_cast<size_t>(n > 0 ? n * 4 : 1)));
  if (!px) return -1;
  for (int64_t i = 0; i < n; ++i) {
    px[4 * i] = px[4 * i + 1] = px[4 * i + 2] = 255;
    px[4 * i + 3] = cov[i];
  }
  return image_insert(px, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

// TEXT_RENDER ( f s size -- img )
void op_text_render() {
  float size = static_cast<float>(pop_int());
  const char* text = text_arg(pop_int());
  int32_t font = font_arg(pop_int()), w = 0, h = 0;
  uint8_t* cov = text ? zorvik_text_render(font, text, &w, &h, size) : nullptr;
  if (!cov) return push_int(-1);
  int32_t img = file_text_image(cov, w, h);
  zorvik_text_free(cov);
  push_int(img);
}

// IMAGE_LOAD ( path -- img )
void op_image_load() {
  const char* path = path_arg(pop_int());
  push_int(path ? zorvik_image_load_handle(path, nullptr, nullptr) : -1);
}

// IMAGE_SIZE ( img -- w h ): 0 0 for a free or unknown handle.
void op_image_size() {
  int64_t img = pop_int();
  bool used = img >= 0 && img < IMAGE_SLOTS && zorvik_images[img].used;
  push_int(used ? zorvik_images[img].width : 0);
  push_int(used ? zorvik_images[img].height : 0);
}

// IMAGE_FREE ( img -- 1 )
void op_image_free() {
  int64_t img = pop_int();
  if (img >= 0 && img < IMAGE_SLOTS) zorvik_image_handle_free(static_cast<uint32_t>(img));
  push_int(1);
}

// 텍스트AA ( x y s font size r g b -- w )
void op_text_aa() {
  int64_t b = pop_int(), g = pop_int(), r = pop_int();
  float size = static_cast<float>(pop_int());
  int32_t font = font_arg(pop_int());
  const char* text = text_arg(pop_int());
  int32_t y = fb_coord32(pop_int()), x = fb_coord32(pop_int());
  push_int(text ? zorvik_text_draw_fb(font, x, y, text, rgb_arg(r, g, b), size) : 0);
  fb_dirty = 1;
}

// FB_GLYPH_VECTOR ( path x y size r g b -- )
void op_glyph_vector() {
  int64_t b = pop_int(), g = pop_int(), r = pop_int();
  int32_t size = fb_coord32(pop_int()), y = fb_coord32(pop_int()), x = fb_coord32(pop_int());
  const char* path = path_arg(pop_int());
  if (path) fb_fill_glyph_v4(path, x, y, size, rgb_arg(r, g, b));
}

const OpReg ops[] = {
    {Op::FONT_LOAD, op_font_load},          {Op::TEXT_WIDTH, op_text_width},
    {Op::FONT_METRICS, op_font_metrics},    {Op::TEXT_RENDER, op_text_render},
    {Op::IMAGE_LOAD, op_image_load},        {Op::IMAGE_SIZE, op_image_size},
    {Op::IMAGE_FREE, op_image_free},        {Op::TEXT_AA, op_text_aa},
    {Op::FB_GLYPH_VECTOR, op_glyph_vector},
};

}  // namespace

const OpFamily family_fonts_images = make_family("fonts_images", ops);
