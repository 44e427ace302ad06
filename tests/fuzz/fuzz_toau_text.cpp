// The .toau text reader, fed from memory.
#include "engine/loader.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::reset_machine();
  FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr;
  FUZZ_GUARDED(load_toau_text(f, "<fuzz>"));
  return 0;
}
