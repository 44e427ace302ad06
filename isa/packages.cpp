// Package, build and version-control opcodes: the package manager against the configured
// registry, the C compiler, the language compiler, git and the hub tool (a node script),
// each started from an argument vector with the operands as single arguments. The result is
// the tool's exit status (0: 1, else -1) unless an opcode reads its output. Several opcodes
// only answer fixed values.
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/program.h"
#include "core/reports.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/heap_records.h"
#include "isa/tool_args.h"
#include "platform/spawn.h"
#include "platform/viewer.h"

#ifndef ZORVIK_REGISTRY
#define ZORVIK_REGISTRY "http://localhost:4873"
#endif
#ifndef ZORVIK_HUB_DIR
#define ZORVIK_HUB_DIR "/usr/local/share/zorvik/hub"
#endif
#ifndef ZORVIK_INSTALL_DIR
#define ZORVIK_INSTALL_DIR "/usr/local/bin"
#endif

namespace {

// Buffers of the command lines; a longer line is refused (command_cut).
constexpr size_t CMD_SMALL = 256;  // GIT_INIT, GIT_PULL
constexpr size_t CMD_TOOL = 512;
constexpr size_t CMD_BUILD = 1024;  // BUILD_CC, BUILD_NUROK, GIT_COMMIT2
constexpr size_t GIT_STATUS_KEEP = 1000;
constexpr size_t HUB_SUMMARY_KEEP = 1023;
constexpr int HUB_SUMMARY_LINES = 5;
constexpr int64_t GIT_LOG_DEFAULT = 5;
constexpr int64_t GIT_LOG_MAX = 20;
constexpr size_t GIT_LOG_PIECE = 255;  // bytes of one line read; a longer line gives several
constexpr int64_t BUILD_RECORD_CELLS = 14;
constexpr off_t LINT_SIZE_LIMIT = 10000;
constexpr size_t NPM_NAME_MAX = 214;  // npm's limit on a package name
constexpr size_t HUB_PATH_MAX = TOOL_TEXT_MAX + 16;
constexpr const char* NUROK_OUTPUT = "/tmp/_.toau";
constexpr const char* SOURCE_GLOB = "/*.누록";

void push_status(bool ok) { push_int(ok ? 1 : -1); }

// The stricter handle test of several opcodes: the whole value, not only its low 32 bits.
bool strict_handle(int64_t v) { return v >= STR_HANDLE_BASE && str_is_handle(v); }

bool run_ok(const char* const* argv, const char* dir, SpawnStream out, SpawnStream err) {
  SpawnRequest req{argv, dir, out, err};
  return zorvik_spawn_run(req) == 0;
}

bool quiet_ok(const char* const* argv, const char* dir = nullptr) {
  return run_ok(argv, dir, SpawnStream::INHERIT, SpawnStream::DEV_NULL);
}

// The hub tool's script, from ZORVIK_HUB when it names a directory, else the built-in one;
// false when that directory could not stand in a command line.
bool hub_script(char* out) {
  const char* env = getenv("ZORVIK_HUB");
  const char* hub = env && *env ? env : ZORVIK_HUB_DIR;
  if (!shell_safe(hub) || hub[0] == '-') return false;
  return static_cast<size_t>(snprintf(out, HUB_PATH_MAX, "%s/bin/cli.js", hub)) < HUB_PATH_MAX;
}

// npm's own name rule: lower-case letters, digits, and '-', '.', '_' after the first.
bool npm_name(const char* s) {
  size_t n = strlen(s);
  if (n == 0 || n > NPM_NAME_MAX) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (i > 0 && strchr("-._", c));
    if (!ok) return false;
  }
  return true;
}

// Installing runs no script of the package: that would be downloaded code run unchecked.
void op_pkg_install2() {
  int64_t v = pop_int();
  char name[TOOL_TEXT_MAX], pkg[TOOL_TEXT_MAX + 16];
  if (!tool_text(v, name) || !npm_name(name) ||
      command_cut(CMD_TOOL, "npm install '@zorvik/%s' --ignore-scripts --registry %s 2>/dev/null", name,
                  ZORVIK_REGISTRY))
    return push_int(-1);
  snprintf(pkg, sizeof pkg, "@zorvik/%s", name);
  const char* argv[] = {"npm", "install", "--ignore-scripts", "--registry", ZORVIK_REGISTRY, pkg, nullptr};
  push_status(quiet_ok(argv));
}

