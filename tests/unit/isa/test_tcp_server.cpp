/*
 * Exercises the server side of the socket opcodes over real loopback connections: listening,
 * accepting, reading and writing, the TLS calls that pass bytes through, and sending files. The
 * fixture opens a listener, connects a raw client and accepts it, so a test can work one end with
 * opcodes and the other with plain socket calls. Behaviour is steered by environment variables,
 * which the fixture puts into a known state before a test. Descriptors handed to keep are closed
 * at the end.
 */
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/time.h>

#include <cstdlib>

#include "host_fixture.h"
#include "net_fixture.h"

namespace {

using namespace net_fixture;

class TcpServer : public NetTest {
 protected:
  // The variables are cleared first so that settings of the calling shell cannot change a test;
  // loopback is then switched on for the listeners.
  void SetUp() override {
    NetTest::SetUp();
    for (const char* v :
         {"ZORVIK_TCP_LOOPBACK", "ZORVIK_TCP_REUSEPORT", "ZORVIK_TCP_RCVTIMEO_MS", "ZORVIK_NO_ACCEPT_GUARD"})
      unsetenv(v);
    setenv("ZORVIK_TCP_LOOPBACK", "1", 1);
  }
  void TearDown() override {
    for (int fd : open_) close(fd);
    NetTest::TearDown();
  }
  // Failed calls return a negative number, which is passed on but not recorded, so a call can be
  // wrapped and its result still checked.
  int keep(int fd) {
    if (fd >= 0) open_.push_back(fd);
    return fd;
  }
  // A listening raw descriptor, a client connected to it and the accepted descriptor.
  struct Conn {
    int listener, client, server;
  };
  // One thread is enough because the kernel completes the client's connect from the listener's
  // backlog; the accept then finds the connection waiting.
  Conn connection() {
    int l = keep(static_cast<int>(run1(Op::TCP_LISTEN, {0})));
    int c = keep(raw_connect(port_of(l)));
    int s = keep(static_cast<int>(run1(Op::TCP_ACCEPT, {l})));
    return {l, c, s};
  }
  std::vector<int> open_;
};

// The variable is read at each listen, so changing it between two calls changes the second
// address. Port 0 lets the system choose a free one.
TEST_F(TcpServer, ListenBindsLoopbackOnlyWhenAsked) {
  int l = keep(static_cast<int>(run1(Op::TCP_LISTEN, {0})));
  EXPECT_EQ(bound_address(l), "127.0.0.1");
  setenv("ZORVIK_TCP_LOOPBACK", "0", 1);
  int any = keep(static_cast<int>(run1(Op::TCP_LISTEN, {0})));
  EXPECT_EQ(bound_address(any), "0.0.0.0");
}

TEST_F(TcpServer, ListenOnATakenPortFailsUnlessBothShareIt) {
  int l = keep(static_cast<int>(run1(Op::TCP_LISTEN, {0})));
  EXPECT_EQ(run1(Op::TCP_LISTEN, {port_of(l)}), -1);
  // Sharing needs the option on both sockets. The first listener was made without it, so a fresh
  // pair is opened.
  setenv("ZORVIK_TCP_REUSEPORT", "1", 1);
  int a = keep(static_cast<int>(run1(Op::TCP_LISTEN, {0})));
  EXPECT_GE(keep(static_cast<int>(run1(Op::TCP_LISTEN, {port_of(a)}))), 0);
}

TEST_F(TcpServer, EchoReadCapsAndClosedPeer) {
  Conn k = connection();
  ASSERT_GE(k.server, 0);
  write_all(k.client, std::string(5000, 'e'));
  // Gives all 5000 bytes time to arrive, so the first read is limited by its own cap of 4095 and
  // not by what has come in.
  usleep(50000);
  int64_t got = run1(Op::TCP_READ, {k.server, 10000});
  EXPECT_EQ(str_len(got), 4095);
  EXPECT_EQ(run1(Op::TCP_WRITE, {k.server, got}), 4095);
  EXPECT_EQ(read_n(k.client, 4095), std::string(4095, 'e'));
  EXPECT_EQ(run1(Op::TCP_READ, {k.server, 0}), -1);
  EXPECT_EQ(run1(Op::TCP_WRITE, {k.server, 7}), -1) << "no string";
  // The refused calls in between took nothing from the stream: 5000 - 4095 = 905 bytes are left.
  EXPECT_EQ(str_len(run1(Op::TCP_READ, {k.server, 4095})), 905);
  shutdown(k.client, SHUT_WR);
  EXPECT_EQ(run1(Op::TCP_READ, {k.server, 100}), -1) << "end of stream";
  EXPECT_EQ(run_on(Op::TCP_CLOSE, {k.server}), std::vector<int64_t>{});
  EXPECT_EQ(fcntl(k.server, F_GETFD), -1);
}

// Values are held between 100 and 600000 ms: 50 rises to 100, 1000000 drops to 600000, and text
// without a number ends at the lower limit. Unset and empty mean 5000. The listener is older than
// the settings, so the value is read at accept.
TEST_F(TcpServer, AcceptedConnectionsCarryTheTimeout) {
  struct Case {
    const char* env;  // nullptr: unset
    int ms;
  } cases[] = {{nullptr, 5000},     {"", 5000},       {"50", 100},
               {"1000000", 600000}, {"letters", 100}, {"2500", 2500}};
  int l = keep(static_cast<int>(run1(Op::TCP_LISTEN, {0})));
  for (const Case& c : cases) {
    if (c.env)
      setenv("ZORVIK_TCP_RCVTIMEO_MS", c.env, 1);
    else
      unsetenv("ZORVIK_TCP_RCVTIMEO_MS");
    keep(raw_connect(port_of(l)));
    int s = keep(static_cast<int>(run1(Op::TCP_ACCEPT, {l})));
    for (int opt : {SO_RCVTIMEO, SO_SNDTIMEO}) {
      timeval tv{};
      socklen_t len = sizeof tv;
      getsockopt(s, SOL_SOCKET, opt, &tv, &len);
      EXPECT_EQ(tv.tv_sec * 1000 + tv.tv_usec / 1000, c.ms) << (c.env ? c.env : "unset");
    }
    // Replies leave at once, not after the peer's delayed acknowledgement of the last one.
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    getsockopt(s, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
    EXPECT_NE(nodelay, 0);
  }
}

// 299 failures in a row pass; a successful accept starts the count again.
TEST_F(TcpServer, AcceptGuardCountsOnlyFailuresInARow) {
  Conn k = connection();
  for (int round = 0; round < 2; ++round) {
    // The client's socket is connected and not listening, so accept fails at once. Two rounds make
    // 598 failures in all, which would pass the limit if the success between them did not reset
    // the count.
    for (int i = 0; i < 299; ++i) ASSERT_EQ(run1(Op::TCP_ACCEPT, {k.client}), -1);
    keep(raw_connect(port_of(k.listener)));
    EXPECT_GE(keep(static_cast<int>(run1(Op::TCP_ACCEPT, {k.listener}))), 0);
  }
}

TEST_F(TcpServer, AcceptGuardEndsTheProcess) {
  Conn k = connection();  // the count starts from a success
  // The statement runs in a child process, so its 300 failures and the exit do not touch this
  // process's count.
  EXPECT_EXIT(
      {
        for (int i = 0; i < 300; ++i) run1(Op::TCP_ACCEPT, {k.client});
      },
      ::testing::ExitedWithCode(70), "TCP수락 연속 실패 300회\\(fd=[0-9]+, errno=22\\)");
  // An empty value is enough to switch the guard off; 400 failures then pass.
  setenv("ZORVIK_NO_ACCEPT_GUARD", "", 1);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(run1(Op::TCP_ACCEPT, {k.client}), -1);
}

TEST_F(TcpServer, PassThroughTls) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Only the write end is kept for closing, because the last case closes the read end.
  keep(p[1]);
  // A wrapped handle is the descriptor plus 10000: 7 becomes 10007, and closing p[0] + 10000
  // closes p[0].
  struct Case {
    Op op;
    int64_t operand;
    int64_t want;
  } cases[] = {
      {Op::TLS_WRAP, 7, 10007}, {Op::TLS_HANDSHAKE, 10007, -1},    {Op::TLS_HANDSHAKE, 9999, -1},
      {Op::TLS_CLOSE2, 5, 1},   {Op::TLS_CLOSE2, p[0] + 10000, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(run1(c.op, {c.operand}), c.want) << op_num(c.op) << " " << c.operand;
  EXPECT_EQ(fcntl(p[0], F_GETFD), -1) << "closed through its wrapped handle";
  int q[2];
  ASSERT_EQ(pipe(q), 0);
  keep(q[0]);
  keep(q[1]);
  EXPECT_EQ(run1(Op::TCP_WRITE, {q[1], new_str("to a pipe")}), 9) << "any descriptor takes the write";
  EXPECT_NE(fcntl(p[1], F_GETFD), -1);
  Conn k = connection();
  EXPECT_EQ(run1(Op::TLS_WRITE2, {k.server, new_str("plain")}), 5);
  EXPECT_EQ(read_n(k.client, 5), "plain") << "the bytes pass unchanged";
  write_all(k.client, "back");
  EXPECT_EQ(str_of(run1(Op::TLS_READ2, {k.server, 100})), "back");
}

class FileStreaming : public TcpServer {
 protected:
  host_fixture::ScratchDir dir_;
};

TEST_F(FileStreaming, WholeMebibyteToATableSocketAndARawDescriptor) {
  std::string bytes(1 << 20, '\0');
  // The i / 7 term stretches the pattern's repeat from 256 bytes to 1792, so a lost or repeated
  // block of 4096 bytes would show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 7);
  host_fixture::write_bytes(dir_ / "big", bytes);
  auto [c, a] = table_pair();
  // A small send buffer of a non-blocking socket fills at once: the stream waits for it.
  int small = 4096;
  setsockopt(fd_of(a), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  run1(Op::SOCK_NONBLOCK, {a});
  // The collector is set up before the send, since a mebibyte does not fit the small buffer and
  // the opcode can finish only if the peer is drained.
  Collector got(fd_of(c), bytes.size());
  EXPECT_EQ(run1(Op::FILE_SOCKET_SEND, {a, new_str(dir_ / "big")}), 1 << 20);
  EXPECT_TRUE(got.take() == bytes);
  Conn k = connection();
  Collector raw(k.client, bytes.size());
  EXPECT_EQ(run1(Op::FILE_SOCKET_SEND, {k.server, new_str(dir_ / "big")}), 1 << 20);
  EXPECT_TRUE(raw.take() == bytes);
  EXPECT_EQ(run1(Op::FILE_SOCKET_SEND, {k.server, new_str(dir_ / "missing")}), -1);
  EXPECT_EQ(run1(Op::FILE_SOCKET_SEND, {k.server, 3}), -1);
}

TEST_F(FileStreaming, Ranges) {
  host_fixture::write_bytes(dir_ / "twelve", "0123456789AB");
  Conn k = connection();
  int64_t path = new_str(dir_ / "twelve");
  // The file has 12 bytes, so 5 from offset 10 are cut to 2, and an offset past the end sends 0
  // without failing; negative numbers give -1. The cases share a connection, so surplus bytes
  // would surface in a later read.
  struct Case {
    int64_t offset, len, want;
    const char* sent;
  } cases[] = {
      {10, 5, 2, "AB"}, {0, 4, 4, "0123"}, {3, 0, 0, ""}, {20, 5, 0, ""}, {-1, 5, -1, ""}, {0, -1, -1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run1(Op::FILE_SOCKET_SEND_RANGE, {k.server, path, c.offset, c.len}), c.want) << c.offset;
    EXPECT_EQ(read_n(k.client, strlen(c.sent)), c.sent);
  }
  EXPECT_EQ(run1(Op::FILE_SOCKET_SEND_RANGE, {k.server, 0, 0, 1}), -1);
  EXPECT_EQ(run1(Op::FILE_SOCKET_SEND_RANGE, {k.server, new_str(dir_ / "missing"), 0, 1}), -1);
  EXPECT_EQ(run1(Op::FILE_SOCKET_SEND_RANGE, {-5, path, 0, 4}), 0) << "nothing takes the bytes";
}

}  // namespace
