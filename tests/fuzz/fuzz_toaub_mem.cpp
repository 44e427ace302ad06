// The .toaub reader from memory, the path of zorvik_embed_run_mem: the magic is put in front
// so that every input reaches the packed body.
#include <vector>

#include "engine/loader.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::reset_machine();
  std::vector<uint8_t> bytes = {0x1B, 'Z', 'B', '1'};
  bytes.insert(bytes.end(), data, data + size);
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  FUZZ_GUARDED(load_toau_stream(f, "<mem>"));
  return 0;
}