void op_pkg_publish() {
  char dir[TOOL_TEXT_MAX];
  if (!tool_text(pop_int(), dir) ||
      command_cut(CMD_TOOL, "cd '%s' && npm publish --registry %s 2>/dev/null", dir, ZORVIK_REGISTRY))
    return push_int(-1);
  const char* argv[] = {"npm", "publish", "--registry", ZORVIK_REGISTRY, nullptr};
  push_status(quiet_ok(argv, dir));
}

void drop_push_text(const char* s) {
  pop();
  push_int(str_new_cstr(s));
}
void op_pkg_deps() { drop_push_text("(no dependencies)"); }
void op_pkg_version2() { drop_push_text("1.0.0"); }
void op_build_artifact() { drop_push_text("/tmp/zorvik_build_output"); }
void op_git_diff() { drop_push_text(""); }

void op_pkg_list2() {
  push_int(heap_ptr);
  push_int(0);
}

void op_pkg_deps2() {
  pop();
  op_pkg_list2();
}

void op_pkg_lock() { push_status(strict_handle(pop_int())); }

void op_registry_push() {
  pop();
  op_pkg_lock();
}

// The compiler gets '-' and '@' (a file of options) from neither text.
bool cc_text(int64_t v, char* out) { return tool_text(v, out) && out[0] != '@'; }

void op_build_cc() {
  int64_t outv = pop_int();
  int64_t srcv = pop_int();
  char src[TOOL_TEXT_MAX], out[TOOL_TEXT_MAX];
  if (!cc_text(srcv, src) || !cc_text(outv, out) ||
      command_cut(CMD_BUILD, "cc -O2 -o '%s' '%s' -lm 2>/dev/null", out, src))
    return push_int(-1);
  const char* argv[] = {"cc", "-O2", "-o", out, src, "-lm", nullptr};
  push_status(quiet_ok(argv));
}

// The compiler beside the running VM, else the installed one; never one that happens to lie
// in the current directory.
void nurok_location(char* out, size_t cap) {
  if (g_exec_dir[0]) {
    snprintf(out, cap, "%s/nurokc_high", g_exec_dir);
    if (access(out, X_OK) == 0) return;
  }
  snprintf(out, cap, "%s/nurokc_high", ZORVIK_INSTALL_DIR);
}

// The output file is opened here, without following a link and only as a regular file of
// our own, and handed to the compiler as its standard output.
void op_build_nurok() {
  char src[TOOL_TEXT_MAX], compiler[EXEC_DIR_SIZE + 32];
  if (!tool_text(pop_int(), src)) return push_int(-1);
  nurok_location(compiler, sizeof compiler);
  if (quoted_len(compiler) + strlen(src) + strlen("'' '' > /tmp/_.toau 2>/dev/null") >= CMD_BUILD)
    return push_int(-1);
  FILE* f = fixed_tmp_open(NUROK_OUTPUT);
  if (!f) return push_int(-1);
  const char* argv[] = {compiler, src, nullptr};
  SpawnRequest req{argv, nullptr, SpawnStream::FD, SpawnStream::DEV_NULL, fileno(f)};
  int status = zorvik_spawn_run(req);
  push_status(fclose(f) == 0 && status == 0);
}

// Entries matching dir + pattern, as the shell would expand it (the operand holds no
// pattern characters: shell_safe admits none).
int64_t count_matches(const char* dir, const char* pattern, bool remove) {
  char pat[TOOL_TEXT_MAX + 32];
  snprintf(pat, sizeof pat, "%s%s", dir, pattern);
  glob_t g;
  if (glob(pat, 0, nullptr, &g) != 0) return 0;
  int64_t n = static_cast<int64_t>(g.gl_pathc);
  for (size_t i = 0; remove && i < g.gl_pathc; ++i) unlink(g.gl_pathv[i]);
  globfree(&g);
  return n;
}

void op_build_test() {
  int64_t v = pop_int();
  char dir[TOOL_TEXT_MAX];
  if (!strict_handle(v) || !tool_text(v, dir) ||
      command_cut(CMD_TOOL, "cd '%s' && ls *.누록 2>/dev/null | wc -l", dir))
    return push_int(0);
  push_int(count_matches(dir, SOURCE_GLOB, false));
}

void op_build_lint() {
  int64_t v = pop_int();
  char path[TOOL_TEXT_MAX];
  struct stat st;
  if (!strict_handle(v)) return push_int(0);
  if (!host_path(v, path, sizeof path) || stat(path, &st) != 0) return push_int(-1);
  push_int(st.st_size > LINT_SIZE_LIMIT ? 1 : 0);
}

