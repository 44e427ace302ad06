// main of zorvikc: start-up in its fixed order, the options (accepted anywhere on the
// line) and the commands.
#include "engine/cli.h"

#include <libgen.h>
#include <unistd.h>

#include <cinttypes>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/machine.h"
#include "core/profile.h"
#include "core/program.h"
#include "engine/assembler.h"
#include "engine/audio_commands.h"
#include "engine/exec_loop.h"
#include "engine/jit_selftest.h"
#include "engine/loader.h"
#include "engine/path_search.h"
#include "engine/peephole.h"
#include "engine/repl.h"

extern "C" {
// The framebuffer module may define the host globals itself; its definition then wins.
__attribute__((weak)) int32_t compositor_mode = 0;
}

namespace {

constexpr int DIALOGUE_LINE = 64;  // a dialogue line holds at most 63 bytes

const char* const usage_lines[] = {
    "누록씨(조르빅어) 1.0 — zorvikc 11.0.5",
    "  zorvikc                           REPL",
    "  zorvikc run file.toau             실행",
    "  zorvikc run --trace file.toau     트레이스 실행",
    "  zorvikc compile in.asm out.toau   컴파일",
    "  zorvikc exec file.asm             컴파일+실행",
    "  zorvikc wav2zaf in.wav out.zaf    WAV→ZAF 변환",
    "  zorvikc zaf2wav in.zaf out.wav    ZAF→WAV 변환",
    "  zorvikc play file.zaf             ZAF/WAV 재생",
    "  zorvikc test                      GUI 헤드리스 테스트",
};

int usage() {
  for (const char* line : usage_lines) printf("%s\n", line);
  return 0;
}

// The --debug dialogue: b<PC> lines add breakpoints until any other line or the end of input.
void breakpoint_dialogue() {
  fprintf(stderr, "[디버거] 활성화. 브레이크포인트: b<PC> 입력\n");
  fprintf(stderr, "디버그 설정> (b<PC> 추가, 엔터=시작): ");
  char line[DIALOGUE_LINE];
  while (fgets(line, sizeof line, stdin)) {
    if (line[0] != 'b' || static_cast<signed char>(line[1]) < '0') break;
    if (bp_count < BREAKPOINT_MAX) {
      int at = atoi(line + 1);
      breakpoints[bp_count++] = at;
      fprintf(stderr, "  BP#%d @ PC=%d\n", bp_count, at);
    }
    fprintf(stderr, "디버그 설정> ");
  }
}

// Applies one option; false when arg is not an option.
bool apply_option(const char* arg) {
  if (strcmp(arg, "--trace") == 0) {
    trace_mode = 1;
  } else if (strcmp(arg, "--opt") == 0 || strcmp(arg, "--window") == 0) {
    // accepted for compatibility: the optimiser always runs and there is no window build
  } else if (strcmp(arg, "--3layer") == 0) {
    three_layer_mode = 1;
  } else if (strcmp(arg, "--desktop") == 0) {
    compositor_mode = 1;
  } else if (strcmp(arg, "--profile") == 0) {
    profile_mode = 1;
    memset(opcode_counts, 0, sizeof opcode_counts);
  } else if (strcmp(arg, "--debug") == 0) {
    debug_mode = 1;
    trace_mode = 1;
    breakpoint_dialogue();
  } else {
    return false;
  }
  return true;
}

int cmd_run(int argc, char** argv) {
  g_prog_argc = argc - 3;
  g_prog_argv = argc > 3 ? argv + 3 : nullptr;
  int32_t n = load_program(argv[2]);
  bool quiet = zorvik_quiet();
  if (!quiet) fprintf(stderr, "로드: %d cubes\n", n);
  if (trace_mode) {
    fprintf(stderr, "── 트레이스 시작 ──\n");
    execute();
    fprintf(stderr, "── 트레이스 끝 ──\n");
  } else {
    execute();
  }
  if (!quiet) print_final_stack();
  return 0;
}

// A failed output is status 1; an input that cannot be read keeps status 0, as it always had.
int cmd_compile(const char* in, const char* out) { return compile_file(in, out) == ASM_NO_OUTPUT ? 1 : 0; }

// The temporary bytecode is created exclusively under a unique name and removed once
// loaded, so no other user can plant or swap it. Only a program written whole runs.
int cmd_exec(const char* src) {
  char tmp[] = "/tmp/zorvik_tmp_XXXXXX.toau";
  int fd = mkstemps(tmp, 5);
  if (fd < 0) {
    fprintf(stderr, "임시 파일 생성 실패 (cannot create temporary file): %s\n", tmp);
    return 0;
  }
  close(fd);
  int assembled = compile_file(src, tmp);
  if (assembled != ASM_DONE) {
    unlink(tmp);
    return assembled == ASM_NO_OUTPUT ? 1 : 0;
  }
  load_program(tmp);
  unlink(tmp);
  execute();
  if (sp > 0) printf("결과: %" PRId64 "\n", cube_to_int(stack[sp - 1]));
  return 0;
}

int run_command(int argc, char** argv) {
  if (argc <= 1) return repl_main();
  const char* cmd = argv[1];
  if (strcmp(cmd, "run") == 0 && argc >= 3) return cmd_run(argc, argv);
  if (strcmp(cmd, "compile") == 0 && argc >= 4) return cmd_compile(argv[2], argv[3]);
  if (strcmp(cmd, "exec") == 0 && argc >= 3) return cmd_exec(argv[2]);
  if (strcmp(cmd, "wav2zaf") == 0 && argc >= 4) return zorvik_cmd_wav2zaf(argv[2], argv[3]);
  if (strcmp(cmd, "zaf2wav") == 0 && argc >= 4) return zorvik_cmd_zaf2wav(argv[2], argv[3]);
  if (strcmp(cmd, "play") == 0 && argc >= 3) return zorvik_cmd_play(argv[2]);
  if (strcmp(cmd, "test") == 0) {
    fprintf(stderr, "GUI 테스트는 ZORVIK_WINDOW 빌드 필요\n");
    return 1;
  }
  return usage();
}

bool is_audio_conversion(const char* cmd) {
  return cmd && (strcmp(cmd, "zaf2wav") == 0 || strcmp(cmd, "wav2zaf") == 0);
}

}  // namespace

