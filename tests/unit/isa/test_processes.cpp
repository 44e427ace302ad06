/*
 * Runs real children, signals, pipes and pseudo-terminals through the opcodes and compares what
 * they push with what the kernel reports. A child can be collected once, by a wait or by a status
 * call that finds it ended, so the order of those calls matters. The opcodes that fork return in
 * the child as well, which must leave by exec or _exit before it reaches the rest of the test.
 * Output is gathered until the descriptor ends, and for a pipe that requires the parent to close
 * its own write end first.
 */
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "host_fixture.h"
#include "isa/arrays.h"

namespace {

using namespace host_fixture;

class ProcessOps : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
};

// Everything the descriptor yields within a few seconds, until it ends.
std::string drain(int fd) {
  std::string out;
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    // The five seconds apply to each wait, not to the whole loop, so a descriptor that stays
    // silent ends the loop instead of hanging the test.
    if (poll(&p, 1, 5000) != 1) break;
    int64_t s = one(Op::PTY_READ, {fd, 4096});
    if (s == -1) break;
    out += str_of(s);
  }
  return out;
}

TEST_F(ProcessOps, ExecStatus) {
  struct Case {
    const char* cmd;
    // The status is the low 8 bits, so 300 gives 300 - 256 = 44; a shell killed by a signal gives
    // 0.
    int64_t want;
  } cases[] = {{"exit 3", 3}, {"true", 0}, {"kill -9 $$", 0}, {"exit 300", 44}};
  for (const Case& c : cases) EXPECT_EQ(one(Op::PROC_EXEC, {S(c.cmd)}), c.want) << c.cmd;
  EXPECT_EQ(one(Op::PROC_EXEC, {3}), -1);
}

TEST_F(ProcessOps, SpawnStatusAndWait) {
  int64_t pid = one(Op::PROC_SPAWN, {S("sleep 0.3; exit 5")});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(one(Op::PROC_STATUS, {pid}), -1);  // still running
  EXPECT_EQ(one(Op::PROC_WAIT, {pid}), 5);
  EXPECT_EQ(one(Op::PROC_WAIT, {pid}), -1);  // no such child any more
  int64_t quick = one(Op::PROC_SPAWN, {S("exit 7")});
  int64_t got = -1;
  // Status does not block, so it is asked every 10 ms, for about 5 seconds at most, until it stops
  // answering -1.
  for (int i = 0; i < 500 && got == -1; ++i, usleep(10000)) got = one(Op::PROC_STATUS, {quick});
  EXPECT_EQ(got, 7);
  int64_t killed = one(Op::PROC_SPAWN, {S("kill -TERM $$")});
  // Two children, because the first is used up by the wait. For a death by signal PROC_WAIT gives
  // -1, while PROC_STATUS gives -2, which keeps it apart from -1 for still running.
  int64_t killed2 = one(Op::PROC_SPAWN, {S("kill -TERM $$")});
  EXPECT_EQ(one(Op::PROC_WAIT, {killed}), -1);
  got = -1;
  for (int i = 0; i < 500 && got == -1; ++i, usleep(10000)) got = one(Op::PROC_STATUS, {killed2});
  EXPECT_EQ(got, -2);
  EXPECT_EQ(one(Op::PROC_SPAWN, {9}), -1);
  // The low 32 bits of 2^40 are 0, and waitpid takes a pid of 0 to mean any child of the group, so
  // the value must be refused before it is narrowed.
  EXPECT_EQ(one(Op::PROC_STATUS, {1LL << 40}), -1);
}

// Signal numbers are taken as programs write them: 15 is TERM, 30 USR1 (Linux's 30 is PWR).
TEST_F(ProcessOps, KillTranslatesAndRefusesEveryProcess) {
  // The shell runs its trap only between commands, so the sleeps are kept short.
  int64_t child = one(Op::PROC_SPAWN, {S("trap 'exit 9' USR1; while :; do sleep 0.02; done")});
  usleep(100000);  // let the trap be set
  EXPECT_EQ(one(Op::PROC_KILL, {-1, 0}), -1);
  EXPECT_EQ(one(Op::PROC_KILL, {child, 7}), -1);  // EMT: no such signal here
  // Has the same low 32 bits as the child's pid, and must not be taken for it.
  EXPECT_EQ(one(Op::PROC_KILL, {child - (1LL << 32), 0}), -1);
  EXPECT_EQ(one(Op::PROC_KILL, {child, 0}), 1);
  EXPECT_EQ(one(Op::PROC_KILL, {child, 30}), 1);
  EXPECT_EQ(one(Op::PROC_WAIT, {child}), 9);
  // exec replaces the shell, so the signal reaches the sleep itself and no process is left behind.
  int64_t sleeper = one(Op::PROC_SPAWN, {S("exec sleep 30")});
  EXPECT_EQ(one(Op::PROC_KILL, {sleeper, 15}), 1);
  int st = 0;
  // Collected directly, because PROC_WAIT would give -1 and not tell which signal ended the child.
  waitpid(static_cast<pid_t>(sleeper), &st, 0);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM);
  EXPECT_EQ(one(Op::PROC_PID, {}), getpid());
}