// Files that could not be removed do not change the result.
void op_build_clean() {
  int64_t v = pop_int();
  char dir[TOOL_TEXT_MAX];
  if (!str_is_handle(v)) return push_int(1);
  if (!tool_text(v, dir) || command_cut(CMD_TOOL, "rm -f '%s'/*.toau 2>/dev/null", dir)) return push_int(-1);
  count_matches(dir, "/*.toau", true);
  push_int(1);
}

void op_build_deps() { push_status(count_matches("libs", SOURCE_GLOB, false) >= 1); }

void op_git_init() {
  int64_t v = pop_int();
  char dir[TOOL_TEXT_MAX];
  if (!strict_handle(v) || !tool_text(v, dir) || command_cut(CMD_SMALL, "git init '%s' >/dev/null 2>&1", dir))
    return push_int(-1);
  const char* argv[] = {"git", "init", "--", dir, nullptr};
  push_status(run_ok(argv, nullptr, SpawnStream::DEV_NULL, SpawnStream::DEV_NULL));
}

void op_git_commit() {
  int64_t v = pop_int();
  char msg[TOOL_TEXT_MAX];
  if (!strict_handle(v) || !tool_text(v, msg) ||
      command_cut(CMD_TOOL, "git add -A && git commit -m '%s' >/dev/null 2>&1", msg))
    return push_int(-1);
  const char* add[] = {"git", "add", "-A", nullptr};
  const char* commit[] = {"git", "commit", "-m", msg, nullptr};
  push_status(run_ok(add, nullptr, SpawnStream::INHERIT, SpawnStream::INHERIT) &&
              run_ok(commit, nullptr, SpawnStream::DEV_NULL, SpawnStream::DEV_NULL));
}

// Output of a tool, at most keep bytes and max_lines lines; -1 when it could not start.
long capture(const char* const* argv, const char* dir, char* buf, size_t keep, int max_lines) {
  SpawnRequest req{argv, dir, SpawnStream::CAPTURE, SpawnStream::DEV_NULL};
  return zorvik_spawn_capture(req, buf, keep, max_lines, nullptr);
}

void op_git_status() {
  static char out[GIT_STATUS_KEEP];
  const char* argv[] = {"git", "status", "--short", nullptr};
  long n = capture(argv, nullptr, out, sizeof out, 0);
  if (n < 0) return push_int(-1);
  push_int(n == 0 ? str_new_cstr("clean") : str_new(out, n));
}

// The hub opcodes work in the directory named on top when it is a string, else in ".".
bool hub_dir_operand(int64_t v, char* dir) {
  if (!str_is_handle(v)) {
    strcpy(dir, ".");
    return true;
  }
  return tool_text(v, dir);
}

void op_git_commit2() {
  int64_t dirv = pop_int();
  int64_t msgv = pop_int();
  char msg[TOOL_TEXT_MAX], dir[TOOL_TEXT_MAX], script[HUB_PATH_MAX];
  if (!tool_text(msgv, msg) || !hub_dir_operand(dirv, dir) || !hub_script(script) ||
      command_cut(CMD_BUILD, "cd '%s' && node '%s' commit-all '%s' 2>/dev/null", dir, script, msg))
    return push_int(-1);
  const char* argv[] = {"node", "--", script, "commit-all", msg, nullptr};
  push_status(quiet_ok(argv, dir));
}

void op_git_status2() {
  char dir[TOOL_TEXT_MAX], script[HUB_PATH_MAX];
  static char out[HUB_SUMMARY_KEEP];
  if (!hub_dir_operand(pop_int(), dir) || !hub_script(script) ||
      command_cut(CMD_TOOL, "cd '%s' && node '%s' context 2>/dev/null | head -5", dir, script))
    return push_int(-1);
  const char* argv[] = {"node", "--", script, "context", nullptr};
  long n = capture(argv, dir, out, sizeof out, HUB_SUMMARY_LINES);
  push_int(str_new(out, n < 0 ? 0 : n));
}

