#include <cstdio>

#include "compiler/code_buf.h"
#include "compiler/diag.h"
#include "compiler/funcs.h"
#include "compiler/lexer.h"
#include "compiler/opcodes.h"
#include "compiler/parser.h"
#include "compiler/stages.h"

namespace nurokc {

void parse_statement() {
  if (cur().kind == TK_END) return;
  fprintf(stderr, "줄(line) %d: 예상치 못한 토큰 (unexpected token) '%s'\n", cur().line, cur().text);
  ++error_count;
  advance();
}

// program -> { statement } HALT, then the arity and fixup passes.
void parse_program() {
  pos = 0;
  while (cur().kind != TK_END) parse_statement();
  buf_emit_op(OP_HALT);
  run_arity_pass();
  run_fixup_pass();
}

}  // namespace nurokc
