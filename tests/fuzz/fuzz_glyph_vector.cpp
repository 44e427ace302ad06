// The vector glyph reader, filled into the framebuffer. The reader caches by path, so each
// input gets a path of its own, taken round a small set.
#include "media/framebuffer.h"
#include "media/glyph_vector.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint64_t n = 0;
  if (size < 1) return 0;
  std::string name = "glyph" + std::to_string(n++) + ".v4";
  std::string path = fuzz::put_file(name.c_str(), data + 1, size - 1);
  fb_fill_glyph_v4(path.c_str(), data[0] % 40 - 8, data[0] / 8, 1 + data[0] % 64, 0xFFFFFF);
  unlink(path.c_str());
  return 0;
}
