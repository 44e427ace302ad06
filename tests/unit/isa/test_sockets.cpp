/*
 * Runs the socket, resolver and ping opcodes one at a time and compares the value each leaves with
 * the state of the kernel descriptors behind it. Programs hold handles, SOCK_HANDLE_BASE plus a
 * slot number, and fd_of turns such a handle into the real descriptor so that a test can ask the
 * system directly. Tests that move data start from table_pair, a connected loopback pair with the
 * client end first and the accepted end second. Refused socket operations leave -1, while
 * SOCK_CLOSE leaves nothing on the stack.
 */
#include <dirent.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>

#include <chrono>

#include "core/buffers.h"
#include "net_fixture.h"

namespace {

using namespace net_fixture;

// Counts the entries of /proc/self/fd. The total includes "." and ".." and the descriptor opendir
// itself holds, so only the difference between two calls means anything. If the directory cannot
// be opened the result is 0.
int open_descriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d && readdir(d)) ++n;
  if (d) closedir(d);
  return n;
}

using SocketTable = NetTest;

TEST_F(SocketTable, SlotsRunOutAndAClosedSlotIsReused) {
  for (int slot = 0; slot < SOCK_SLOTS; ++slot)
    ASSERT_EQ(run1(Op::SOCK_NEW, {AF_INET, SOCK_STREAM}), SOCK_HANDLE_BASE + slot);
  // Taken with the table full, so a refused SOCK_NEW that forgot to close the socket it had
  // already opened would show up as one more descriptor.
  int before = open_descriptors();
  EXPECT_EQ(run1(Op::SOCK_NEW, {AF_INET, SOCK_STREAM}), -1);
  EXPECT_EQ(open_descriptors(), before) << "the 129th descriptor stays open";
  EXPECT_EQ(run_on(Op::SOCK_CLOSE, {SOCK_HANDLE_BASE + 5}), std::vector<int64_t>{});
  // Slot 5 is the one free slot at this point, so the new socket must get the handle that was just
  // given up, even though its type differs.
  EXPECT_EQ(run1(Op::SOCK_NEW, {AF_INET, SOCK_DGRAM}), SOCK_HANDLE_BASE + 5);
  EXPECT_EQ(run1(Op::SOCK_NEW, {-7, SOCK_STREAM}), -1) << "a domain the system refuses";
}

TEST_F(SocketTable, CloseAndClosedHandles) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int64_t h = run1(Op::SOCK_NEW, {AF_INET, SOCK_STREAM});
  // Read while the handle is still live, so that the kernel descriptor can be checked after the
  // slot has been freed.
  int fd = fd_of(h);
  run_on(Op::SOCK_CLOSE, {h});
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor is closed";
  // Values that are no handle of the table close nothing and leave nothing.
  for (int64_t v : {h, int64_t{p[0]}, SOCK_HANDLE_BASE + SOCK_SLOTS, int64_t{-1}})
    EXPECT_EQ(run_on(Op::SOCK_CLOSE, {v}), std::vector<int64_t>{}) << v;
  EXPECT_NE(fcntl(p[0], F_GETFD), -1);
  EXPECT_EQ(run1(Op::SOCK_SEND, {h, new_str("x")}), -1);
  EXPECT_EQ(run1(Op::SOCK_RECV, {h, 10}), -1);
  EXPECT_EQ(run1(Op::SOCK_OPT, {h, 4, 1}), -1);
  EXPECT_EQ(run1(Op::SOCK_NONBLOCK, {h}), -1);
  // Polling a freed handle polls the number itself, which no descriptor is: ready.
  EXPECT_EQ(run1(Op::SOCK_POLL, {h, 0}), 1);
  // The poll system call skips negative descriptors and would report 0 here, so the -1 has to come
  // from the opcode's own handling of the number.
  EXPECT_EQ(run1(Op::SOCK_POLL, {-3, 0}), -1);
  close(p[0]);
  close(p[1]);
}

