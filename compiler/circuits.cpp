#include <cstdio>
#include <cstring>

#include "compiler/code_buf.h"
#include "compiler/diag.h"
#include "compiler/lexer.h"
#include "compiler/parser.h"

// Circuit modules: ports, signals and registers, edge and combinational blocks, continuous
// assignments and instances. Each element becomes its operands and one role opcode. The role
// opcodes take numbers the instruction set leaves without a body, and a module's code is
// jumped over at run time, so a program that holds a module runs as if it held none.
namespace nurokc {

namespace {

constexpr Op HDL_MODULE = Op::N950;
constexpr Op HDL_PORT = Op::N951;
constexpr Op HDL_RISING = Op::N952;
constexpr Op HDL_FALLING = Op::N953;
constexpr Op HDL_COMB = Op::N954;
constexpr Op HDL_ASSIGN = Op::N955;
constexpr Op HDL_INSTANCE = Op::N956;
constexpr Op HDL_END = Op::N957;

constexpr size_t HDL_NAME_BYTES = 255;

struct PortWord {
  int32_t code;
  const char* word;
};

// A name as the code holds it: at most 255 bytes of the identifier.
struct HdlName {
  char text[HDL_NAME_BYTES + 1];
};

void emit_name(const HdlName& name) { buf_emit_str(name.text, static_cast<int32_t>(strlen(name.text))); }

// The current identifier's name, consumed; "" when the current token is no identifier.
HdlName take_name() {
  HdlName n{};
  if (cur().kind != TK_IDENT) return n;
  snprintf(n.text, sizeof n.text, "%s", cur().text);
  advance();
  return n;
}

void parse_circuit_statement();

// Statements up to "}" (consumed), "끝회로" or the end of the text (not consumed).
void parse_circuit_body() {
  advance();
  for (;;) {
    int32_t k = cur().kind;
    if (k == TK_END || k == TK_END_CIRCUIT) return;
    if (k == TK_RBRACE) {
      advance();
      return;
    }
    parse_circuit_statement();
  }
}

// declaration -> word name [ width [ "비트"... ] ]
void parse_declaration(PortWord w) {
  advance();
  if (cur().kind != TK_IDENT) {
    fprintf(stderr, "줄(line) %d: 회로 포트/신호 이름 기대\n", cur().line);
    ++error_count;
    return;
  }
  HdlName name = take_name();
  int32_t width = 1;
  if (cur().kind == TK_NUMBER) {
    width = static_cast<int32_t>(cur().ival);
    advance();
    if (cur().kind == TK_IDENT && strncmp(cur().text, "비트", strlen("비트")) == 0) advance();
  }
  buf_emit_data(w.code);
  emit_name(name);
  buf_emit_data(width);
  buf_emit_op(HDL_PORT);
  fprintf(stderr, "[HDL] 포트: %s %s %d비트\n", w.word, name.text, width);
}

// block -> ( "@상승" | "@하강" | "@조합" ) [ "(" [ signal ] [ ")" ] ] [ "{" statements "}" ]
void parse_edge_block(Op role) {
  advance();
  if (cur().kind == TK_LPAREN) {
    advance();
    take_name();
    if (cur().kind == TK_RPAREN) advance();
  }
  buf_emit_op(role);
  if (cur().kind == TK_LBRACE) parse_circuit_body();
}

// assignment -> "대입" [ target ] [ "=" ] expression; the role opcode comes first.
void parse_continuous_assign() {
  advance();
  buf_emit_op(HDL_ASSIGN);
  if (cur().kind == TK_IDENT) emit_name(take_name());
  if (cur().kind == TK_ASSIGN) advance();
  parse_expr();
}

// connections -> "(" [ "." [name] ["="] [name] | "," ] { "," ... } ")"; returns the named count.
int32_t parse_connections() {
  int32_t count = 0;
  for (;;) {
    advance();
    if (cur().kind == TK_DOT) {
      advance();
      take_name();
      if (cur().kind == TK_ASSIGN) advance();
      take_name();
      ++count;
    } else if (cur().kind != TK_COMMA) {
      break;
    }
    if (cur().kind != TK_COMMA) break;
  }
  if (cur().kind == TK_RPAREN) advance();
  return count;
}

// instance -> "인스턴스" type [ name ] [ connections ]
void parse_instance() {
  advance();
  HdlName type = take_name();
  HdlName name = type.text[0] ? take_name() : HdlName{};
  int32_t count = cur().kind == TK_LPAREN ? parse_connections() : 0;
  emit_name(type);
  emit_name(name);
  buf_emit_data(count);
  buf_emit_op(HDL_INSTANCE);
  fprintf(stderr, "[HDL] 인스턴스: %s %s (%d포트)\n", type.text, name.text, count);
}

bool is_ident(const char* text) { return cur().kind == TK_IDENT && strcmp(cur().text, text) == 0; }

void parse_circuit_statement() {
  int32_t k = cur().kind;
  if (is_ident("입력") || k == TK_PORT_IN) return parse_declaration({1, "입력"});
  if (is_ident("출력") || k == TK_PORT_OUT) return parse_declaration({2, "출력"});
  switch (k) {
    case TK_PORT_INOUT:
      return parse_declaration({3, "입출력"});
    case TK_SIGNAL:
      return parse_declaration({4, "신호"});
    case TK_REGISTER:
      return parse_declaration({5, "레지스터"});
    case TK_AT_RISING:
      return parse_edge_block(HDL_RISING);
    case TK_AT_FALLING:
      return parse_edge_block(HDL_FALLING);
    case TK_AT_COMB:
      return parse_edge_block(HDL_COMB);
    case TK_ASSIGN_KW:
      return parse_continuous_assign();
    case TK_INSTANCE:
      return parse_instance();
    default:
      return parse_statement();
  }
}

bool is_port_start() {
  int32_t k = cur().kind;
  return k == TK_PORT_IN || k == TK_PORT_OUT || k == TK_PORT_INOUT || is_ident("입력") || is_ident("출력");
}

void parse_port_list() {
  do {
    advance();
    if (is_port_start()) {
      parse_circuit_statement();
    } else if (cur().kind == TK_IDENT) {
      advance();
    } else {
      break;
    }
  } while (cur().kind == TK_COMMA);
  if (cur().kind == TK_RPAREN) advance();
}

}  // namespace

// module -> "회로" name [ "(" ports ")" ] [ "{" body "}" ] [ "끝회로" ]
void parse_circuit() {
  advance();
  HdlName name{};
  if (cur().kind == TK_IDENT) {
    name = take_name();
  } else {
    fprintf(stderr, "줄(line) %d: 회로 이름 기대\n", cur().line);
    ++error_count;
  }
  fprintf(stderr, "[HDL] 회로 모듈: %s\n", name.text);
  int32_t skip = buf_emit_placeholder();
  buf_emit_op(Op::JMP);
  emit_name(name);
  buf_emit_op(HDL_MODULE);
  if (cur().kind == TK_LPAREN) parse_port_list();
  if (cur().kind == TK_LBRACE) parse_circuit_body();
  if (cur().kind == TK_END_CIRCUIT) advance();
  buf_emit_op(HDL_END);
  buf_patch(skip, code_pos);
}

}  // namespace nurokc
