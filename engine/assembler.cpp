// The assembler: mnemonic text to .toau bytecode text. Numbers become data cells, labels
// mark cell indices and references to them become data cells holding those indices.
#include "engine/assembler.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/cube.h"

namespace {

struct Mnemonic {
  const char* name;
  int op;
};

// Every mnemonic with its opcode number; several numbers have more than one spelling.
// clang-format off
const Mnemonic mnemonics[] = {
    {"NOP", 0}, {"HALT", 1}, {"POP", 3}, {"DROP", 3}, {"DUP", 4}, {"SWAP", 5}, {"CLEAR", 6}, {"STORE", 7},
    {"LOAD", 8}, {"ROT", 9}, {"OVER", 10}, {"INC", 11}, {"DEPTH", 12}, {"PICK", 13}, {"DUP2", 15},
    {"DEC", 16}, {"NIP", 17}, {"JMPREL", 28}, {"FOR_ITER", 29}, {"SWITCH", 31}, {"JMPREL_IF", 33},
    {"JMPREL_IFN", 34}, {"ENTER_TRY", 36}, {"LEAVE_TRY", 37}, {"RERAISE", 38}, {"FINALLY", 42},
    {"TAIL_CALL", 47}, {"PARTIAL", 51}, {"COMPOSE_F", 52}, {"RET_NONE", 53}, {"MOD_LOAD", 54},
    {"MOD_GET", 56}, {"MOD_SET", 57}, {"MOD_EXISTS", 58}, {"GEN_YIELD", 63}, {"GEN_NEXT", 65},
    {"GEN_CLOSE", 68}, {"TRACE_ON", 72}, {"TRACE_OFF", 73}, {"MEM_SNAP", 76}, {"LOG_EVENT", 77},
    {"ADD", 81}, {"+", 81}, {"SUB", 82}, {"MUL", 83}, {"*", 83}, {"DIV", 84}, {"/", 84}, {"MOD", 85},
    {"NEG", 86}, {"POW", 87}, {"MIN", 88}, {"MAX", 89}, {"BIT_AND", 90}, {"TRIT_AND", 90}, {"BIT_OR", 91},
    {"TRIT_OR", 91}, {"BIT_XOR", 92}, {"TRIT_XOR", 92}, {"BIT_NOT", 93}, {"TRIT_NOT", 93}, {"SHL", 94},
    {"TSHL", 94}, {"SHR", 95}, {"TSHR", 95}, {"DIVMOD", 99}, {"FLOOR_DIV", 100}, {"GCD", 102}, {"LCM", 103},
    {"SIGN", 104}, {"FACT", 105}, {"FIB", 106}, {"IS_PRIME", 107}, {"STAT_SUM", 126}, {"STAT_AVG", 127},
    {"STAT_MAX", 128}, {"STAT_MIN", 129}, {"PERM", 135}, {"COMB", 136}, {"VEC_ADD", 144}, {"VEC_DOT", 146},
    {"VEC_LEN", 148}, {"EQ", 162}, {"NEQ", 163}, {"GT", 164}, {"LT", 165}, {"NOT", 166}, {"AND", 167},
    {"CMP", 168}, {"TRUE", 169}, {"FALSE", 170}, {"UNKNOWN", 171}, {"OR", 172}, {"GTE", 173}, {"LTE", 174},
    {"PIN_MODE", 180}, {"PIN_WRITE", 181}, {"PIN_READ", 182}, {"PIN_TOGGLE", 183}, {"PWM", 184},
    {"ADC_READ", 185}, {"GPIO_COUNT", 189}, {"GPIO_INFO", 190}, {"I2C_INIT", 198}, {"I2C_WRITE", 199},
    {"I2C_READ", 200}, {"SPI_INIT", 201}, {"SPI_TRANSFER", 202}, {"UART_INIT", 203}, {"UART_WRITE", 204},
    {"UART_READ", 205}, {"LED", 207}, {"MOTOR", 208}, {"SERVO", 209}, {"TEMP_READ", 216}, {"HUMIDITY", 217},
    {"DISTANCE", 218}, {"ACCEL", 219}, {"GYRO", 220}, {"LIGHT", 221}, {"PRESSURE", 222},
    {"TOUCH_SENSOR", 223}, {"BATTERY", 224}, {"ADDR", 225}, {"ALLOC", 228}, {"FREE", 229}, {"SCATTER", 234},
    {"GATHER", 235}, {"REDUCE", 236}, {"BARRIER", 237}, {"ALLREDUCE", 238}, {"JMP", 243}, {"JMPIF", 244},
    {"JMPIFN", 245}, {"CALL", 247}, {"RET", 248}, {"FREADALL", 249}, {"MKDIR", 252}, {"PATH", 253},
    {"MV", 254}, {"LS", 255}, {"CREATE", 256}, {"RM", 257}, {"RENAME", 258}, {"CP", 259}, {"TABLE", 261},
    {"RECORD", 262}, {"ITER", 306}, {"NEXT", 307}, {"PRINT", 324}, {"INPUT", 325}, {"GETC", 326},
    {"PUTC", 327}, {"GETC_F", 328}, {"PUTC_F", 329}, {"FOPEN", 330}, {"FCLOSE", 331}, {"PUTS", 332},
    {"EMIT_T", 333}, {"EMIT_C", 334}, {"EMIT_AUTO", 335}, {"EMIT_DATA", 336}, {"EMIT_OP", 337},
    {"STR_NEW", 338}, {"STR_LEN", 339}, {"STR_CAT", 340}, {"STR_CMP", 341}, {"STR_FIND", 342},
    {"STR_GETC", 343}, {"STR_SLICE", 344}, {"STR_PRINT", 345}, {"FB_INIT", 346}, {"FB_PIXEL", 347},
    {"FB_RECT", 348}, {"FB_LINE", 349}, {"FB_TEXT", 350}, {"FB_READ", 351}, {"FB_SIZE", 352},
    {"FB_CLEAR", 353}, {"FB_CIRCLE", 354}, {"FB_SAVE", 355}, {"FB_SHOW", 356}, {"FB_WINDOW", 357},
    {"FB_RGB_RECT", 358}, {"FB_RGB_ROUND", 359}, {"MOUSE_POS", 360}, {"MOUSE_CLICK", 361},
    {"KEY_PRESSED", 362}, {"STR_GC", 363}, {"STR_PROTECT", 364}, {"STR_STATS", 365}, {"FB_RGB_TEXT", 366},
    {"FB_RGB_LINE", 367}, {"FB_RGB_CIRCLE", 368}, {"FB_COMPOSE", 369}, {"SOCK_NEW", 370},
    {"SOCK_BIND", 371}, {"SOCK_LISTEN", 372}, {"SOCK_ACCEPT", 373}, {"SOCK_CONNECT", 374},
    {"SOCK_SEND", 375}, {"SOCK_RECV", 376}, {"SOCK_CLOSE", 377}, {"SOCK_OPT", 378}, {"SOCK_POLL", 379},
    {"SOCK_SEND_BUF", 380}, {"SOCK_RECV_BUF", 381}, {"SOCK_NONBLOCK", 382}, {"SOCK_PEER", 383},
    {"DNS_RESOLVE", 384}, {"BUF_NEW", 390}, {"BUF_WRITE", 391}, {"BUF_READ", 392}, {"BUF_LEN", 393},
    {"BUF_FIND", 394}, {"BUF_SLICE", 395}, {"BUF_TOSTR", 396}, {"BUF_FROMSTR", 397}, {"BUF_FREE", 398},
    {"BUF_APPEND", 399}, {"AUD_INIT2", 400}, {"AUD_INIT", 400}, {"AUD_ENCODE", 401}, {"AUD_DECODE", 402},
    {"AUD_GATE", 403}, {"AUD_LEVEL", 404}, {"ARRAY", 405}, {"LEN", 406}, {"INDEX", 407}, {"APPEND", 408},
    {"SORT", 409}, {"REVERSE", 410}, {"ZIP", 411}, {"HASH_NEW", 412}, {"HASH_SET", 413}, {"HASH_GET", 414},
    {"AUD_RECORD", 416}, {"AUD_VOLUME", 417}, {"AUD_MUTE", 418}, {"AUD_SAMPLE", 419}, {"AUD_FREQ", 420},
    {"AUD_MIX", 421}, {"AUD_FILTER", 422}, {"AUD_DELTA", 423}, {"AUD_WAVE", 424}, {"AUD_MDCT_FWD", 425},
    {"AUD_MDCT_INV", 426}, {"AUD_VANISH", 427}, {"AUD_SPARSE_W", 428}, {"AUD_SPARSE_R", 429},
    {"AUD_MONITOR", 430}, {"AUD_REC_START", 431}, {"AUD_REC_FRAME", 432}, {"AUD_PEAK", 433},
    {"AUD_SEED", 434}, {"AUD_OVERLAP", 435}, {"AUD_REC_STOP", 436}, {"EMIT_3LAYER", 438}, {"TIME_NOW", 441},
    {"TIME_MS", 442}, {"SLEEP_MS", 443}, {"SLEEP_S", 444}, {"SPAWN", 445}, {"KEY_POLL", 446},
    {"FLUSH", 447}, {"ENV_GET", 448}, {"SYSTEM", 449}, {"SYSTEM_CAP", 460}, {"STR_LINE", 461},
    {"STR_LINES", 462}, {"TMAC", 463}, {"ZSKP", 464}, {"RBCS", 465}, {"TVEC", 466}, {"SMAT", 467},
    {"TCONV", 468}, {"TPOOL", 469}, {"TOINT", 486}, {"TOFLT", 487}, {"TOSTR", 488}, {"NUM_TOSTR", 488},
    {"TOTRIT", 489}, {"TYPE", 490}, {"TCP_LISTEN", 491}, {"TCP_ACCEPT", 492}, {"TCP_READ", 493},
    {"TCP_WRITE", 494}, {"TCP_CLOSE", 495}, {"THREAD", 540}, {"MUTEX", 547}, {"ERROR", 562}, {"PANIC", 565},
    {"FILE_READ", 600}, {"FILE_WRITE", 620}, {"FILE_EXISTS", 621}, {"FILE_APPEND", 622}, {"CELL", 696},
    {"CELL_LINK", 697}, {"CELL_GET", 698}, {"CELL_SET", 699}, {"CELL_NEIGHBORS", 700}, {"CELL_STATE", 701},
    {"CELL_TRUST", 702}, {"CELL_EVID", 703}, {"CELL_DECIDE", 704}, {"CELL_SEARCH", 705},
    {"CELL_EXPORT", 708}, {"CELL_IMPORT", 709}, {"TRIT_MUL", 715}, {"TRIT_NEG", 716}, {"TRIT_CONS", 719},
    {"ISA_ENCODE", 720}, {"ISA_ENC", 720}, {"HANGUL_ENC", 721}, {"HANGUL_DEC", 722}, {"SLOT81", 723},
    {"HANGUL_UTF8", 724}, {"PAULI", 733}, {"STR_MARK", 736}, {"STR_REWIND", 737}, {"TRUNC_DIV", 738},
    {"TRUNC_SQRT", 739}, {"TRUNC_MOD", 752}, {"AUD_PLAY2", 881}, {"AUD_PLAY", 881}, {"AUD_SAVE2", 882},
    {"AUD_SAVE", 882}, {"AUD_SAMPLE2", 883}, {"AUD_SAMPLE_W", 883}, {"AUD_TONE2", 884}, {"AUD_TONE", 884},
    {"AUD_NOTE2", 885}, {"AUD_NOTE", 885}, {"AUD_FREE2", 886}, {"AUD_FREE", 886}, {"AUD_LEN2", 887},
    {"AUD_LEN", 887}, {"AUD_RATE2", 888}, {"AUD_RATE", 888}, {"AUD_MIX2", 889}, {"COEF_FIELD", 944},
};
// clang-format on

constexpr int LINE_BUF = 1024;  // lines of up to 1023 bytes; a longer one continues as the next
constexpr int TOKEN_MAX = 63;
// The label table holds this many definitions; later ones are ignored without a message, so
// references to them are reported as undefined.
constexpr int LABEL_MAX = 512;
constexpr int EXTENDED_OP_FIRST = OPCODE_CELL_MAX + 1;  // written as data cell plus MACRO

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
  p.cell += op >= EXTENDED_OP_FIRST ? 2 : 1;
}