TEST_F(SocketTable, TcpEchoPeerAndClosedPeer) {
  auto [c, a] = table_pair();
  EXPECT_EQ(str_of(run1(Op::SOCK_PEER, {c})), "127.0.0.1");
  int nodelay = 0;
  socklen_t len = sizeof nodelay;
  getsockopt(fd_of(a), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
  EXPECT_NE(nodelay, 0) << "an accepted connection sends its replies at once";
  EXPECT_EQ(run1(Op::SOCK_POLL, {a, 0}), 0) << "nothing to read yet";
  EXPECT_EQ(run1(Op::SOCK_SEND, {c, new_str("ping\n")}), 5);
  EXPECT_EQ(run1(Op::SOCK_POLL, {a, 1000}), 1);
  int64_t got = run1(Op::SOCK_RECV, {a, 100});
  EXPECT_EQ(str_of(got), "ping\n");
  // A received string is an ordinary string handle, so it can be sent back without being copied or
  // rebuilt.
  EXPECT_EQ(run1(Op::SOCK_SEND, {a, got}), 5);
  EXPECT_EQ(str_of(run1(Op::SOCK_RECV, {c, 100})), "ping\n");
  EXPECT_EQ(run1(Op::SOCK_RECV, {c, 0}), -1);
  EXPECT_EQ(run1(Op::SOCK_SEND, {c, 12345}), -1) << "no string";
  run_on(Op::SOCK_CLOSE, {c});
  // The recv system call reports an orderly close as 0 bytes; the opcode has to turn that into -1
  // rather than an empty string.
  EXPECT_EQ(run1(Op::SOCK_RECV, {a, 100}), -1) << "the peer closed";
  EXPECT_EQ(run1(Op::SOCK_PEER, {SOCK_HANDLE_BASE + 77}), -1);
}

TEST_F(SocketTable, ReceiveTakesOneCallOfAtMost64KiB) {
  auto [c, a] = table_pair();
  std::string big(100000, 'q');
  // Writing 100000 bytes may block until the other end reads, so it needs its own thread. The
  // descriptor is looked up here, before the thread starts, and not inside it.
  std::thread sender([&big, fd = fd_of(c)] { write_all(fd, big); });
  EXPECT_EQ(run1(Op::SOCK_POLL, {a, 1000}), 1);
  // Gives the sender time to queue more than 64 KiB, so that the limit of one receive is really
  // put to use instead of a short first segment.
  usleep(50000);
  int64_t got = run1(Op::SOCK_RECV, {a, 100000});
  EXPECT_GT(str_len(got), 0);
  EXPECT_LE(str_len(got), 65536);
  // Draining the rest lets the sender finish, or join could wait forever. After a full receive of
  // 65536 bytes, 34464 are left.
  EXPECT_EQ(read_n(fd_of(a), big.size() - str_len(got)).size(), big.size() - str_len(got));
  sender.join();
}

TEST_F(SocketTable, BufferSendAndReceive) {
  auto [c, a] = table_pair();
  int slot = buf_alloc(16);
  // The zero byte in the middle shows that the length comes from buf_len: code that treated the
  // data as a C string would send one byte instead of three.
  memcpy(buf_data[slot], "\x01\x00\x02", 3);
  buf_len[slot] = 3;
  EXPECT_EQ(run1(Op::SOCK_SEND_BUF, {c, BUF_HANDLE_BASE + slot}), 3);
  int64_t h = run1(Op::SOCK_RECV_BUF, {a, 8});
  int got = buf_slot_of(h);
  ASSERT_GE(got, 0);
  EXPECT_EQ(buf_cap[got], 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf_data[got]), buf_len[got]),
            std::string("\x01\x00\x02", 3));
  EXPECT_EQ(run1(Op::SOCK_SEND_BUF, {c, BUF_HANDLE_BASE + 127}), -1) << "no live buffer";
  EXPECT_EQ(run1(Op::SOCK_RECV_BUF, {a, 0}), -1);
  // Without this the receive below, with nothing waiting, would block for good.
  run_on(Op::SOCK_NONBLOCK, {a});
  int free_before = 0;
  // A free slot is one whose buf_data is null. Comparing the count before and after catches a
  // receive that allocates its buffer first and keeps it when no data comes.
  for (int s = 0; s < BUF_SLOTS; ++s) free_before += buf_data[s] == nullptr;
  EXPECT_EQ(run1(Op::SOCK_RECV_BUF, {a, 8}), -1) << "nothing waiting";
  int free_after = 0;
  for (int s = 0; s < BUF_SLOTS; ++s) free_after += buf_data[s] == nullptr;
  EXPECT_EQ(free_after, free_before) << "the failed receive frees its buffer";
  buf_free(h);
  buf_free(BUF_HANDLE_BASE + slot);
}

TEST_F(SocketTable, BindAddresses) {
  struct Case {
    int64_t addr;
    int64_t want;
    const char* bound;
  } cases[] = {
      {new_str("0.0.0.0"), 1, "0.0.0.0"},
      {0, 1, "0.0.0.0"},
      {new_str("127.0.0.1"), 1, "127.0.0.1"},
      {new_str("not an address"), -1, "0.0.0.0"},
  };
  for (const Case& k : cases) {
    int64_t h = run1(Op::SOCK_NEW, {AF_INET, SOCK_STREAM});
    EXPECT_EQ(run1(Op::SOCK_BIND, {h, k.addr, 0}), k.want) << k.bound;
    EXPECT_EQ(bound_address(fd_of(h)), k.bound);
    run_on(Op::SOCK_CLOSE, {h});
  }
  EXPECT_EQ(run1(Op::SOCK_BIND, {5, 0, 0}), -1) << "a raw descriptor is no handle here";
}

