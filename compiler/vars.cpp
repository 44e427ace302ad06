#include "compiler/vars.h"

#include <cstdio>
#include <cstring>

#include "compiler/code_buf.h"
#include "compiler/diag.h"
#include "compiler/lexer.h"
#include "compiler/opcodes.h"

namespace nurokc {

VarEntry* vars = nullptr;
int32_t var_count = 0;
int32_t scope_depth = 0;
bool in_function = false;
int32_t next_addr = GLOBAL_VAR_BASE;
int32_t frame_offset = 0;

namespace {

bool globals_overflow_reported = false;

// A global from GLOBAL_VAR_LIMIT up would share cells with the machine's frames and arrays:
// one counted error for the program, and the compilation fails at its verdict.
void check_global_room() {
  if (next_addr < GLOBAL_VAR_LIMIT || globals_overflow_reported) return;
  globals_overflow_reported = true;
  fprintf(stderr,
          "줄(line) %d: 전역 변수가 너무 많음 (too many global variables): 셀 %d 이상은 VM 작업 영역\n",
          current_line(), GLOBAL_VAR_LIMIT);
  ++error_count;
}

// Load and store share the address part: [a] for a global, LOAD_FP [+ s ADD] for a local.
void emit_var_address(const VarEntry& v) {
  if (!v.is_local) {
    buf_emit_data(v.addr);
    return;
  }
  buf_emit_op(Op::LOAD_FP);
  if (v.addr != 0) {
    buf_emit_data(v.addr);
    buf_emit_op(Op::ADD);
  }
}

}  // namespace

int add_var(const char* name, int32_t kind) {
  if (!vars) vars = table_alloc<VarEntry>(VAR_MAX);
  if (var_count >= VAR_MAX) {
    fprintf(stderr, "줄(line) %d: 변수 테이블 초과 (variable table full): 최대 %d\n", current_line(),
            VAR_MAX);
    fatal_stop();
  }
  VarEntry& v = vars[var_count];
  strncpy(v.name, name, NAME_BYTES);
  v.name[NAME_BYTES] = 0;
  v.kind = kind;
  v.is_local = in_function ? 1 : 0;
  v.scope_depth = scope_depth;
  if (in_function) {
    v.addr = frame_offset++;
  } else {
    check_global_room();
    v.addr = next_addr++;
  }
  return var_count++;
}

int find_var(const char* name) {
  for (int i = var_count - 1; i >= 0; --i) {
    if (strncmp(vars[i].name, name, NAME_BYTES) == 0) return i;
  }
  return -1;
}

void emit_var_load(int index) {
  emit_var_address(vars[index]);
  buf_emit_op(Op::LOAD);
}

void emit_var_store(int index) {
  emit_var_address(vars[index]);
  buf_emit_op(Op::STORE);
}

int32_t open_scope() { return ++scope_depth; }

void close_scope(int32_t depth) {
  scope_depth = depth - 1;
  while (var_count > 0 && vars[var_count - 1].scope_depth >= depth) --var_count;
}

void report_undefined_var(int32_t line, const char* name) {
  fprintf(stderr, "줄(line) %d: 미정의 변수 (undefined variable) '%s'\n", line, name);
  ++error_count;
}

}  // namespace nurokc