TEST_F(ProcessOps, ForkContinuesInBoth) {
  int64_t pid = one(Op::PROC_FORK, {});
  // The child reports through its exit status that its own stack also holds one result, and _exit
  // keeps it from running the remaining tests.
  if (pid == 0) _exit(sp == 1 ? 42 : 1);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(one(Op::PROC_WAIT, {pid}), 42);
}

TEST_F(ProcessOps, ExitCodeModulo256) {
  EXPECT_EXIT(run_on(Op::PROC_EXIT, {300}), testing::ExitedWithCode(44), "");
  EXPECT_EXIT(run_on(Op::PROC_EXIT, {-1}), testing::ExitedWithCode(255), "");
}

volatile sig_atomic_t usr1_seen = 0;
void on_usr1(int) { usr1_seen = usr1_seen + 1; }

TEST_F(ProcessOps, RaiseMaskAndHandle) {
  struct sigaction sa = {}, old = {};
  sa.sa_handler = on_usr1;
  sigaction(SIGUSR1, &sa, &old);
  usr1_seen = 0;
  EXPECT_EQ(one(Op::SIG_RAISE, {30}), 1);
  EXPECT_EQ(usr1_seen, 1);
  // A second operand of 0 blocks the signal and 1 unblocks it. The raise in between succeeds, but
  // the handler's count stays at 1 until the signal is let through.
  EXPECT_EQ(one(Op::SIG_MASK, {30, 0}), 1);  // blocked: stays pending
  EXPECT_EQ(one(Op::SIG_RAISE, {30}), 1);
  EXPECT_EQ(usr1_seen, 1);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_TRUE(sigismember(&pending, SIGUSR1));
  EXPECT_EQ(one(Op::SIG_MASK, {30, 1}), 1);  // delivered on unblocking
  EXPECT_EQ(usr1_seen, 2);
  sigaction(SIGUSR1, &old, nullptr);
  sigset_t before, after;
  sigprocmask(SIG_BLOCK, nullptr, &before);
  struct Case {
    // 40 is accepted with 1 yet must change nothing; the others give -1. The loop below compares
    // the mask before and after, signal by signal.
    int64_t sig, want;
  } masks[] = {{40, 1}, {0, -1}, {-3, -1}, {7, -1}, {32, -1}};
  for (const Case& c : masks) EXPECT_EQ(one(Op::SIG_MASK, {c.sig, 0}), c.want) << c.sig;
  sigprocmask(SIG_BLOCK, nullptr, &after);
  for (int s = 1; s < NSIG; ++s) EXPECT_EQ(sigismember(&before, s), sigismember(&after, s)) << s;
  EXPECT_EQ(one(Op::SIG_RAISE, {7}), -1);
  EXPECT_EQ(one(Op::SIG_HANDLE, {7, 1}), 1);
}

TEST_F(ProcessOps, IgnoredThenDefault) {
  auto ignore_then_default = [] {
    run_on(Op::SIG_HANDLE, {15, 1});
    run_on(Op::SIG_RAISE, {15});  // ignored: goes on
    run_on(Op::SIG_HANDLE, {15, 0});
    run_on(Op::SIG_RAISE, {15});
    // Reached only if the second raise did not kill the process, and then the expected death by
    // signal fails.
    _exit(0);
  };
  EXPECT_EXIT(ignore_then_default(), testing::KilledBySignal(SIGTERM), "");
}

