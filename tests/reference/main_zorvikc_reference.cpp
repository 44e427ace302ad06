// zorvikc with every fast tier off, built only for the tests: each cell runs on its own
// through exec_opcode. The golden runner runs each case through both executables and
// requires the same output, errors and status, so every tier is checked on every program.
#include "engine/cli.h"
#include "engine/exec_loop.h"
#include "engine/fast/call_code.h"
#include "engine/fast/region.h"

int main(int argc, char** argv) {
  fast_tiers_enabled = false;
  region_native = false;
  call_code_native = false;
  return zorvikc_main(argc, argv);
}
