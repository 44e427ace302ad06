// The CEL1 cell-network loader (CELL_LOAD).
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::reset_machine();
  // reset_machine leaves mem_count alone, so without this each input would start where the last
  // one left it.
  mem_count = BUMP_BASE;
  std::string path = fuzz::put_file("in.cel", data, size);
  fuzz::push_str(path.data(), path.size());
  FUZZ_GUARDED(exec_opcode(Op::CELL_LOAD));
  return 0;
}
