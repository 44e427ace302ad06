#include "compiler/code_buf.h"
#include "compiler/funcs.h"
#include "compiler/lexer.h"
#include "compiler/opcodes.h"
#include "compiler/parser.h"

// Operator expressions: one precedence table, climbed by parse_level, and the folds that
// simplify an operation whose right operand is an integer literal.
namespace nurokc {

namespace {

enum Prec : int32_t {
  PREC_OR,
  PREC_AND,
  PREC_EQUALITY,
  PREC_COMPARISON,
  PREC_ADDITION,
  PREC_MULTIPLY,
  PREC_UNARY,
};

struct BinaryRule {
  int32_t kind;
  Prec prec;
  Op opcode;
};

const BinaryRule binary_rules[] = {
    {TK_OR, PREC_OR, Op::OR},
    {TK_AND, PREC_AND, Op::AND},
    {TK_EQEQ, PREC_EQUALITY, Op::EQ},
    {TK_ASSIGN, PREC_EQUALITY, Op::EQ},  // a single "=" inside an expression compares
    {TK_NEQ, PREC_EQUALITY, Op::NEQ},
    {TK_GT, PREC_COMPARISON, Op::GT},
    {TK_LT, PREC_COMPARISON, Op::LT},
    {TK_GTE, PREC_COMPARISON, Op::GTE},
    {TK_LTE, PREC_COMPARISON, Op::LTE},
    {TK_PLUS, PREC_ADDITION, Op::ADD},
    {TK_MINUS, PREC_ADDITION, Op::SUB},
    {TK_STAR, PREC_MULTIPLY, Op::MUL},
    {TK_SLASH, PREC_MULTIPLY, Op::DIV},
    {TK_PERCENT, PREC_MULTIPLY, Op::MOD},
};

const BinaryRule* binary_rule(int32_t kind, Prec prec) {
  for (const BinaryRule& r : binary_rules) {
    if (r.kind == kind && r.prec == prec) return &r;
  }
  return nullptr;
}

// The right operand compiled from start is an integer literal when it is one integer data cube
// (header 0, 1, 1) and no call fixup points at it: a function reference is a data cube too,
// but its placeholder waits for an address. A float literal keeps its conversion.
bool int_literal_operand(int32_t start, int32_t fixups_before, int64_t& v) {
  if (code_pos != start + 1 || fixup_count != fixups_before || !is_int_data_cube(code_buf[start]))
    return false;
  v = cube_to_int(code_buf[start]);
  return true;
}

// n when v is 3^n (v >= 3), else 0.
int32_t power_of_three(int64_t v) {
  int32_t n = 0;
  while (v % 3 == 0) {
    v /= 3;
    ++n;
  }
  return v == 1 ? n : 0;
}

void emit_additive(const BinaryRule& r, int32_t start, int32_t fixups_before) {
  int64_t v;
  if (int_literal_operand(start, fixups_before, v) && v == 0) {
    buf_truncate(start);
    return;
  }
  buf_emit_op(r.opcode);
}

void emit_multiplicative(const BinaryRule& r, int32_t start, int32_t fixups_before) {
  int64_t v;
  if (r.opcode == Op::MOD || !int_literal_operand(start, fixups_before, v)) {
    buf_emit_op(r.opcode);
    return;
  }
  bool mul = r.opcode == Op::MUL;
  int32_t n = v >= 3 ? power_of_three(v) : 0;
  if (v == 1) {
    buf_truncate(start);
  } else if (n > 0) {
    buf_truncate(start);
    buf_emit_data(n);
    buf_emit_op(mul ? Op::TSHL : Op::TSHR);
  } else if (mul && v == -1) {
    buf_truncate(start);
    buf_emit_op(Op::NEG);
  } else if (mul && v == 0) {
    buf_truncate(start);
    buf_emit_op(Op::POP);
    buf_emit_data(0);
  } else {
    buf_emit_op(r.opcode);
  }
}

void emit_binary(const BinaryRule& r, int32_t start, int32_t fixups_before) {
  if (r.prec == PREC_ADDITION) {
    emit_additive(r, start, fixups_before);
  } else if (r.prec == PREC_MULTIPLY) {
    emit_multiplicative(r, start, fixups_before);
  } else {
    buf_emit_op(r.opcode);
  }
}

// level(p) -> level(p + 1) { op(p) level(p + 1) }: left-associative, right operand on top.
void parse_level(Prec prec) {
  if (prec == PREC_UNARY) {
    parse_unary();
    return;
  }
  Prec next = static_cast<Prec>(prec + 1);
  parse_level(next);
  while (const BinaryRule* r = binary_rule(cur().kind, prec)) {
    advance();
    int32_t start = code_pos;
    int32_t fixups_before = fixup_count;
    parse_level(next);
    emit_binary(*r, start, fixups_before);
  }
}

}  // namespace

// expression -> and-term { ("||" | 또는) and-term }
// and-term -> equality-term { ("&&" | 그리고) equality-term }
// equality-term -> comparison-term { ("==" | "=" | "!=") comparison-term }
// comparison-term -> sum { (">" | "<" | ">=" | "<=") sum }
// sum -> product { ("+" | "-") product }
// product -> unary { ("*" | "/" | "%") unary }
// Every level but unary runs through parse_level and the precedence table.
void parse_expr() {
  NestGuard guard;
  parse_level(PREC_OR);
}

// unary -> "!" unary | "-" unary | primary
void parse_unary() {
  int32_t kind = cur().kind;
  if (kind != TK_BANG && kind != TK_MINUS) {
    parse_primary();
    return;
  }
  NestGuard guard;
  advance();
  parse_unary();
  buf_emit_op(kind == TK_BANG ? Op::NOT : Op::NEG);
}

int32_t parse_expr_list(int32_t closing_kind) {
  if (cur().kind == closing_kind) return 0;
  int32_t n = 1;
  parse_expr();
  while (cur().kind == TK_COMMA) {
    advance();
    parse_expr();
    ++n;
  }
  return n;
}

}  // namespace nurokc
