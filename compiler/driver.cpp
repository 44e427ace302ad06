/*
 * Takes a run from command line to exit status: it locates the executable, reads switches and
 * arguments, loads the source into one shared buffer and picks a mode by searching that text for
 * keywords. High-level text passes through the import, interpolation, token, parse and output
 * stages, while other text is handed to the RPN path by file name. The globals set here are filled
 * before either path starts.
 */
#include "compiler/driver.h"

#include <libgen.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/diag.h"
#include "compiler/lexer.h"
#include "compiler/stages.h"

namespace nurokc {

char* src = nullptr;
int32_t src_len = 0;
std::string src_dir = ".";
std::string g_exec_dir;
bool strict_mode = false;
bool arity_check = false;
RunOptions run_options;

namespace {

// PATH candidates this long cannot name a file the system would run.
constexpr size_t EXEC_PATH_MAX = 1024;

const char USAGE[] =
    "누록씨 1.0 · nurokc_high (zorvikc VM v11.0.5)\n"
    "\n"
    "사용법:\n"
    "  nurokc input.누록 > output.toau\n"
    "  nurokc --3layer input.누록 > output.toau\n"
    "  zorvikc run output.toau\n"
    "\n"
    "옵션:\n"
    "  --3layer  T/O/A 3레이어 문서(.3layer) 자동 생성\n"
    "  --rpn     TOAU 대신 RPN 누록씨 텍스트 출력 (nurokc_rpn 재컴파일용)\n"
    "\n"
    "자동 감지:\n"
    "  함수/변수/만약/동안 → 고수준 모드 (C-like)\n"
    "  넣어/더해/보여줘   → RPN 모드 (스택)\n";

// Any of these byte strings anywhere in the text selects high-level mode.
const char* const HIGH_LEVEL_WORDS[] = {"함수",   "변수",   "가져오기", "만약",  "동안", "반복",  "선택",
                                        "구조체", "반복문", "출력값",   "출력(", "반환", "셀생성"};

// The first PATH entry under which name may be executed, or name itself.
std::string search_path(const char* name) {
  const char* path = getenv("PATH");
  if (!path || !*path) return name;
  // strtok_r writes NULs into its input, so it splits a copy and leaves the environment's own
  // string whole.
  std::string copy = path;
  char* save = nullptr;
  for (char* dir = strtok_r(copy.data(), ":", &save); dir; dir = strtok_r(nullptr, ":", &save)) {
    std::string candidate = std::string(dir) + "/" + name;
    if (candidate.empty() || candidate.size() >= EXEC_PATH_MAX) continue;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

void find_exec_dir(const char* argv0) {
  if (!argv0) return;
  std::string name = strchr(argv0, '/') ? std::string(argv0) : search_path(argv0);
  char* real = realpath(name.c_str(), nullptr);
  if (!real) return;
  // dirname may cut real in place and return a pointer into it, so the result is copied into
  // g_exec_dir before real is freed.
  g_exec_dir = dirname(real);
  free(real);
}

void read_switches() {
  const char* strict = getenv("ZORVIK_STRICT");
  strict_mode = strict && *strict && strcmp(strict, "0") != 0;
  const char* arity = getenv("ZORVIK_ARITY");
  // True means checks are off: only the exact value "0" sets it, and an unset variable leaves it
  // false.
  arity_check = arity && strcmp(arity, "0") == 0;
}

// Returns false when no argument names an input.
bool scan_arguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--3layer") == 0) {
      run_options.three_layer = true;
    } else if (strcmp(argv[i], "--rpn") == 0) {
      run_options.rpn_text = true;
    } else if (!run_options.input) {
      // The first argument that matches no switch becomes the input; later ones are ignored, so "a
      // b" compiles a.
      run_options.input = argv[i];
    }
  }
  return run_options.input != nullptr;
}

// Reads the input into src. A file that cannot be opened or read (a directory, say) fails.
bool read_source(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  if (!src) src = static_cast<char*>(table_alloc(SRC_MAX + 1, 1));
  // Reading stops at SRC_MAX bytes because the buffer's last byte is kept for the NUL that strstr
  // relies on.
  size_t n = fread(src, 1, SRC_MAX, f);
  bool ok = !ferror(f);
  fclose(f);
  src_len = static_cast<int32_t>(n);
  src[src_len] = 0;
  return ok;
}

int compile_high_level() {
  fprintf(stderr, "[nurokc] 고수준 모드: %s\n", run_options.input);
  // Imports come first so that the spliced text is interpolated and tokenized too.
  preprocess_imports();
  preprocess_interpolation();
  tokenize_source();
  parse_program();
  return output_stage();
}

}  // namespace

void set_source(const char* text, int32_t len) {
  if (!src) src = static_cast<char*>(table_alloc(SRC_MAX + 1, 1));
  if (len > SRC_MAX) len = SRC_MAX;
  memcpy(src, text, len);
  src_len = len;
  src[src_len] = 0;
}

bool is_high_level_source(const char* text) {
  for (const char* w : HIGH_LEVEL_WORDS) {
    if (strstr(text, w)) return true;
  }
  return false;
}

// For "/x.누록" the result is empty, which still resolves to the root once an import appends "/" and
// its path.
std::string source_dir_of(const char* path) {
  const char* slash = strrchr(path, '/');
  if (!slash) return ".";
  return std::string(path, slash - path);
}

int compiler_main(int argc, char** argv) {
  find_exec_dir(argc > 0 ? argv[0] : nullptr);
  read_switches();
  if (argc < 2) {
    fputs(USAGE, stderr);
    return 1;
  }
  if (!scan_arguments(argc, argv)) {
    fprintf(stderr, "입력 파일을 지정하세요 (please specify input file)\n");
    return 1;
  }
  if (!read_source(run_options.input)) {
    fprintf(stderr, "파일 열기 실패 (File not found): %s\n", run_options.input);
    return 1;
  }
  src_dir = source_dir_of(run_options.input);
  // The mode is decided on the text as read, before imports are spliced, so keywords that stand
  // solely in an imported file do not count.
  if (!is_high_level_source(src)) return rpn_handoff(run_options.input);
  return compile_high_level();
}

}  // namespace nurokc
