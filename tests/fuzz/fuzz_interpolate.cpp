// INTERPOLATE: the template from the input after the first byte, which sets how many of the
// cells at a fixed base (a few numbers and strings) it may name.
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::reset_machine();
  const int64_t base = BUMP_BASE;
  const int64_t vals[] = {0, -1, 42, 1LL << 40, str_new("abc", 3), str_new("", 0), str_new("${x}", 4)};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; ++i) cell_write(base + i, int_to_cube(vals[i]));
  fuzz::push_str(data + 1, size - 1);
  push_int(base);
  push_int(static_cast<int8_t>(data[0]) % 12);
  FUZZ_GUARDED(exec_opcode(Op::INTERPOLATE));
  return 0;
}
