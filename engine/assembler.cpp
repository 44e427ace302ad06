// The assembler: mnemonic text to .toau bytecode text. Numbers become data cells, labels
// mark cell indices and references to them become data cells holding those indices.
#include "engine/assembler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/cube.h"
#include "core/opcodes.h"
#include "platform/replace_file.h"

namespace {

constexpr int LINE_BUF = 1024;  // lines of up to 1023 bytes; a longer one continues as the next
constexpr int TOKEN_MAX = 63;
// The label table holds this many definitions; later ones are ignored without a message, so
// references to them are reported as undefined.
constexpr int LABEL_MAX = 512;

enum class ItemKind { NUMBER, OPCODE, REFERENCE };

struct Item {
  ItemKind kind;
  int64_t value;  // the number, the opcode, or the index of the reference's name
};

// The program as read: items in source order, which grow with the input, and the labels
// with their cell indices.
struct Program {
  std::vector<Item> items;
  std::vector<std::string> ref_names;
  std::unordered_map<std::string, int64_t> labels;  // the first definition of a name wins
  int label_count = 0;
  int64_t cell = 0;
};

bool parse_number(const char* tok, int64_t& v) {
  char* end = nullptr;
  long n = strtol(tok, &end, 10);
  if (end == tok || *end != 0) return false;
  v = n;
  return true;
}

void add_token(Program& p, const char* tok) {
  if (tok[0] == '.') {
    if (p.label_count >= LABEL_MAX) return;
    ++p.label_count;
    p.labels.emplace(tok + 1, p.cell);
    return;
  }
  if (tok[0] == '@') {
    p.items.push_back({ItemKind::REFERENCE, static_cast<int64_t>(p.ref_names.size())});
    p.ref_names.emplace_back(tok + 1);
    ++p.cell;
    return;
  }
  int64_t v;
  if (parse_number(tok, v)) {
    p.items.push_back({ItemKind::NUMBER, v});
    ++p.cell;
    return;
  }
  int op = asm_lookup(tok);
  if (op < 0) {
    fprintf(stderr, "어셈블러: 미인식 '%s'\n", tok);
    return;
  }
  p.items.push_back({ItemKind::OPCODE, op});
  p.cell += op >= EXTENDED_OPCODE_FIRST ? 2 : 1;
}

// Spaces, tabs and carriage returns (files with CRLF line ends) separate tokens; ';' and the
// end of the line end them. Runs longer than
// TOKEN_MAX are cut into tokens of that size.
void read_line(Program& p, const char* line) {
  char tok[TOKEN_MAX + 1];
  int n = 0;
  for (const char* c = line;; ++c) {
    bool end = *c == 0 || *c == '\n' || *c == ';';
    if (end || *c == ' ' || *c == '\t' || *c == '\r') {
      if (n > 0) {
        tok[n] = 0;
        add_token(p, tok);
        n = 0;
      }
      if (end) return;
      continue;
    }
    tok[n++] = *c;
    if (n == TOKEN_MAX) {
      tok[n] = 0;
      add_token(p, tok);
      n = 0;
    }
  }
}

void write_cube(ReplaceFile& out, const Cube& c) {
  char text[CUBE_TRITS + 1];
  for (int k = 0; k < CUBE_TRITS; ++k) text[k] = c.t[k] > 0 ? 'T' : (c.t[k] < 0 ? 'A' : 'O');
  text[CUBE_TRITS] = 'U';
  zorvik_replace_write(out, text, sizeof text);
}

void write_item(ReplaceFile& out, const Program& p, const Item& it) {
  switch (it.kind) {
    case ItemKind::NUMBER:
      return write_cube(out, int_to_cube(it.value));
    case ItemKind::OPCODE:
      if (it.value < EXTENDED_OPCODE_FIRST)
        return write_cube(out, opcode_to_cube(static_cast<int>(it.value)));
      write_cube(out, int_to_cube(it.value));
      return write_cube(out, opcode_to_cube(op_num(Op::MACRO)));
    case ItemKind::REFERENCE: {
      const std::string& name = p.ref_names[it.value];
      auto found = p.labels.find(name);
      if (found == p.labels.end()) fprintf(stderr, "미정의 레이블: @%s\n", name.c_str());
      return write_cube(out, int_to_cube(found == p.labels.end() ? 0 : found->second));
    }
  }
}

}  // namespace

int asm_lookup(const char* token) {
  // Every spelling of the opcode table's rows; no spelling names two numbers (tested).
  static const std::unordered_map<std::string_view, int> by_name = [] {
    std::unordered_map<std::string_view, int> m;
    for (int n = 0; n <= OPCODE_MAX; ++n) {
      std::string_view rest = opcode_info(n).spellings;
      while (!rest.empty()) {
        size_t end = rest.find(' ');
        m.emplace(rest.substr(0, end), n);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      }
    }
    return m;
  }();
  auto it = by_name.find(token);
  return it == by_name.end() ? -1 : it->second;
}

int compile_file(const char* in_path, const char* out_path) {
  FILE* in = fopen(in_path, "r");
  if (!in) {
    fprintf(stderr, "파일 오류: %s\n", in_path);
    return ASM_NO_INPUT;
  }
  Program p;
  char line[LINE_BUF];
  while (fgets(line, sizeof line, in)) read_line(p, line);
  fclose(in);

  // A full disk or a size limit must not leave a cut program where the old one was: the
  // completion line is printed only once the whole output is in place.
  ReplaceFile out;
  if (!zorvik_replace_open(out, out_path)) {
    fprintf(stderr, "출력 오류: %s\n", out_path);
    return ASM_NO_OUTPUT;
  }
  for (size_t i = 0; i < p.items.size() && out.err == 0; ++i) write_item(out, p, p.items[i]);
  if (!zorvik_replace_commit(out)) {
    fprintf(stderr, "출력 쓰기 실패 (write failed): %s: %s\n", out_path, strerror(out.err));
    return ASM_NO_OUTPUT;
  }
  printf("어셈블 완료: %s → %s (%d cubes, %d 레이블)\n", in_path, out_path, static_cast<int>(p.items.size()),
         p.label_count);
  return ASM_DONE;
}
