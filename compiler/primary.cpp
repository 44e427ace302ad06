#include <cstdio>
#include <cstring>

#include "compiler/builtins.h"
#include "compiler/code_buf.h"
#include "compiler/diag.h"
#include "compiler/driver.h"
#include "compiler/funcs.h"
#include "compiler/lexer.h"
#include "compiler/opcodes.h"
#include "compiler/parser.h"
#include "compiler/structs.h"
#include "compiler/vars.h"

// Primary expressions: literals, parenthesised expressions, array literals, variables with
// their indices, field reads and method calls, function references and calls.
namespace nurokc {

namespace {

// Elements an array literal may list.
constexpr int32_t ARRAY_LITERAL_MAX = 256;
// A method call considers at most this many (struct, method) pairs, and follows a parent chain
// over at most this many structs.
constexpr int32_t METHOD_CANDIDATE_MAX = 256;
constexpr int32_t PARENT_CHAIN_MAX = 64;
// "%s_%s" of a struct and a method name: two stored names and the underscore.
constexpr int32_t METHOD_NAME_SIZE = 512;

struct TruthWord {
  const char* text;
  int64_t value;
};
const TruthWord truth_words[] = {{"참", 1}, {"거짓", -1}, {"모름", 0}, {"없음", NONE_VALUE}};

void require_closing(int32_t kind, const char* text) {
  if (cur().kind != kind) expected_stop(text);
  advance();
}

void parse_int_literal() {
  int64_t v = cur().ival;
  if (v < -CUBE_INT_MAX || v > CUBE_INT_MAX) {
    fprintf(
        stderr,
        "[경고] 정수 리터럴 %ld 가 VM 범위(±141214768240=3^24)를 초과 → 자연 래핑됩니다(silent 오답 주의)\n",
        static_cast<long>(v));
  }
  buf_emit_data(v);
  advance();
}

// A float too large for any mantissa is refused rather than written as a wrong number.
void parse_float_literal() {
  CodeCube c;
  if (!float_literal_cube(cur().fval, c)) {
    fprintf(stderr, "줄(line) %d: 실수 리터럴 범위 초과 (float literal out of range) '%s'\n", cur().line,
            cur().text);
    ++error_count;
    float_literal_cube(0, c);
  }
  buf_emit_cube(c);
  advance();
}

void parse_string_literal() {
  const Token& t = cur();
  advance();
  buf_emit_str(t.text, static_cast<int32_t>(t.ival));
}

// paren -> "(" expression ")"
void parse_paren() {
  advance();
  parse_expr();
  require_closing(TK_RPAREN, ")");
}

// array -> "[" [ expression { "," expression } ] "]". The array is made first and each element
// appended as soon as it is computed, so nothing is parked in fixed cells that a call inside a
// later element could overwrite.
void parse_array_literal() {
  advance();
  buf_emit_op(Op::ARRAY);
  if (cur().kind == TK_RBRACKET) {
    advance();
    return;
  }
  for (int32_t i = 0; i < ARRAY_LITERAL_MAX; ++i) {
    if (i > 0) advance();
    parse_expr();
    buf_emit_op(Op::APPEND);
    if (cur().kind != TK_COMMA) break;
  }
  require_closing(TK_RBRACKET, "]");
}

// The target of a call to record f: its address when it has one now, else a placeholder that
// the fixup pass fills.
void emit_call_target(int f, int32_t line) {
  if (funcs[f].addr >= 0) {
    buf_emit_data(funcs[f].addr);
  } else {
    emit_fixup_placeholder(f, line);
  }
  buf_emit_op(Op::CALL);
}

struct MethodCandidate {
  int32_t start_struct;  // the struct the walk began at, compared with the instance's tag
  int32_t func;          // record of "%s_%s" for the struct that lists the method
};

// Method functions that a call of member may mean: for each struct, the first struct up its
// parent chain that lists the method, when its "%s_%s" function exists.
int32_t find_method_candidates(const char* member, MethodCandidate* out) {
  int32_t n = 0;
  for (int32_t s = 0; s < struct_count && n < METHOD_CANDIDATE_MAX; ++s) {
    int32_t t = s;
    for (int32_t hops = 0; t >= 0 && hops < PARENT_CHAIN_MAX; ++hops) {
      if (struct_has_method(t, member)) {
        char name[METHOD_NAME_SIZE];
        snprintf(name, sizeof name - 1, "%s_%s", struct_defs[t].name, member);
        int f = find_func(name);
        if (f >= 0) out[n++] = MethodCandidate{s, f};
        break;
      }
      t = struct_defs[t].parent;
    }
  }
  return n;
}

// Several structs answer the method: the instance's struct tag picks the first candidate whose
// start struct it equals, and the first candidate runs when none does.
void emit_method_dispatch(int receiver, const MethodCandidate* c, int32_t n, int32_t line) {
  static int32_t done_jumps[METHOD_CANDIDATE_MAX];
  for (int32_t k = 0; k < n; ++k) {
    emit_var_load(receiver);
    buf_emit_data(TYPE_TAG_KEY);
    buf_emit_op(Op::HASH_GET);
    buf_emit_data(c[k].start_struct);
    buf_emit_op(Op::EQ);
    int32_t skip = buf_emit_placeholder();
    buf_emit_op(Op::JMPIFN);
    emit_call_target(c[k].func, line);
    done_jumps[k] = buf_emit_placeholder();
    buf_emit_op(Op::JMP);
    buf_patch(skip, code_pos);
  }
  emit_call_target(c[0].func, line);
  for (int32_t k = 0; k < n; ++k) buf_patch(done_jumps[k], code_pos);
}

void emit_method_call(const char* member, int receiver, int32_t argc, int32_t line) {
  static MethodCandidate candidates[METHOD_CANDIDATE_MAX];
  int32_t n = find_method_candidates(member, candidates);
  if (n == 1) {
    emit_call_target(candidates[0].func, line);
  } else if (n > 1) {
    emit_method_dispatch(receiver, candidates, n, line);
  } else {
    int f = find_func(member);
    emit_call_target(f >= 0 ? f : add_func(member, argc), line);
  }
}

// method-call -> "." name "(" [ expression { "," expression } ] ")", the receiver on the stack.
// The receiver is kept in a hidden variable with a cell or slot of its own, so the argument code
// (which may call further methods, or this function again) cannot replace it before the
// dispatch reads its struct tag. No name can refer to it afterwards, so its entry leaves the
// table when the call is compiled; nested calls have dropped theirs by then.
void parse_method_call(const char* member) {
  advance();
  int receiver = add_var("__recv__");
  emit_var_store(receiver);
  emit_var_load(receiver);
  int32_t argc = 1 + parse_expr_list(TK_RPAREN);
  require_closing(TK_RPAREN, ")");
  emit_method_call(member, receiver, argc, cur().line);
  var_count = receiver;
}

void emit_field_read(const char* field) {
  warn_private_field(field, cur().line);
  buf_emit_data(field_key(field));
  buf_emit_op(Op::HASH_GET);
}

// members -> { "." ( field | method-call ) }
void parse_members() {
  while (cur().kind == TK_DOT) {
    advance();
    if (cur().kind != TK_IDENT) {
      if (cur().kind == TK_DOT) continue;
      return;
    }
    const char* member = cur().text;
    advance();
    if (cur().kind == TK_LPAREN) {
      parse_method_call(member);
    } else {
      emit_field_read(member);
    }
  }
}

// indexed -> name "[" expression "]" { "[" expression "]" }
void parse_indexed_var(const char* name) {
  int v = find_var(name);
  if (v >= 0) {
    emit_var_load(v);
  } else {
    report_undefined_var(cur().line, name);
    buf_emit_data(0);
  }
  while (cur().kind == TK_LBRACKET) {
    advance();
    parse_expr();
    require_closing(TK_RBRACKET, "]");
    buf_emit_op(Op::INDEX);
  }
}

void emit_user_call(int f, int32_t argc, int32_t line) {
  const FuncEntry& r = funcs[f];
  if (call_site_arity_on() && r.defined && r.nparams >= 0 && argc != r.nparams)
    warn_arity(r.name, r.nparams, argc, line);
  emit_fixup_placeholder(f, line);
  buf_emit_op(Op::CALL);
}

// A call of a name not known yet: a record without address, which a later definition fills.
void emit_forward_call(const char* name, int32_t argc, int32_t line) {
  int f = add_func(name, argc);
  if (!arity_check) add_pend_call(name, argc, line);
  emit_fixup_placeholder(f, line);
  buf_emit_op(Op::CALL);
}

// call -> name "(" [ expression { "," expression } ] ")". The name is looked up as a special
// word, a function, a built-in word, a variable holding an address, else a forward reference.
void parse_call(const char* name) {
  advance();
  int row = builtin_lookup(name);
  if (parse_special_call(name)) return;
  int32_t argc = parse_expr_list(TK_RPAREN);
  expect(TK_RPAREN, ")");
  int32_t line = cur().line;
  int f = find_func(name);
  int v = -1;
  if (f >= 0) {
    emit_user_call(f, argc, line);
  } else if (row >= 0) {
    emit_builtin_call(row, argc, line);
  } else if ((v = find_var(name)) >= 0) {
    emit_var_load(v);
    buf_emit_op(Op::CALL);
  } else {
    emit_forward_call(name, argc, line);
  }
}

// A name alone: a variable, else a function's address, else undefined; members may follow.
void parse_name_value(const char* name) {
  int v = find_var(name);
  int f = v < 0 ? find_func(name) : -1;
  if (v >= 0) {
    emit_var_load(v);
  } else if (f >= 0) {
    emit_fixup_placeholder(f, cur().line);
  } else {
    report_undefined_var(cur().line, name);
    buf_emit_data(0);
  }
  parse_members();
}

// name -> truth-word | indexed | call | name-value
void parse_name() {
  const char* name = cur().text;
  for (const TruthWord& w : truth_words) {
    if (strcmp(name, w.text) == 0) {
      buf_emit_data(w.value);
      advance();
      return;
    }
  }
  advance();
  if (cur().kind == TK_LBRACKET) {
    parse_indexed_var(name);
  } else if (cur().kind == TK_LPAREN) {
    parse_call(name);
  } else {
    parse_name_value(name);
  }
}

void report_unexpected_token() {
  fprintf(stderr, "줄(line) %d: 예상치 못한 토큰 (unexpected token) '%s'\n", cur().line, cur().text);
  ++error_count;
  advance();
}

}  // namespace

// primary -> number | string | name | paren | array
void parse_primary() {
  switch (cur().kind) {
    case TK_NUMBER:
      if (cur().is_float) {
        parse_float_literal();
      } else {
        parse_int_literal();
      }
      return;
    case TK_STRING:
      parse_string_literal();
      return;
    case TK_IDENT:
      parse_name();
      return;
    case TK_LPAREN:
      parse_paren();
      return;
    case TK_LBRACKET:
      parse_array_literal();
      return;
    default:
      report_unexpected_token();
      return;
  }
}

}  // namespace nurokc
