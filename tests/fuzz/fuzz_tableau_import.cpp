// The stabilizer tableau's text import, then an export of what it read.
#include <cstdlib>

#include "kernels/stabilizer.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_GUARDED(qn5_import(reinterpret_cast<const char*>(data), static_cast<int64_t>(size)));
  int64_t n = qn5_export_size();
  if (n > 0 && n < (64 << 20)) {
    char* text = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    if (text) qn5_export(text);
    free(text);
  }
  return 0;
}
