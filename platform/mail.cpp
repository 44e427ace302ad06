#include "platform/mail.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace {

// Starts mail with stdin_fd as its standard input and /dev/null for its messages; closes
// other_end in the child. The pid, or -1.
pid_t spawn_mail(const char* to, const char* subject, int stdin_fd, int other_end) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, stdin_fd, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, other_end);
  // posix_spawnp takes char* const*, and never writes through it.
  const char* args[] = {"mail", "-s", subject, "--", to, nullptr};
  char* const* argv = const_cast<char* const*>(args);
  pid_t pid = -1;
  int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  return err == 0 ? pid : -1;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The body as echo gave it to the command: the text and one line feed.
bool write_body(int fd, const char* body, size_t n) {
  // A command that ends before reading everything must not take this process down with it.
  struct sigaction ign = {}, old = {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ign, &old);
  bool ok = write_all(fd, body, n) && write_all(fd, "\n", 1);
  sigaction(SIGPIPE, &old, nullptr);
  return ok;
}

int wait_status(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) return -1;
  return st;
}

}  // namespace

int zorvik_mail_send(const char* to, const char* subject, const char* body, size_t body_len) {
  if (to[0] == '-') return -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = spawn_mail(to, subject, fds[0], fds[1]);
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    return -1;
  }
  bool written = write_body(fds[1], body, body_len);
  close(fds[1]);
  int st = wait_status(pid);
  return written && st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : -1;
}
