#pragma once
// Runs the REPL in a forked child on given input, as a person typing into a pipe would, with
// fake nurokc_high and zorvikc programs in the child's own directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "core/machine.h"
#include "core/program.h"
#include "engine/repl.h"

namespace repl_fixture {

struct ReplResult {
  std::string out, err;
  int status = -1;
};

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// The text without its colour sequences.
inline std::string plain(const std::string& s) {
  return std::regex_replace(s, std::regex("\033\\[[0-9]+m"), "");
}

// A scratch directory removed with everything in it at the end of the test.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name = "repl") {
    char tmpl[] = "/tmp/zorvik_test_XXXXXX";
    base_ = mkdtemp(tmpl);
    path_ = base_ + "/" + name;
    mkdir(path_.c_str(), 0755);
  }
  ~ScratchDir() {
    std::string cmd = "rm -rf '" + base_ + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << base_;
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string base_, path_;
};

// Fake compiler: records its argument and the mode of its directory in calls.log, fails for
// a source holding "fail", answers a source without high-level words (no "출력(") the way
// the RPN hand-off does, and otherwise writes the source back as the "program".
inline const char* const FAKE_COMPILER = R"sh(#!/bin/sh
here=$(dirname "$0")
echo "$1 $(stat -c %a "$(dirname "$1")")" >>"$here/calls.log"
src=$(cat "$1")
case "$src" in
  *출력\(*fail*)
    echo "[nurokc] 고수준 모드: $1" >&2
    echo "[가져오기] lib.nur" >&2
    echo "줄(line) 1: 미정의 변수 (undefined variable) 'fail'" >&2
    echo "[nurokc] 컴파일 실패 (compile failed): 1개 에러 (errors)" >&2
    exit 1 ;;
  *출력\(*)
    echo "[nurokc] 고수준 모드: $1" >&2
    printf 'PROGRAM %s\n' "$src"
    exit 0 ;;
  *fail*)
    echo "[nurokc] RPN 모드: nurokc_std.toau를 찾을 수 없습니다 (RPN mode: nurokc_std.toau not found)" >&2
    exit 1 ;;
  *)
    echo "[nurokc] RPN 모드: $1" >&2
    echo "로드: 9 cubes" >&2
    echo "RPN RESULT 7"
    echo "경고: rpn note" >&2
    echo "스택: []" >&2
    exit 0 ;;
esac
)sh";

// Fake VM: the load and stack lines around the "program", which it prints.
inline const char* const FAKE_VM = R"sh(#!/bin/sh
echo "로드: 1 cubes" >&2
echo "ran $1: $(cat "$2")"
echo "runtime note" >&2
echo "스택: [5]" >&2
)sh";

inline void install_fakes(const std::string& dir) {
  write_file(dir + "/nurokc_high", FAKE_COMPILER, 0755);
  write_file(dir + "/zorvikc", FAKE_VM, 0755);
}

// Runs repl_main in a child with input on standard input and g_exec_dir = exec_dir;
// before_run prepares the child's machine (for example its stack).
inline ReplResult run_repl(const std::string& input, const std::string& exec_dir = "",
                           const std::function<void()>& before_run = {}) {
  ScratchDir io("io");
  std::string in = io.file("in"), out = io.file("out"), err = io.file("err");
  write_file(in, input);
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(in.c_str(), "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
        !freopen(err.c_str(), "w", stderr))
      _exit(90);
    mem_init();
    sp = 0;
    mem_count = BUMP_BASE;
    snprintf(g_exec_dir, EXEC_DIR_SIZE, "%s", exec_dir.c_str());
    if (before_run) before_run();
    int rc = repl_main();
    fflush(stdout);
    fflush(stderr);
    _exit(rc);
  }
  ReplResult r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

inline const std::string BANNER =
    "\n\033[1m누록씨(조르빅어) 1.0\033[0m — 4상균형3진 REPL\n"
    "\033[2m명령: 도움 스택 히스토리 완성<접두사> rpn 종료\033[0m\n"
    "\033[2m누록씨 코드를 직접 입력하면 실행됩니다.\033[0m\n\n";
inline const std::string PROMPT = "\033[32m조르빅>\033[0m ";
inline const std::string RPN_PROMPT = "\033[36m>> \033[0m";

}  // namespace repl_fixture