// Spaces and tabs separate tokens; ';' and the end of the line end them. Runs longer than
// TOKEN_MAX are cut into tokens of that size.
void read_line(Program& p, const char* line) {
  char tok[TOKEN_MAX + 1];
  int n = 0;
  for (const char* c = line;; ++c) {
    bool end = *c == 0 || *c == '\n' || *c == ';';
    if (end || *c == ' ' || *c == '\t') {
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

void write_cube(FILE* out, const Cube& c) {
  char text[CUBE_TRITS + 1];
  for (int k = 0; k < CUBE_TRITS; ++k) text[k] = c.t[k] > 0 ? 'T' : (c.t[k] < 0 ? 'A' : 'O');
  text[CUBE_TRITS] = 'U';
  fwrite(text, 1, sizeof text, out);
}

void write_item(FILE* out, const Program& p, const Item& it) {
  switch (it.kind) {
    case ItemKind::NUMBER:
      return write_cube(out, int_to_cube(it.value));
    case ItemKind::OPCODE:
      if (it.value < EXTENDED_OP_FIRST) return write_cube(out, opcode_to_cube(static_cast<int>(it.value)));
      write_cube(out, int_to_cube(it.value));
      return write_cube(out, opcode_to_cube(OPCODE_MACRO));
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
  static const std::unordered_map<std::string_view, int> by_name = [] {
    std::unordered_map<std::string_view, int> m;
    for (const Mnemonic& x : mnemonics) m.emplace(x.name, x.op);
    return m;
  }();
  auto it = by_name.find(token);
  return it == by_name.end() ? -1 : it->second;
}

int compile_file(const char* in_path, const char* out_path) {
  FILE* in = fopen(in_path, "r");
  if (!in) {
    fprintf(stderr, "파일 오류: %s\n", in_path);
    return -1;
  }
  Program p;
  char line[LINE_BUF];
  while (fgets(line, sizeof line, in)) read_line(p, line);
  fclose(in);

  FILE* out = fopen(out_path, "w");
  if (!out) {
    fprintf(stderr, "출력 오류: %s\n", out_path);
    return -1;
  }
  for (const Item& it : p.items) write_item(out, p, it);
  fclose(out);
  printf("어셈블 완료: %s → %s (%d cubes, %d 레이블)\n", in_path, out_path, static_cast<int>(p.items.size()),
         p.label_count);
  return 0;
}
