// Process, pipe, pseudo-terminal and signal opcodes. Descriptors and process ids are plain
// integers and nothing keeps a table of them. A forked child (PROC_FORK, PTY_OPEN,
// PTY_OPEN_ARR) is a copy of the whole machine and goes on with the program from the next
// cell. Signal numbers are the ones programs were written with, translated to Linux's.
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core/machine.h"
#include "core/reports.h"
#include "core/run_fds.h"
#include "core/strpool.h"
#include "isa/arrays.h"
#include "isa/family.h"
#include "isa/host_text.h"
#include "platform/os_numbers.h"

extern char** environ;

namespace {

constexpr int64_t RAW_READ_MAX = 32768;  // bytes one PIPE_READ or PTY_READ returns at most
constexpr int64_t MAC_SIGNAL_BITS = 32;  // signals a 32-bit mask can name
constexpr int WAIT_FAILED = -1;

void push_status(bool ok) { push_int(ok ? 1 : -1); }

bool as_int(int64_t v, int* out) {
  if (v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

// Numbers beyond an int are no signal either.
int program_signal(int64_t sig) {
  return zorvik_signal_to_linux(static_cast<int>(std::clamp<int64_t>(sig, -1, INT_MAX)));
}

// Buffered output would otherwise be written by the parent and by the child.
void flush_before_fork() { fflush(nullptr); }

void op_proc_fork() {
  flush_before_fork();
  pid_t pid = fork();
  push_int(pid);
}

// Output written before the command is on its way first: the child writes to the same places.
void op_proc_exec() {
  char* cmd = host_cstr(pop_int());
  if (!cmd) return push_int(-1);
  fflush(stdout);
  int st = system(cmd);
  free(cmd);
  push_int((st >> 8) & 255);
}

// A child's end as a result: its exit code, or not_exited when a signal ended it.
int64_t exit_code(int st, int64_t not_exited) { return WIFEXITED(st) ? WEXITSTATUS(st) : not_exited; }

void op_proc_wait() {
  int pid, st;
  if (!as_int(pop_int(), &pid) || waitpid(pid, &st, 0) < 0) return push_int(WAIT_FAILED);
  push_int(exit_code(st, -1));
}

void op_proc_status() {
  int pid, st = 0;
  pid_t r = as_int(pop_int(), &pid) ? waitpid(pid, &st, WNOHANG) : -1;
  push_int(r > 0 ? exit_code(st, -2) : WAIT_FAILED);
}

// pid -1 would signal every process of the user: refused.
void op_proc_kill() {
  int sig = program_signal(pop_int());
  int pid;
  push_status(as_int(pop_int(), &pid) && pid != -1 && sig >= 0 && kill(pid, sig) == 0);
}

void op_proc_pid() { push_int(getpid()); }

// Standard output and the file slots are flushed first, so output written with PUTC, PUTS or
// EMIT into a pipe is not lost; exit handlers still do not run.
void op_proc_exit() {
  int64_t code = pop_int();
  fflush(nullptr);
  if (g_zorvik_embed_active) zorvik_safe_exit(static_cast<int>(code));
  report_summary();
  _exit(static_cast<int>(static_cast<uint64_t>(code) & 255));
}

// Mode 1 ignores the signal, mode 0 restores its default; the result is 1 whatever happened.
void op_sig_handle() {
  int64_t mode = pop_int();
  int sig = program_signal(pop_int());
  if (sig > 0 && (mode == 0 || mode == 1)) signal(sig, mode == 1 ? SIG_IGN : SIG_DFL);
  push_int(1);
}

void op_sig_raise() {
  int sig = program_signal(pop_int());
  push_status(sig >= 0 && raise(sig) == 0);
}

// A signal past the 32 a mask can name applies the empty set; below 1 there is no signal.
void op_sig_mask() {
  int64_t how = pop_int();
  int64_t sig = pop_int();
  sigset_t set;
  sigemptyset(&set);
  int linux_sig = sig <= MAC_SIGNAL_BITS ? program_signal(sig) : 0;
  if (sig < 1 || linux_sig < 0) return push_int(-1);
  if (linux_sig > 0) sigaddset(&set, linux_sig);
  push_status(sigprocmask(how == 0 ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr) == 0);
}

void op_pipe_create() {
  int fds[2];
  if (pipe(fds) != 0) return push_int(-1);
  run_fd_opened(fds[0]);
  run_fd_opened(fds[1]);
  push_int(fds[0]);
  push_int(fds[1]);
}

// One read; nothing read (end of data, an error, n below 1) gives -1.
void op_raw_read() {
  int64_t n = pop_int();
  int fd;
  bool ok = as_int(pop_int(), &fd) && n >= 1;
  static char buf[RAW_READ_MAX];
  ssize_t r = ok ? read(fd, buf, static_cast<size_t>(std::min(n, RAW_READ_MAX))) : -1;
  push_int(r < 1 ? -1 : str_new(buf, r));
}

void op_raw_write() {
  int64_t s = pop_int();
  int fd;
  bool ok = as_int(pop_int(), &fd) && str_is_handle(s);
  push_int(ok ? static_cast<int64_t>(write(fd, str_ptr(s), static_cast<size_t>(str_len(s)))) : -1);
}

void op_pipe_close() {
  int fd;
  bool ok = as_int(pop_int(), &fd);
  if (ok) run_fd_closed(fd);
  push_status(ok && close(fd) == 0);
}

// A child on a new pseudo-terminal, with default settings and no window size. The
// controlling side's descriptor and the pid in the parent, 0 and 0 in the child.
pid_t fork_on_pty(int* fd) {
  flush_before_fork();
  pid_t pid = forkpty(fd, nullptr, nullptr, nullptr);
  if (pid > 0) run_fd_opened(*fd);
  return pid;
}

void op_pty_open() {
  int fd = -1;
  pid_t pid = fork_on_pty(&fd);
  if (pid < 0) return push_int(-1);
  push_int(pid == 0 ? 0 : fd);
  push_int(pid);
}

// The block is taken before the fork, so that a memory without room for it starts no child;
// both processes then hold it at the same base.
void op_pty_open_arr() {
  int64_t base = array_block_take();
  if (base < 0) return push_int(-1);
  int fd = -1;
  pid_t pid = fork_on_pty(&fd);
  cell_write(base, int_to_cube(pid < 0 ? -1 : pid == 0 ? 0 : fd));
  cell_write(base + 1, int_to_cube(pid < 0 ? -1 : pid));
  cell_write(base + ARRAY_LEN_CELL, int_to_cube(2));
  push_int(base);
}

void op_pty_resize() {
  int64_t cols = pop_int();
  int64_t rows = pop_int();
  int fd;
  struct winsize ws = {static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
  push_status(as_int(pop_int(), &fd) && ioctl(fd, TIOCSWINSZ, &ws) == 0);
}

// The same child as a fork followed by /bin/sh -c, without copying the machine first.
void op_proc_spawn() {
  char* cmd = host_cstr(pop_int());
  if (!cmd) return push_int(-1);
  fflush(stdout);
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), cmd, nullptr};
  pid_t pid = -1;
  int err = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
  free(cmd);
  push_int(err == 0 && pid > 0 ? pid : -1);
}

const OpReg ops[] = {
    {Op::PROC_FORK, op_proc_fork},     {Op::PROC_EXEC, op_proc_exec},       {Op::PROC_WAIT, op_proc_wait},
    {Op::PROC_KILL, op_proc_kill},     {Op::PROC_PID, op_proc_pid},         {Op::PROC_EXIT, op_proc_exit},
    {Op::SIG_HANDLE, op_sig_handle},   {Op::SIG_RAISE, op_sig_raise},       {Op::SIG_MASK, op_sig_mask},
    {Op::PIPE_CREATE, op_pipe_create}, {Op::PIPE_READ, op_raw_read},        {Op::PIPE_WRITE, op_raw_write},
    {Op::PIPE_CLOSE, op_pipe_close},   {Op::PTY_OPEN, op_pty_open},         {Op::PTY_READ, op_raw_read},
    {Op::PTY_WRITE, op_raw_write},     {Op::PTY_RESIZE, op_pty_resize},     {Op::PROC_SPAWN, op_proc_spawn},
    {Op::PROC_STATUS, op_proc_status}, {Op::PTY_OPEN_ARR, op_pty_open_arr},
};

}  // namespace

const OpFamily family_processes = make_family("processes", ops);
