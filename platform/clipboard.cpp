/*
 * Moves clipboard text by running a command-line tool of the desktop session and talking to it
 * through a pipe. Both entry points create the pipe, let spawn_tool pick and start the program,
 * close the child's end, transfer the bytes, close their own end and then reap the child. That
 * order matters, since each side learns that the other has finished from a closed pipe end.
 */
#include "platform/clipboard.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

extern char** environ;

namespace {

// The longest command has four strings, so at least one trailing element stays null and ends argv.
constexpr int TOOL_ARGS = 5;

struct ClipTool {
  const char* display_var;  // the session the tool serves
  const char* copy_argv[TOOL_ARGS];
  const char* paste_argv[TOOL_ARGS];
};

// Order is preference: with both variables set, wl-copy is tried first, then xclip, then xsel.
const ClipTool tools[] = {
    {"WAYLAND_DISPLAY", {"wl-copy"}, {"wl-paste", "--no-newline"}},
    {"DISPLAY", {"xclip", "-selection", "clipboard", "-in"}, {"xclip", "-selection", "clipboard", "-out"}},
    {"DISPLAY", {"xsel", "--clipboard", "--input"}, {"xsel", "--clipboard", "--output"}},
};

bool session_has(const char* var) {
  const char* v = getenv(var);
  return v && *v;
}

// Starts the first tool of the session that exists, with pipe_end as its standard input
// (copy) or output (paste) and /dev/null for the other standard streams. The pid, or -1.
pid_t spawn_tool(bool copy, int pipe_end, int other_end) {
  for (const ClipTool& t : tools) {
    if (!session_has(t.display_var)) continue;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // dup2 clears close-on-exec on the copy, so the tool keeps this stream although the pipe was
    // opened with O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&fa, pipe_end, copy ? 0 : 1);
    posix_spawn_file_actions_addopen(&fa, copy ? 1 : 0, "/dev/null", copy ? O_WRONLY : O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, other_end);
    // posix_spawnp takes char* const*, and never writes through it.
    char* const* argv = const_cast<char* const*>(copy ? t.copy_argv : t.paste_argv);
    pid_t pid = -1;
    int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // A failed start, such as a program that is not installed, moves on to the next entry.
    if (err == 0) return pid;
  }
  return -1;
}

int wait_status(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) return -1;
  return st;
}

bool write_all(int fd, const char* p, size_t n) {
  // A tool that ends before reading everything must not take this process down with it.
  struct sigaction ign = {}, old = {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ign, &old);
  bool ok = true;
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  sigaction(SIGPIPE, &old, nullptr);
  return ok;
}

}  // namespace

int zorvik_clip_copy(const char* text, size_t n) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = spawn_tool(true, fds[0], fds[1]);
  // With the parent's read end closed, writing to a tool that has exited fails with EPIPE instead
  // of blocking on a full pipe.
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    return -1;
  }
  bool written = write_all(fds[1], text, n);
  close(fds[1]);
  int st = wait_status(pid);
  return written && st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : -1;
}

long zorvik_clip_paste(char* buf, size_t cap) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = spawn_tool(false, fds[1], fds[0]);
  // While the parent held this write end, read would never report end of file.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  size_t len = 0;
  while (len < cap) {
    ssize_t r = read(fds[0], buf + len, cap - len);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    len += static_cast<size_t>(r);
  }
  // Closed before waiting, so a tool with more than cap bytes to send cannot stay blocked on a
  // full pipe.
  close(fds[0]);
  wait_status(pid);
  return static_cast<long>(len);
}