TEST_F(ProcessOps, Pipes) {
  std::vector<int64_t> fds = run_on(Op::PIPE_CREATE, {});
  ASSERT_EQ(fds.size(), 2u);
  int64_t r = fds[0], w = fds[1];
  EXPECT_EQ(one(Op::PIPE_WRITE, {w, S("hello")}), 5);
  EXPECT_EQ(one(Op::PIPE_READ, {r, 0}), -1);  // n below 1 reads nothing
  EXPECT_EQ(str_of(one(Op::PIPE_READ, {r, 3})), "hel");
  EXPECT_EQ(str_of(one(Op::PIPE_READ, {r, 100})), "lo");
  // Nobody reads while this is written, so the amount has to fit in the kernel's pipe buffer or
  // the write would block. One read returns at most 32768 bytes, which leaves 7232 for the second.
  EXPECT_EQ(one(Op::PIPE_WRITE, {w, S(std::string(40000, 'p'))}), 40000);
  EXPECT_EQ(str_len(one(Op::PIPE_READ, {r, 100000})), 32768);
  EXPECT_EQ(str_len(one(Op::PIPE_READ, {r, 100000})), 40000 - 32768);
  EXPECT_EQ(one(Op::PIPE_WRITE, {w, 12}), -1);
  EXPECT_EQ(one(Op::PIPE_CLOSE, {w}), 1);
  EXPECT_EQ(one(Op::PIPE_CLOSE, {w}), -1);
  EXPECT_EQ(one(Op::PIPE_READ, {r, 10}), -1);  // write end closed and empty
  EXPECT_EQ(one(Op::PIPE_CLOSE, {r}), 1);
  EXPECT_EQ(one(Op::PIPE_READ, {-4, 10}), -1);
}

TEST_F(ProcessOps, PipeToAChild) {
  std::vector<int64_t> fds = run_on(Op::PIPE_CREATE, {});
  std::string cmd = "printf 'from child' >&" + std::to_string(fds[1]);
  int64_t pid = one(Op::PROC_SPAWN, {S(cmd)});
  // The child has inherited its own copy of the write end. As long as this one stayed open, the
  // read end would never report its end.
  one(Op::PIPE_CLOSE, {fds[1]});
  EXPECT_EQ(drain(static_cast<int>(fds[0])), "from child");
  EXPECT_EQ(one(Op::PROC_WAIT, {pid}), 0);
  one(Op::PIPE_CLOSE, {fds[0]});
}

// The child finds 0 and 0 and runs sh -c 'echo hi' on the terminal.
TEST_F(ProcessOps, PseudoTerminal) {
  std::vector<int64_t> got = run_on(Op::PTY_OPEN, {});
  if (got == std::vector<int64_t>{0, 0}) execl("/bin/sh", "sh", "-c", "echo hi", static_cast<char*>(nullptr));
  // A child that found the wrong values, or whose exec failed, stops here, and its status 3 fails
  // the wait below.
  if (got.size() == 2 && got[1] == 0) _exit(3);
  ASSERT_EQ(got.size(), 2u);
  int64_t fd = got[0], pid = got[1];
  // The terminal turns the newline written by the shell into a carriage return and a newline.
  EXPECT_EQ(drain(static_cast<int>(fd)), "hi\r\n");
  EXPECT_EQ(one(Op::PROC_WAIT, {pid}), 0);
  EXPECT_EQ(one(Op::PTY_RESIZE, {fd, 40, 120}), 1);
  struct winsize ws = {};
  ioctl(static_cast<int>(fd), TIOCGWINSZ, &ws);
  EXPECT_EQ(ws.ws_row, 40);
  EXPECT_EQ(ws.ws_col, 120);
  EXPECT_EQ(one(Op::PTY_RESIZE, {-1, 40, 120}), -1);
  EXPECT_EQ(one(Op::PTY_WRITE, {fd, 5}), -1);
  one(Op::PIPE_CLOSE, {fd});
}

TEST_F(ProcessOps, PseudoTerminalInABlock) {
  int64_t base = one(Op::PTY_OPEN_ARR, {});
  ASSERT_GT(base, 0);
  // Parent and child each have their own copy of the block; a 0 in the pid cell marks the child,
  // which checks the descriptor and length cells before its exec.
  if (int_at(base + 1) == 0) {
    if (int_at(base) == 0 && int_at(base + ARRAY_LEN_CELL) == 2)
      execl("/bin/sh", "sh", "-c", "echo in block", static_cast<char*>(nullptr));
    _exit(3);
  }
  EXPECT_EQ(base, mem_count - ARRAY_BLOCK_CELLS);
  EXPECT_EQ(int_at(base + ARRAY_LEN_CELL), 2);
  EXPECT_EQ(drain(static_cast<int>(int_at(base))), "in block\r\n");
  EXPECT_EQ(one(Op::PROC_WAIT, {int_at(base + 1)}), 0);
  one(Op::PIPE_CLOSE, {int_at(base)});
  mem_count = MEM_MAX - 10;  // no room: no terminal, no child, nothing changed
  EXPECT_EQ(one(Op::PTY_OPEN_ARR, {}), -1);
  EXPECT_EQ(mem_count, MEM_MAX - 10);
  // -1 means there is no child at all; one that was still running would give 0.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
