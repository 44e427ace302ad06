#include <cstdio>
#include <cstdlib>

#include "compiler/code_buf.h"
#include "compiler/diag.h"
#include "compiler/driver.h"
#include "compiler/stages.h"

namespace nurokc {

namespace {

constexpr size_t TOAU_BYTES_PER_CUBE = 28;  // 27 trit letters and the U separator

// The whole .toau text in one write, so a failed run never leaves part of a program behind. A
// write that does not complete (a full disk, a closed pipe) fails the run.
int write_toau() {
  size_t bytes = static_cast<size_t>(code_pos) * TOAU_BYTES_PER_CUBE;
  char* text = static_cast<char*>(malloc(bytes > 0 ? bytes : 1));
  if (!text) out_of_memory();
  format_toau(code_buf, code_pos, text);
  bool ok = fwrite(text, 1, bytes, stdout) == bytes;
  ok = fflush(stdout) == 0 && ok;
  free(text);
  if (ok) return 0;
  fprintf(stderr, "[nurokc] 출력 실패 (write failed)\n");
  return 1;
}

}  // namespace

int output_stage() {
  fprintf(stderr, "[nurokc] %d 큐브 생성\n", code_pos);
  if (error_count > 0) {
    fprintf(stderr, "[nurokc] 컴파일 실패 (compile failed): %d개 에러 (errors)\n", error_count);
    return 1;
  }
  if (run_options.three_layer) write_three_layer(run_options.input);
  if (run_options.rpn_text) {
    write_rpn_text();
    return 0;
  }
  return write_toau();
}

}  // namespace nurokc
