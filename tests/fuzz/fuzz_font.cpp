// The font loader, then metrics, width and a rendering of a short text.
#include "media/font.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz::put_file("in.ttf", data, size);
  int32_t font = zorvik_font_load(path.c_str());
  if (font < 0) return 0;
  int32_t a, d, g, w, h;
  zorvik_font_metrics(font, &a, &d, &g, 16.0f);
  zorvik_text_width(font, "Ag 한글", 16.0f);
  zorvik_text_free(zorvik_text_render(font, "Ag 한글", &w, &h, 16.0f));
  return 0;
}
