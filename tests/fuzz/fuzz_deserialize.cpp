// DESERIALIZE on a string.
#include "tests/fuzz/fuzz_common.h"

// Each input runs on a reset machine, pushed as the only operand.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::reset_machine();
  fuzz::push_str(data, size);
  FUZZ_GUARDED(exec_opcode(Op::DESERIALIZE));
  return 0;
}