int32_t load_program(const char* path) {
  int n = load_toau(path);
  n = peephole_optimize(program, n);
  prog_len = n;
  precompile_program();
  return n;
}

void zorvik_rand_seed() {
  uint32_t seed = 0;
  const char* env = getenv("ZORVIK_SEED");
  if (env && *env) {
    seed = static_cast<uint32_t>(strtoul(env, nullptr, 10));
    if (seed == 0) seed = 1;
  } else {
    FILE* f = fopen("/dev/urandom", "rb");
    if (f) {
      if (fread(&seed, sizeof seed, 1, f) != 1) seed = 0;
      fclose(f);
    }
    if (seed == 0) {
      seed = static_cast<uint32_t>(time(nullptr)) * 2654435761u ^ static_cast<uint32_t>(clock()) ^
             (static_cast<uint32_t>(getpid()) << 16);
      if (seed == 0) seed = 1;
    }
  }
  srand(seed);
}

void find_exec_dir(const char* argv0) {
  g_exec_dir[0] = 0;
  if (!argv0 || !*argv0) return;
  char found[EXEC_DIR_SIZE];
  const char* name = argv0;
  if (!strchr(argv0, '/')) {
    if (!path_search(argv0, found, sizeof found)) return;
    name = found;
  }
  char real[PATH_MAX];
  if (!realpath(name, real)) return;
  snprintf(g_exec_dir, EXEC_DIR_SIZE, "%s", dirname(real));
}

int apply_options(int argc, char** argv) {
  if (argc < 1) return argc;
  int kept = 1;
  for (int i = 1; i < argc; ++i)
    if (!apply_option(argv[i])) argv[kept++] = argv[i];
  argv[kept] = nullptr;
  return kept;
}

bool zorvik_quiet() {
  const char* q = getenv("ZORVIK_QUIET");
  return q && q[0] != 0 && q[0] != '0';
}

void print_final_stack() {
  fprintf(stderr, "스택: [");
  for (int32_t i = 0; i < sp; ++i) {
    if (i) fprintf(stderr, ", ");
    fprintf(stderr, "%" PRId64 "%s", cube_to_int(stack[i]), stack[i].t[HDR_TYPE] == VT_CELL ? ":셀" : "");
  }
  fprintf(stderr, "]\n");
}

int zorvikc_main(int argc, char** argv) {
  zj_init();
  mem_init();  // VM memory and the string pool
  zorvik_rand_seed();
  find_exec_dir(argc >= 1 ? argv[0] : nullptr);
  signal(SIGPIPE, SIG_IGN);
  if (!is_audio_conversion(argc >= 2 ? argv[1] : nullptr)) program_init();
  file_handles[0] = stdin;
  file_handles[1] = stdout;
  argc = apply_options(argc, argv);
  return run_command(argc, argv);
}
