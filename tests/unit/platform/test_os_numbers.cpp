#include <gtest/gtest.h>
#include <sys/socket.h>

#include <csignal>

#include "platform/os_numbers.h"

namespace {

// Where the two numberings differ, and where they agree, as programs pass them.
TEST(OsNumbers, Signals) {
  struct Case {
    int mac, linux_sig;
  } cases[] = {
      {0, 0},        {1, SIGHUP},    {2, SIGINT},   {9, SIGKILL},  {10, SIGBUS},  {12, SIGSYS},
      {15, SIGTERM}, {16, SIGURG},   {17, SIGSTOP}, {18, SIGTSTP}, {19, SIGCONT}, {20, SIGCHLD},
      {23, SIGIO},   {28, SIGWINCH}, {30, SIGUSR1}, {31, SIGUSR2}, {7, -1},  // EMT
      {29, -1},                                                              // INFO
      {32, -1},      {-1, -1},       {64, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(zorvik_signal_to_linux(c.mac), c.linux_sig) << c.mac;
}

TEST(OsNumbers, SocketOptions) {
  struct Case {
    int mac, linux_opt;
  } cases[] = {
      {0x0004, SO_REUSEADDR},
      {0x0008, SO_KEEPALIVE},
      {0x0020, SO_BROADCAST},
      {0x0080, SO_LINGER},
      {0x0200, SO_REUSEPORT},
      {0x1001, SO_SNDBUF},
      {0x1002, SO_RCVBUF},
      {0x1005, SO_SNDTIMEO},
      {0x1006, SO_RCVTIMEO},
      {0x1007, SO_ERROR},
      {0x1008, SO_TYPE},
      {2, SO_ACCEPTCONN},  // Linux's 2 is SO_REUSEADDR: passing it through would set the wrong option
      {0x1022, -1},        // SO_NOSIGPIPE
      {0, -1},
      {0x40, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(zorvik_sockopt_to_linux(c.mac), c.linux_opt) << c.mac;
}

}  // namespace
