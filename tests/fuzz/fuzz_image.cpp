// The image loaders: from memory and from a file.
#include "media/image.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t w, h;
  zorvik_image_free(zorvik_image_load_mem(data, static_cast<int32_t>(size), &w, &h));
  std::string path = fuzz::put_file("in.img", data, size);
  zorvik_image_info(path.c_str(), &w, &h);
  zorvik_image_free(zorvik_image_load(path.c_str(), &w, &h));
  return 0;
}
