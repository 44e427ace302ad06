// The PSV table loader (NDICT_LOAD_PSV); the first two bytes choose the key and value columns.
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::reset_machine();
  std::string path = fuzz::put_file("in.psv", data + 2, size - 2);
  fuzz::push_str(path.data(), path.size());
  push_int(static_cast<int8_t>(data[0]) % 20);
  push_int(static_cast<int8_t>(data[1]) % 20);
  FUZZ_GUARDED(exec_opcode(Op::NDICT_LOAD_PSV));
  return 0;
}
