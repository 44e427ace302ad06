// Console I/O, the byte-oriented file slots and the EMIT opcodes, which write cubes as
// bytecode text words so that a running program can produce loadable .toau text.
#include <poll.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"

namespace {

// One read of INPUT or FILE_DIALOG returns at most LINE_BUFFER_SIZE - 1 bytes.
constexpr int LINE_BUFFER_SIZE = 4096;
// Limits of the memory-cell texts of FOPEN (a file name) and PUTS.
constexpr int FOPEN_NAME_MAX = 255;
constexpr int PUTS_MAX = 1024;
// FOPEN hands out these slots; 0 and 1 are standard input and output, the rest are left to
// other openers.
constexpr int FOPEN_FIRST_SLOT = 2;
constexpr int FOPEN_LAST_SLOT = 15;
constexpr int FCLOSE_FIRST_SLOT = 2;

// Prints the value as the text it holds, a cell reference or a number; always flushes.
void op_print() {
  Cube c = pop();
  int64_t v = cube_to_int(c);
  if (str_is_handle_strict(v)) {
    fwrite(str_ptr(v), 1, str_len(v), stdout);
    fputc('\n', stdout);
  } else if (c.t[HDR_TYPE] == VT_CELL) {
    printf("셀[%" PRId64 "]\n", v);
  } else {
    printf("%" PRId64 "\n", v);
  }
  fflush(stdout);
}

// One line read into buf without its trailing CR and LF bytes; false at end of input.
bool read_line(char* buf) {
  if (!fgets(buf, LINE_BUFFER_SIZE, stdin)) return false;
  size_t n = strlen(buf);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
  return true;
}

void push_line_read() {
  static char line[LINE_BUFFER_SIZE];
  line[0] = 0;
  if (!read_line(line)) line[0] = 0;
  push_int(str_new(line, static_cast<int64_t>(strlen(line))));
}

void op_input() { push_line_read(); }

void op_file_dialog() {
  int64_t mode = pop_int();
  fprintf(stderr, "[FILE_DIALOG] %s 경로 입력: ", mode == 0 ? "열기" : "저장");
  push_line_read();
}

void op_getc() {
  int c = fgetc(stdin);
  push_int(c == EOF ? -1 : c);
}

void op_putc() {
  int64_t c = pop_int();
  if (c >= 0) fputc(static_cast<int>(c & 0xFF), stdout);
}

FILE* open_slot(int64_t fd, int first) {
  if (fd < first || fd >= FILE_SLOTS) return nullptr;
  return file_handles[fd];
}

void op_getc_f() {
  FILE* f = open_slot(pop_int(), 0);
  int c = f ? fgetc(f) : EOF;
  push_int(c == EOF ? -1 : c);
}

void op_putc_f() {
  int64_t c = pop_int();
  FILE* f = open_slot(pop_int(), 0);
  if (f) fputc(static_cast<int>(c & 0xFF), f);
}

// Memory-cell text: one byte per cell (the low 8 bits of its integer), up to the first
// cell holding 0, the end of memory or max bytes. No cells exist below 0: empty text.
int cell_text(int64_t addr, char* out, int max) {
  int n = 0;
  while (n < max && addr >= 0 && cell_in_range(addr + n)) {
    int64_t v = cube_to_int(memory[addr + n]);
    if (v == 0) break;
    out[n++] = static_cast<char>(v & 0xFF);
  }
  return n;
}

int free_fopen_slot() {
  for (int s = FOPEN_FIRST_SLOT; s <= FOPEN_LAST_SLOT; ++s)
    if (!file_handles[s]) return s;
  return -1;
}

void op_fopen() {
  int64_t mode = pop_int();
  int64_t addr = pop_int();
  // One byte more than a name may hold: a longer name, or one with a 0 byte (a cell such as
  // 256), is refused, since the C library would open the file its first part names.
  char name[FOPEN_NAME_MAX + 2] = {};
  int len = cell_text(addr, name, FOPEN_NAME_MAX + 1);
  int slot = free_fopen_slot();
  if (slot < 0 || len == 0 || len > FOPEN_NAME_MAX || memchr(name, 0, len)) return push_int(-1);
  FILE* f = fopen(name, mode == 0 ? "r" : "w");
  if (!f) return push_int(-1);
  file_handles[slot] = f;
  push_int(slot);
}

void op_fclose() {
  int64_t fd = pop_int();
  FILE* f = open_slot(fd, FCLOSE_FIRST_SLOT);
  if (!f) return;
  fclose(f);
  file_handles[fd] = nullptr;
}

void op_puts() {
  char text[PUTS_MAX];
  int n = cell_text(low32(pop_int()), text, PUTS_MAX);
  fwrite(text, 1, n, stdout);
}

// --- bytecode words ----------------------------------------------------------------

char trit_letter(int8_t t) { return t == 1 ? 'T' : t == -1 ? 'A' : 'O'; }

void emit_word(const Cube& c, bool separator) {
  char word[CUBE_TRITS + 1];
  for (int i = 0; i < CUBE_TRITS; ++i) word[i] = trit_letter(c.t[i]);
  word[CUBE_TRITS] = 'U';
  fwrite(word, 1, separator ? CUBE_TRITS + 1 : CUBE_TRITS, stdout);
}

void emit_data(int64_t n) { emit_word(int_to_cube(n), true); }
void emit_opcode(int op) { emit_word(opcode_to_cube(op), true); }
// An opcode above one cell's reach: its number as data, then MACRO.
void emit_extended(int64_t n) {
  emit_data(n);
  emit_opcode(op_num(Op::MACRO));
}

void op_emit_t() {
  int64_t t = pop_int();
  fputc(t == 0 ? 'O' : t == 1 ? 'T' : t == -1 ? 'A' : t == -2 ? 'U' : '?', stdout);
}

void op_emit_c() { emit_word(pop(), false); }

void op_emit_auto() {
  int64_t n = pop_int();
  if (n >= 0)
    emit_data(n);
  else if (n >= -OPCODE_CELL_MAX)
    emit_opcode(static_cast<int>(-n));
  else
    emit_extended(-n);
}

void op_emit_data() {
  Cube c = pop();
  c.t[HDR_TYPE] = 1;
  c.t[HDR_KIND] = 1;
  emit_word(c, true);
}

// A negative number names no opcode: nothing is written.
void op_emit_op() {
  int64_t n = pop_int();
  if (n > OPCODE_CELL_MAX)
    emit_extended(n);
  else if (n >= 0)
    emit_opcode(static_cast<int>(n));
}

Cube with_header(Cube c, int8_t layer, int8_t type, int8_t kind) {
  c.t[HDR_LAYER] = layer;
  c.t[HDR_TYPE] = type;
  c.t[HDR_KIND] = kind;
  return c;
}

void op_emit_3layer() {
  int64_t c = pop_int();
  int64_t b = pop_int();
  int64_t a = pop_int();
  emit_word(with_header(int_to_cube(a), 1, 0, -1), true);
  Cube middle = with_header(int_to_cube(b), 0, 1, -1);
  middle.t[VALUE_TRITS - 1] = 1;
  emit_word(middle, true);
  Cube last = c >= 0                  ? int_to_cube(c)
              : c >= -OPCODE_CELL_MAX ? opcode_to_cube(static_cast<int>(-c))
                                      : int_to_cube(-1);
  last.t[HDR_LAYER] = -1;
  emit_word(last, true);
}

// Reads only when descriptor 0 has data at once; end of input gives 0 like no key.
void op_key_poll() {
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return push_int(0);
  int c = fgetc(stdin);
  push_int(c == EOF ? 0 : c);
}

void op_flush() { fflush(stdout); }

const OpReg ops[] = {
    {Op::PRINT, op_print},         {Op::INPUT, op_input},     {Op::GETC, op_getc},
    {Op::PUTC, op_putc},           {Op::GETC_F, op_getc_f},   {Op::PUTC_F, op_putc_f},
    {Op::FOPEN, op_fopen},         {Op::FCLOSE, op_fclose},   {Op::PUTS, op_puts},
    {Op::EMIT_T, op_emit_t},       {Op::EMIT_C, op_emit_c},   {Op::EMIT_AUTO, op_emit_auto},
    {Op::EMIT_DATA, op_emit_data}, {Op::EMIT_OP, op_emit_op}, {Op::EMIT_3LAYER, op_emit_3layer},
    {Op::KEY_POLL, op_key_poll},   {Op::FLUSH, op_flush},     {Op::FILE_DIALOG, op_file_dialog},
};

}  // namespace

const OpFamily family_console = make_family("console", ops);
