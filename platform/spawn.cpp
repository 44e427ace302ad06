#include "platform/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

void add_stream(posix_spawn_file_actions_t* fa, int fd, SpawnStream how, int given) {
  if (how == SpawnStream::DEV_NULL) posix_spawn_file_actions_addopen(fa, fd, "/dev/null", O_WRONLY, 0);
  if ((how == SpawnStream::CAPTURE || how == SpawnStream::FD) && given >= 0 && given != fd)
    posix_spawn_file_actions_adddup2(fa, given, fd);
}

// The child gets the default action for SIGPIPE back (the VM ignores it), so that a tool
// whose reader went away ends the way it would from a shell.
// glibc reports a directory it could not enter and a program it could not run as the
// result of posix_spawnp, not as a child that fails.
pid_t start(const SpawnRequest& req, int out_fd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (req.dir) posix_spawn_file_actions_addchdir_np(&fa, req.dir);
  add_stream(&fa, 1, req.out, out_fd);
  add_stream(&fa, 2, req.err, -1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  fflush(nullptr);
  pid_t pid = -1;
  // posix_spawnp takes char* const*, and never writes through it.
  int err = posix_spawnp(&pid, req.argv[0], &fa, &attr, const_cast<char* const*>(req.argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return err == 0 ? pid : -1;
}

int finish(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) return -1;
  if (!WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}

}  // namespace

int zorvik_spawn_run(const SpawnRequest& req) {
  pid_t pid = start(req, req.out_fd);
  if (pid < 0) return -1;
  return finish(pid);
}

long zorvik_spawn_capture(const SpawnRequest& req, char* buf, size_t cap, int max_lines, int* status) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  SpawnRequest s = req;
  s.out = SpawnStream::CAPTURE;
  pid_t pid = start(s, fds[1]);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  size_t n = 0;
  int lines = 0;
  while (n < cap && (max_lines == 0 || lines < max_lines)) {
    ssize_t r = read(fds[0], buf + n, cap - n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    for (ssize_t i = 0; i < r && (max_lines == 0 || lines < max_lines); ++i, ++n)
      if (buf[n] == '\n') ++lines;
    if (max_lines != 0 && lines >= max_lines) break;
  }
  close(fds[0]);
  int st = finish(pid);
  if (status) *status = st;
  return static_cast<long>(n);
}
