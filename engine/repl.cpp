// The interactive prompt of zorvikc: REPL commands, the history, keyword completion, the
// RPN calculator on this process's own stack, and source lines compiled by nurokc_high and
// run by a second zorvikc, so no line shares state with another.
#include "engine/repl.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/opcode_names.h"
#include "core/opcodes.h"
#include "core/program.h"
#include "core/strpool.h"
#include "isa/dispatch.h"
#include "platform/tempdir.h"

#ifndef ZORVIK_INSTALL_DIR
#define ZORVIK_INSTALL_DIR "/usr/local/bin"
#endif

namespace {

constexpr int REPL_LINE_SIZE = 1024;  // fgets buffer: longer input continues as the next line
constexpr int HIST_MAX = 100;
constexpr int HIST_SHOWN = 20;
constexpr int ERR_PIECE_SIZE = 512;  // the error file is shown in pieces of up to 511 bytes
constexpr int WORK_PATH_SIZE = 128;  // the private directory and the three file names in it
// The longest program path: the own directory or the install directory, a slash and a name.
constexpr size_t PROGRAM_PATH_SIZE =
    (EXEC_DIR_SIZE > sizeof(ZORVIK_INSTALL_DIR) ? EXEC_DIR_SIZE : sizeof(ZORVIK_INSTALL_DIR)) + 16;
// A command names one program and up to three work files, each quoted (at most 4 bytes for
// every byte of the name, plus the two quotes), and a fixed tail.
constexpr size_t SHELL_CMD_SIZE = 4 * PROGRAM_PATH_SIZE + 12 * WORK_PATH_SIZE + 256;

const char* const BOLD = "\033[1m";
const char* const RESET = "\033[0m";
const char* const DIM = "\033[2m";
const char* const GREEN = "\033[32m";
const char* const CYAN = "\033[36m";
const char* const RED = "\033[31m";
const char* const YELLOW = "\033[33m";

// Opcodes of the calculator.

const char* const COMPLETE_WORD = "완성";
// The compiler handles a source in RPN mode, printing its result instead of bytecode,
// unless it holds one of these byte strings (the compiler's own mode test).
const char* const HIGH_LEVEL_WORDS[] = {"함수",   "변수",   "가져오기", "만약",  "동안", "반복",  "선택",
                                        "구조체", "반복문", "출력값",   "출력(", "반환", "셀생성"};

char repl_hist[HIST_MAX][REPL_LINE_SIZE];
int hist_n = 0;

// The three work files live in a private directory made at start and removed at the end:
// fixed names in /tmp itself would let another user swap the compiled line or plant
// imports beside the source.
char work_dir[WORK_PATH_SIZE];
char src_path[WORK_PATH_SIZE];
char toau_path[WORK_PATH_SIZE];
char err_path[WORK_PATH_SIZE];

void remove_work_dir() {
  if (!work_dir[0]) return;
  zorvik_tempdir_remove(work_dir);
  work_dir[0] = 0;
}

bool work_file(char* out, const char* name) {
  int n = snprintf(out, WORK_PATH_SIZE, "%s/%s", work_dir, name);
  return n > 0 && n < WORK_PATH_SIZE;
}

void open_work_dir() {
  static bool cleanup_registered = false;
  if (!zorvik_tempdir_create("zorvik_repl.", work_dir, sizeof work_dir)) return;
  if (!work_file(src_path, "_zorvik_repl.누록") || !work_file(toau_path, "_zorvik_repl.toau") ||
      !work_file(err_path, "_zorvik_repl_err.txt")) {
    return remove_work_dir();
  }
  // An opcode of the calculator may end the process (string pool, memory): clean up then too.
  if (!cleanup_registered) cleanup_registered = atexit(remove_work_dir) == 0;
}

// One line without its newline; false at the end of input.
bool read_line(char* line) {
  if (!fgets(line, REPL_LINE_SIZE, stdin)) return false;
  line[strcspn(line, "\n")] = 0;
  return true;
}

// Prompts are flushed at once: input may come from a pipe while output is buffered.
void prompt_main() {
  printf("%s조르빅>%s ", GREEN, RESET);
  fflush(stdout);
}
void prompt_rpn() {
  printf("%s>> %s", CYAN, RESET);
  fflush(stdout);
}

void hist_add(const char* line) {
  if (hist_n > 0 && strcmp(repl_hist[hist_n - 1], line) == 0) return;
  if (hist_n == HIST_MAX) {
    memmove(repl_hist[0], repl_hist[1], sizeof repl_hist[0] * (HIST_MAX - 1));
    --hist_n;
  }
  snprintf(repl_hist[hist_n++], REPL_LINE_SIZE, "%s", line);
}

void hist_show() {
  for (int i = hist_n > HIST_SHOWN ? hist_n - HIST_SHOWN : 0; i < hist_n; ++i)
    printf("  %s%3d%s %s\n", DIM, i + 1, RESET, repl_hist[i]);
}

void help_show() {
  printf("\n  %s누록씨 코드%s  직접 입력하면 실행 (출력값, 변수, 함수 등)\n", CYAN, RESET);
  printf("  %srpn%s        RPN 스택 계산기 모드\n", CYAN, RESET);
  printf("  %s스택%s       현재 스택 표시\n", CYAN, RESET);
  printf("  %s히스토리%s   입력 이력\n", CYAN, RESET);
  printf("  %s완성 <접두사>%s 키워드 자동완성\n", CYAN, RESET);
  printf("  %s종료%s       REPL 종료\n\n", CYAN, RESET);
}

void complete(const char* line) {
  const char* prefix = line + strlen(COMPLETE_WORD);
  if (*prefix == ' ') ++prefix;
  size_t n = strlen(prefix);
  int shown = 0;
  for (int i = 0; i < REPL_KW_WORDS; ++i) {
    if (strncmp(repl_kw[i], prefix, n) != 0) continue;
    printf("%s  %s%s%s\n", shown++ ? "" : "\n", CYAN, repl_kw[i], RESET);
  }
  if (!shown) printf("  %s일치 없음%s\n", DIM, RESET);
}

void repl_stack_show() {
  printf("%s[%s", DIM, RESET);
  for (int i = 0; i < sp; ++i) {
    if (i) printf(", ");
    int64_t v = cube_to_int(stack[i]);
    if (str_is_handle_strict(v)) {
      printf("%s\"", GREEN);
      fwrite(str_ptr(v), 1, str_len(v), stdout);
      printf("\"%s", RESET);
    } else if (stack[i].t[HDR_TYPE] == VT_CELL) {
      printf("%s셀[%" PRId64 "]%s", YELLOW, v, RESET);
    } else {
      printf("%" PRId64, v);
    }
  }
  printf("%s]%s (깊이 %d)\n", DIM, RESET, sp);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void rpn_cell_new() {
  exec_opcode(op_num(Op::CELL_NEW));
  printf("%s셀[%" PRId64 "]%s\n", YELLOW, sp > 0 ? cube_to_int(stack[sp - 1]) : 0, RESET);
}

// One calculator token at p that is not a number; returns where reading goes on.
const char* rpn_word(const char* p) {
  switch (*p) {
    case '+':
      exec_opcode(op_num(Op::ADD));
      break;
    case '-':
      if (p[1] == ' ' || p[1] == 0) exec_opcode(op_num(Op::SUB));
      break;
    case '*':
      exec_opcode(op_num(Op::MUL));
      break;
    case '/':
      exec_opcode(op_num(Op::DIV));
      break;
    case '%':
      exec_opcode(op_num(Op::MOD));
      break;
    case '.':
      exec_opcode(op_num(Op::PRINT));
      break;
    case '=':
      repl_stack_show();
      break;
    case 'c':
      rpn_cell_new();
      break;
    default:
      break;  // blanks and anything unknown
  }
  return p + 1;
}

void rpn_line(const char* p) {
  while (*p) {
    if (is_digit(*p) || (*p == '-' && is_digit(p[1]))) {
      char* end;
      push_int(strtol(p, &end, 10));
      p = end;
    } else {
      p = rpn_word(p);
    }
  }
}

// The calculator; false when input ended, which ends the whole REPL.
bool rpn_mode() {
  printf("%sRPN 모드%s — 숫자:push +-%s*/%%:연산 .:출력 =:스택 q:나가기%s\n", BOLD, RESET, DIM, RESET);
  char line[REPL_LINE_SIZE];
  for (;;) {
    prompt_rpn();
    if (!read_line(line)) return false;
    if (!line[0]) continue;
    if (line[0] == 'q') return true;
    hist_add(line);
    rpn_line(line);
  }
}

// Builds a shell command in a fixed buffer; names are added as single-quoted words.
struct ShellCmd {
  char text[SHELL_CMD_SIZE];
  size_t len;
  bool fits;

  void clear() {
    len = 0;
    text[0] = 0;
    fits = true;
  }

  void raw(const char* s) {
    for (; *s; ++s) put(*s);
  }
  // A quote inside the name closes the word, adds an escaped quote and opens it again.
  void quoted(const char* s) {
    put('\'');
    for (; *s; ++s) {
      if (*s == '\'') {
        raw("'\\''");
      } else {
        put(*s);
      }
    }
    put('\'');
  }
  void put(char c) {
    if (len + 1 < sizeof text) {
      text[len++] = c;
      text[len] = 0;
    } else {
      fits = false;
    }
  }
};

ShellCmd shell_cmd;

// A sibling program: in zorvikc's own directory when executable there, else installed.
void find_program(const char* name, char* out, size_t cap) {
  if (g_exec_dir[0]) {
    snprintf(out, cap, "%s/%s", g_exec_dir, name);
    if (access(out, X_OK) == 0) return;
  }
  snprintf(out, cap, "%s/%s", ZORVIK_INSTALL_DIR, name);
}

// Runs the command with standard output flushed first, so the child's output follows ours.
bool run_shell(const ShellCmd& cmd) {
  if (!cmd.fits) return false;
  fflush(stdout);
  int status = system(cmd.text);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool is_high_level(const char* line) {
  for (const char* w : HIGH_LEVEL_WORDS)
    if (strstr(line, w)) return true;
  return false;
}

bool starts_with(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// Lines of the error file that are no message of the line itself: the compiler's progress
// and import lines for a compiled line; for an RPN line, whose messages all carry the
// compiler's prefix, only its hand-off line and the load and stack lines of the run.
bool hidden_piece(const char* piece, bool rpn) {
  if (!rpn) return strstr(piece, "[nurokc]") || strstr(piece, "[가져오기]");
  static char handoff_line[WORK_PATH_SIZE + 32];
  snprintf(handoff_line, sizeof handoff_line, "[nurokc] RPN 모드: %s\n", src_path);
  return strcmp(piece, handoff_line) == 0 || starts_with(piece, "로드") || starts_with(piece, "스택");
}

void show_messages(bool rpn, const char* colour, const char* reset) {
  FILE* f = fopen(err_path, "r");
  if (!f) return;
  char piece[ERR_PIECE_SIZE];
  while (fgets(piece, sizeof piece, f))
    if (!hidden_piece(piece, rpn)) fprintf(stderr, "%s%s%s", colour, piece, reset);
  fclose(f);
}

// What the compiler printed for an RPN line is that line's result.
void show_rpn_result() {
  FILE* f = fopen(toau_path, "r");
  if (f) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) fwrite(buf, 1, n, stdout);
    fclose(f);
  }
  fflush(stdout);
  show_messages(true, "", "");
}

void run_compiled() {
  char vm[PROGRAM_PATH_SIZE];
  find_program("zorvikc", vm, sizeof vm);
  shell_cmd.clear();
  shell_cmd.quoted(vm);
  shell_cmd.raw(" run ");
  shell_cmd.quoted(toau_path);
  shell_cmd.raw(" 2>&1 | grep -v '^로드\\|^스택'");
  run_shell(shell_cmd);
}

void compile_and_run(const char* line) {
  FILE* f = work_dir[0] ? fopen(src_path, "w") : nullptr;
  if (!f) {
    fprintf(stderr, "%s파일 생성 실패%s\n", RED, RESET);
    return;
  }
  fprintf(f, "%s\n", line);
  fclose(f);
  char compiler[PROGRAM_PATH_SIZE];
  find_program("nurokc_high", compiler, sizeof compiler);
  shell_cmd.clear();
  shell_cmd.quoted(compiler);
  shell_cmd.raw(" ");
  shell_cmd.quoted(src_path);
  shell_cmd.raw(" > ");
  shell_cmd.quoted(toau_path);
  shell_cmd.raw(" 2>");
  shell_cmd.quoted(err_path);
  bool rpn = !is_high_level(line);
  if (!run_shell(shell_cmd)) return show_messages(rpn, RED, RESET);
  if (rpn) return show_rpn_result();
  run_compiled();
}

bool is_any(const char* line, const char* a, const char* b, const char* c) {
  return strcmp(line, a) == 0 || strcmp(line, b) == 0 || strcmp(line, c) == 0;
}

// Handles one entered line; false when the REPL ends.
bool handle_line(const char* line) {
  if (is_any(line, "종료", "q", "exit")) return false;
  if (is_any(line, "도움", "help", "?")) {
    help_show();
  } else if (strcmp(line, "스택") == 0 || strcmp(line, "stack") == 0) {
    repl_stack_show();
  } else if (strcmp(line, "히스토리") == 0 || strcmp(line, "history") == 0) {
    hist_show();
  } else if (starts_with(line, COMPLETE_WORD)) {
    complete(line);
  } else if (strcmp(line, "rpn") == 0) {
    return rpn_mode();
  } else {
    compile_and_run(line);
  }
  return true;
}

}  // namespace

int repl_main() {
  open_work_dir();
  printf("\n%s누록씨(조르빅어) 1.0%s — 4상균형3진 REPL\n", BOLD, RESET);
  printf("%s명령: 도움 스택 히스토리 완성<접두사> rpn 종료%s\n", DIM, RESET);
  printf("%s누록씨 코드를 직접 입력하면 실행됩니다.%s\n\n", DIM, RESET);
  static char line[REPL_LINE_SIZE];
  for (;;) {
    prompt_main();
    if (!read_line(line)) break;
    if (!line[0]) continue;
    hist_add(line);
    if (!handle_line(line)) break;
  }
  fflush(stdout);
  remove_work_dir();
  return 0;
}
