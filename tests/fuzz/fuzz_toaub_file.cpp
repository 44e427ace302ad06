// load_toau on a file: packed when it starts with the magic, text otherwise.
#include "engine/loader.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::reset_machine();
  std::string path = fuzz::put_file("in.toaub", data, size);
  FUZZ_GUARDED(load_toau(path.c_str()));
  return 0;
}