// Lines of at most GIT_LOG_PIECE bytes, the way a line read of 256 bytes takes them, with
// their LF dropped, into cells base, base+1, ...; the count stored.
int64_t store_lines(const char* out, size_t n, int64_t base, int64_t max) {
  int64_t count = 0;
  for (size_t at = 0; at < n && count < max; ++count) {
    size_t len = n - at < GIT_LOG_PIECE ? n - at : GIT_LOG_PIECE;
    const char* lf = static_cast<const char*>(memchr(out + at, '\n', len));
    size_t piece = lf ? static_cast<size_t>(lf - (out + at)) + 1 : len;
    size_t text = strnlen(out + at, lf ? piece - 1 : piece);
    cell_write(base + count, int_to_cube(str_new(out + at, static_cast<int64_t>(text))));
    at += piece;
  }
  return count;
}

// The list is reserved with one cell more than it holds, so that heap_ptr ends below its
// first element and the next heap record cannot overwrite it.
void op_git_log() {
  int64_t n = pop_int();
  n = n < 1 ? GIT_LOG_DEFAULT : n > GIT_LOG_MAX ? GIT_LOG_MAX : n;
  int64_t h = heap_reserve(n + 1);
  if (h < 0) return push_run(NO_RECORD, 0);
  int64_t base = h - n;
  static char out[GIT_LOG_MAX * GIT_LOG_PIECE];
  char count[24];
  snprintf(count, sizeof count, "%ld", static_cast<long>(n));
  const char* argv[] = {"git", "log", "--oneline", "-n", count, nullptr};
  long got = capture(argv, nullptr, out, static_cast<size_t>(n) * GIT_LOG_PIECE, static_cast<int>(n));
  if (got < 0) heap_ptr = static_cast<int32_t>(h);
  push_int(base);
  push_int(got < 0 ? 0 : store_lines(out, static_cast<size_t>(got), base, n));
}

// The record lies above the new heap_ptr, which stays a free cell.
void op_build_start() {
  Cube target = pop();
  Cube name = pop();
  if (!strict_handle(cube_to_int(name))) return push_int(-1);
  int64_t h = heap_reserve(BUILD_RECORD_CELLS + 1);
  if (h < 0) return push_int(-1);
  int64_t rec = h - BUILD_RECORD_CELLS;
  cell_write(rec, name);
  cell_write(rec + 1, target);
  cell_write(rec + 2, int_to_cube(1));
  push_int(1);
}

void op_build_status() {
  pop();
  push_int(1);
}

void op_git_push() {
  static ReportKind git_push{"[경고] GIT_PUSH"};
  pop();
  if (report_may_print(git_push)) fprintf(stderr, "[경고] GIT_PUSH 호출됨 — zorvik-hub 사용 권장\n");
  push_int(-1);
}

void op_git_pull() {
  int64_t v = pop_int();
  char remote[TOOL_TEXT_MAX] = "origin";
  if ((strict_handle(v) && !tool_text(v, remote)) ||
      command_cut(CMD_SMALL, "git pull '%s' 2>/dev/null", remote))
    return push_int(-1);
  const char* argv[] = {"git", "pull", "--", remote, nullptr};
  push_status(quiet_ok(argv));
}

const OpReg ops[] = {
    {Op::PKG_INSTALL2, op_pkg_install2},
    {Op::PKG_DEPS, op_pkg_deps},
    {Op::PKG_VERSION2, op_pkg_version2},
    {Op::PKG_LIST2, op_pkg_list2},
    {Op::PKG_LOCK, op_pkg_lock},
    {Op::PKG_PUBLISH, op_pkg_publish},
    {Op::PKG_DEPS2, op_pkg_deps2},
    {Op::REGISTRY_PUSH, op_registry_push},
    {Op::REGISTRY_PULL, op_registry_push},
    {Op::BUILD_CC, op_build_cc},
    {Op::BUILD_NUROK, op_build_nurok},
    {Op::BUILD_TEST, op_build_test},
    {Op::BUILD_LINT, op_build_lint},
    {Op::BUILD_CLEAN, op_build_clean},
    {Op::BUILD_DEPS, op_build_deps},
    {Op::GIT_INIT, op_git_init},
    {Op::GIT_COMMIT, op_git_commit},
    {Op::GIT_STATUS, op_git_status},
    {Op::GIT_COMMIT2, op_git_commit2},
    {Op::GIT_STATUS2, op_git_status2},
    {Op::GIT_LOG, op_git_log},
    {Op::BUILD_START, op_build_start},
    {Op::BUILD_STATUS, op_build_status},
    {Op::BUILD_ARTIFACT, op_build_artifact},
    {Op::GIT_DIFF, op_git_diff},
    {Op::GIT_PUSH, op_git_push},
    {Op::GIT_PULL, op_git_pull},
};

}  // namespace

const OpFamily family_packages = make_family("packages", ops);
