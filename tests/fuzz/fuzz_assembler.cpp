// The assembler, then the loader on what it wrote.
#include "engine/assembler.h"
#include "engine/loader.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::reset_machine();
  std::string in = fuzz::put_file("in.asm", data, size);
  std::string out = fuzz::scratch() + "/out.toau";
  // Drops the previous input's output: if the assembler writes nothing this time, the access check
  // below would otherwise pass on a stale file.
  unlink(out.c_str());
  FUZZ_GUARDED(compile_file(in.c_str(), out.c_str()));
  if (access(out.c_str(), R_OK) == 0) FUZZ_GUARDED(load_toau(out.c_str()));
  return 0;
}
