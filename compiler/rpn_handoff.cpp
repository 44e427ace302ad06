#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "compiler/driver.h"
#include "compiler/stages.h"

#ifndef ZORVIK_INSTALL_DIR
#define ZORVIK_INSTALL_DIR "/usr/local/bin"
#endif

extern char** environ;

// An RPN-mode source is run by the virtual machine on the standard RPN program, with the source
// as that program's standard input.
namespace nurokc {

namespace {

// Status of a run that could not be started or did not end by itself.
constexpr int HANDOFF_FAILED = 1;

// The named file in the compiler's own directory, else in the install directory, that passes
// the access test; empty when neither does. The working directory is never searched: a source
// without high-level words would otherwise run whatever program or bytecode stands there.
std::string find_beside(const char* name, int mode) {
  for (const std::string& dir : {g_exec_dir, std::string(ZORVIK_INSTALL_DIR)}) {
    if (dir.empty()) continue;
    std::string path = dir + "/" + name;
    if (access(path.c_str(), mode) == 0) return path;
  }
  return "";
}

// The standard program writes its reports through a second opening of standard error. Into a
// regular file the two would write at their own offsets, the machine's later lines over the
// program's; writing at the file's end keeps every line.
void append_to_error_file() {
  struct stat st;
  if (fstat(STDERR_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return;
  int flags = fcntl(STDERR_FILENO, F_GETFL);
  if (flags >= 0) fcntl(STDERR_FILENO, F_SETFL, flags | O_APPEND);
}

// zorvikc run <standard program>, started without a shell, the input on standard input.
int run_vm(const std::string& vm, const std::string& program, const char* input_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input_path, O_RDONLY, 0);
  char run[] = "run";
  char* argv[] = {const_cast<char*>(vm.c_str()), run, const_cast<char*>(program.c_str()), nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, vm.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return HANDOFF_FAILED;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return HANDOFF_FAILED;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return HANDOFF_FAILED;
}

}  // namespace

int rpn_handoff(const char* input_path) {
  std::string program = find_beside("nurokc_std.toau", R_OK);
  if (program.empty()) {
    fprintf(stderr,
            "[nurokc] RPN 모드: nurokc_std.toau를 찾을 수 없습니다 (RPN mode: nurokc_std.toau not found)\n");
    return 1;
  }
  std::string vm = find_beside("zorvikc", X_OK);
  if (vm.empty()) {
    fprintf(stderr, "[nurokc] zorvikc를 찾을 수 없습니다 (zorvikc not found)\n");
    return 1;
  }
  fprintf(stderr, "[nurokc] RPN 모드: %s\n", input_path);
  fflush(stderr);
  fflush(stdout);
  append_to_error_file();
  return run_vm(vm, program, input_path);
}

}  // namespace nurokc