TEST_F(SocketTable, ConnectFailures) {
  int port = 0;
  // Opening a listener and closing it again yields a port number on which nothing listens any
  // more.
  int64_t l = table_listener(&port);
  run_on(Op::SOCK_CLOSE, {l});
  int64_t c = run1(Op::SOCK_NEW, {AF_INET, SOCK_STREAM});
  EXPECT_EQ(run1(Op::SOCK_CONNECT, {c, new_str("127.0.0.1"), port}), -1) << "nobody listens";
  EXPECT_EQ(run1(Op::SOCK_CONNECT, {c, 0, port}), -1) << "no string";
  EXPECT_EQ(run1(Op::SOCK_ACCEPT, {c}), -1);
}

// Programs pass the option numbers of the system they were written for (SO_REUSEADDR 4,
// SO_BROADCAST 32); an unknown number is no failure once the handle resolves.
TEST_F(SocketTable, OptionsAreTranslated) {
  struct Case {
    int type;
    int64_t opt;
    int linux_opt;
  } cases[] = {
      {SOCK_STREAM, 4, SO_REUSEADDR}, {SOCK_DGRAM, 32, SO_BROADCAST}, {SOCK_STREAM, 8, SO_KEEPALIVE}};
  for (const Case& k : cases) {
    int64_t h = run1(Op::SOCK_NEW, {AF_INET, k.type});
    EXPECT_EQ(run1(Op::SOCK_OPT, {h, k.opt, 1}), 1);
    int v = 0;
    socklen_t len = sizeof v;
    // Reads the option back through the system's own constant, so a number passed on untranslated
    // would leave v at 0 or fail the opcode.
    getsockopt(fd_of(h), SOL_SOCKET, k.linux_opt, &v, &len);
    EXPECT_EQ(v, 1) << k.opt;
    EXPECT_EQ(run1(Op::SOCK_OPT, {h, 0x7777, 1}), 1);
    run_on(Op::SOCK_CLOSE, {h});
  }
}

TEST_F(SocketTable, NonBlockingReceiveFailsAtOnce) {
  auto [c, a] = table_pair();
  EXPECT_EQ(run1(Op::SOCK_NONBLOCK, {a}), 1);
  EXPECT_TRUE(fcntl(fd_of(a), F_GETFL) & O_NONBLOCK);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(run1(Op::SOCK_RECV, {a, 10}), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

TEST_F(SocketTable, PollWaitsForItsTimeout) {
  auto [c, a] = table_pair();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(run1(Op::SOCK_POLL, {a, 120}), 0);
  // The bound is 20 ms below the requested 120 to allow for timer rounding, yet still far above an
  // immediate return.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  // The byte is written 100 ms later, so a poll that took -1 as "do not wait" would return 0 and
  // fail. The init capture copies c because a structured binding cannot be captured by plain name
  // before C++20.
  std::thread later([c = c] {
    usleep(100000);
    write_all(fd_of(c), "x");
  });
  EXPECT_EQ(run1(Op::SOCK_POLL, {a, -1}), 1) << "no limit: until the data comes";
  later.join();
}

// poll, not select: descriptors past select's 1023 work as well.
TEST_F(SocketTable, PollOfADescriptorPast1023) {
  rlimit lim;
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_max < 2048) GTEST_SKIP() << "the descriptor limit stops below 2048";
  rlimit raised = lim;
  // A process may raise its soft limit up to the hard one without privileges. dup2 refuses a
  // target at or above the soft limit, so this must come before the copy to 1500.
  raised.rlim_cur = 2048;
  setrlimit(RLIMIT_NOFILE, &raised);
  auto [c, a] = table_pair();
  int high = dup2(fd_of(a), 1500);
  ASSERT_EQ(high, 1500);
  // The raw descriptor is no handle of the table, so the opcode polls the number itself, which is
  // how 1500 reaches the system call.
  EXPECT_EQ(run1(Op::SOCK_POLL, {high, 0}), 0);
  write_all(fd_of(c), "x");
  EXPECT_EQ(run1(Op::SOCK_POLL, {high, 1000}), 1);
  EXPECT_EQ(run1(Op::WS_STATUS, {high}), 1);
  close(high);
  setrlimit(RLIMIT_NOFILE, &lim);
}

TEST_F(SocketTable, ResolveAndPing) {
  EXPECT_EQ(str_of(run1(Op::DNS_RESOLVE, {new_str("127.0.0.1")})), "127.0.0.1");
  EXPECT_EQ(str_of(run1(Op::DNS_RESOLVE, {new_str("localhost")})), "127.0.0.1");
  EXPECT_EQ(run1(Op::DNS_RESOLVE, {42}), -1);
  EXPECT_EQ(run1(Op::PING, {42}), -1);
  // A host that is no address still gives a time between 0 and 999 ms; the -1 above is for an
  // operand that is no string.
  for (const char* host : {"127.0.0.1", "not an address"}) {
    int64_t ms = run1(Op::PING, {new_str(host)});
    EXPECT_GE(ms, 0) << host;
    EXPECT_LT(ms, 1000) << host;
  }
}

}  // namespace
