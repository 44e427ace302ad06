// The compiler from source to .toau, every stage: imports (confined to the scratch directory,
// which holds a small library), interpolation, the lexer, the parser with its passes, and the
// output. The compiler's tables are emptied before each input as a fresh process has them.
#include <sys/stat.h>

#include "compiler/code_buf.h"
#include "compiler/control.h"
#include "compiler/diag.h"
#include "compiler/driver.h"
#include "compiler/funcs.h"
#include "compiler/lexer.h"
#include "compiler/stages.h"
#include "compiler/structs.h"
#include "compiler/vars.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

void reset_compiler() {
  using namespace nurokc;
  code_pos = 0;
  error_count = 0;
  func_count = fixup_count = pend_call_count = 0;
  token_count = pos = 0;
  struct_count = 0;
  current_method_si = -1;
  var_count = scope_depth = 0;
  in_function = false;
  next_addr = nurokc::GLOBAL_VAR_BASE;
  frame_offset = 0;
  current_loop_start = -1;
  current_loop_is_for = false;
  break_count = continue_count = 0;
  try_depth = current_loop_try_depth = 0;
  loop_outside_body = false;
  run_options = RunOptions{};
}

const std::string& source_dir() {
  static std::string dir = [] {
    std::string d = fuzz::scratch() + "/src";
    mkdir(d.c_str(), 0700);
    const char lib[] = "함수 더하기(a, b) { 반환 a + b }\n변수 상수 = 3\n";
    std::string p = d + "/lib.nur";
    FILE* f = fopen(p.c_str(), "wb");
    fwrite(lib, 1, sizeof lib - 1, f);
    fclose(f);
    setenv("ZORVIK_STD", d.c_str(), 1);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  static std::string input = source_dir() + "/main.nur";
  reset_compiler();
  nurokc::run_options.input = input.c_str();
  nurokc::src_dir = source_dir();
  nurokc::g_exec_dir.clear();
  nurokc::set_source(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  FUZZ_GUARDED({
    nurokc::preprocess_imports();
    nurokc::preprocess_interpolation();
    nurokc::tokenize_source();
    nurokc::parse_program();
    nurokc::output_stage();
  });
  return 0;
}
