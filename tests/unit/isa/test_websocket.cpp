#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net_fixture.h"

namespace {

using namespace net_fixture;

// The server end of a local stream pair and the peer that plays the client.
class WebSocket : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    set_recv_timeout(fds_[0]);
    set_recv_timeout(fds_[1]);
  }
  void TearDown() override {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
    NetTest::TearDown();
  }
  int server() const { return fds_[0]; }
  int peer() const { return fds_[1]; }
  void close_peer() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  // What the server sent that is waiting at the peer, without waiting for more.
  std::string sent() {
    std::string out;
    char b[65536];
    ssize_t n;
    while ((n = recv(peer(), b, sizeof b, MSG_DONTWAIT)) > 0) out.append(b, static_cast<size_t>(n));
    return out;
  }
  int fds_[2] = {-1, -1};
};

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

// A frame as a client sends it: FIN set, the length in its shortest form, masked when key.
std::string frame(int opcode, const std::string& payload, const char* key = nullptr) {
  std::string f = bytes({0x80 | opcode});
  uint64_t n = payload.size();
  int mask = key ? 0x80 : 0;
  if (n < 126) {
    f += static_cast<char>(mask | static_cast<int>(n));
  } else if (n <= 0xFFFF) {
    f += bytes({mask | 126, static_cast<int>(n >> 8), static_cast<int>(n & 0xFF)});
  } else {
    f += static_cast<char>(mask | 127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>(n >> (8 * i));
  }
  std::string body = payload;
  if (key) {
    f.append(key, 4);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(body[i] ^ key[i % 4]);
  }
  return f + body;
}

TEST_F(WebSocket, HandshakeAnswersTheKey) {
  const std::string request =
      "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: http://example.com\r\n"
      "Sec-WebSocket-Version: 13\r\n\r\n";
  EXPECT_EQ(run1(Op::WS_UPGRADE, {server(), new_str(request)}), 1);
  EXPECT_EQ(sent(),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
  // The header name in any case (Node sends it in lower case), blanks before the value, the
  // key at the end of the text: the same key.
  for (const char* req : {"GET / HTTP/1.1\r\nsec-websocket-key:dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
                          "Sec-WebSocket-Key: \t dGhlIHNhbXBsZSBub25jZQ=="}) {
    EXPECT_EQ(run1(Op::WS_UPGRADE, {server(), new_str(req)}), 1) << req;
    EXPECT_NE(sent().find("Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << req;
  }
  // No key header at the start of a line, or no request at all.
  for (int64_t req : {new_str("GET / HTTP/1.1\r\nX-Note: Sec-WebSocket-Key: abc\r\n\r\n"),
                      new_str("GET / HTTP/1.1\r\n\r\n"), int64_t{5}})
    EXPECT_EQ(run1(Op::WS_UPGRADE, {server(), req}), -1);
  EXPECT_EQ(sent(), "") << "a refused request gets no answer";
}

TEST_F(WebSocket, ReadsFramesWhole) {
  const std::string big(40000, 'b');
  struct Case {
    const char* what;
    std::string wire;
    std::string want;  // "<close>": the integer 0
  } cases[] = {
      {"masked text", bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}), "Hello"},
      {"unmasked text", frame(0x1, "Hello"), "Hello"},
      {"binary", frame(0x2, std::string("\x00\x01\xff", 3)), std::string("\x00\x01\xff", 3)},
      {"ping with payload", frame(0x9, "are you there"), "are you there"},
      {"close with a code", frame(0x8, bytes({0x03, 0xe8})), "<close>"},
      {"empty close", frame(0x8, ""), "<close>"},
      {"two-byte length", frame(0x1, std::string(300, 'm'), "k3y!"), std::string(300, 'm')},
      {"over the limit", frame(0x1, big, "abcd"), big.substr(0, 32768)},
      {"eight-byte length", frame(0x2, std::string(70000, 'z')), std::string(32768, 'z')},
  };
  for (const Case& c : cases) {
    // The frame's tail beyond the limit is dropped: the next frame reads right.
    std::thread writer([&] { write_all(peer(), c.wire + frame(0x1, "next")); });
    int64_t got = run1(Op::WS_READ, {server()});
    if (c.want == "<close>")
      EXPECT_EQ(got, 0) << c.what;
    else
      EXPECT_TRUE(str_of(got) == c.want) << c.what << ": " << str_len(got) << " bytes";
    EXPECT_EQ(str_of(run1(Op::WS_READ, {server()})), "next") << c.what;
    writer.join();
  }
}

// On a non-blocking socket nothing waiting is a failure at once, but a frame that arrives in
// pieces is read whole.
TEST_F(WebSocket, NonBlockingReadsWaitOnlyInsideAFrame) {
  fcntl(server(), F_SETFL, fcntl(server(), F_GETFL) | O_NONBLOCK);
  EXPECT_EQ(run1(Op::WS_READ, {server()}), -1);
  const std::string wire = frame(0x1, "in two pieces", "mask");
  std::thread writer([&] {
    write_all(peer(), wire.substr(0, 5));
    usleep(100000);
    write_all(peer(), wire.substr(5));
  });
  usleep(20000);
  EXPECT_EQ(str_of(run1(Op::WS_READ, {server()})), "in two pieces");
  writer.join();
}

// A peer that sends a frame a byte at a time, each well inside the receive time-out, gets
// one time-out for the whole frame; the connection is then shut down, its descriptor left
// for the program to close.
TEST_F(WebSocket, AFrameHasOneReceiveTimeoutInAll) {
  setenv("ZORVIK_TCP_RCVTIMEO_MS", "300", 1);
  std::atomic<bool> cut{false};
  std::thread dripper([&] {
    write_all(peer(), bytes({0x81, 126, 0x03, 0xE8}));  // 1,000 bytes announced
    for (int i = 0; i < 40 && !cut; ++i) {
      usleep(50000);
      if (send(peer(), "a", 1, MSG_NOSIGNAL) != 1) break;
    }
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(run1(Op::WS_READ, {server()}), -1);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  cut = true;
  dripper.join();
  unsetenv("ZORVIK_TCP_RCVTIMEO_MS");
  EXPECT_LT(waited, 1.5) << "one time-out of 0.3 s, not one per byte";
  EXPECT_EQ(run1(Op::WS_STATUS, {server()}), -1);
  EXPECT_NE(fcntl(server(), F_GETFD), -1) << "the descriptor is still the program's";
  char b;
  EXPECT_EQ(recv(peer(), &b, 1, 0), 0) << "the peer sees the end of the connection";
}

TEST_F(WebSocket, BrokenFramesFail) {
  struct Case {
    const char* what;
    std::string wire;
  } cases[] = {
      {"nothing", ""},
      {"one byte", bytes({0x81})},
      {"cut extended length", bytes({0x81, 126, 0x01})},
      {"cut masking key", bytes({0x81, 0x85, 1, 2})},
      {"cut payload", bytes({0x81, 0x05, 'H', 'e'})},
      {"beyond what is ever drained", bytes({0x82, 127, 0, 0, 1, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    set_recv_timeout(pair[0]);
    write_all(pair[1], c.wire);
    close(pair[1]);
    EXPECT_EQ(run1(Op::WS_READ, {pair[0]}), -1) << c.what;
    close(pair[0]);
  }
}

TEST_F(WebSocket, DataFrameHeaders) {
  struct Case {
    size_t len;
    std::string head;
  } cases[] = {
      {0, bytes({0x81, 0})},
      {125, bytes({0x81, 125})},
      {126, bytes({0x81, 126, 0, 126})},
      {65535, bytes({0x81, 126, 0xff, 0xff})},
      {65536, bytes({0x81, 127, 0, 0, 0, 0, 0, 1, 0, 0})},
      {70000, bytes({0x81, 127, 0, 0, 0, 0, 0, 1, 0x11, 0x70})},
  };
  for (const Case& c : cases) {
    std::string payload(c.len, 'p');
    Collector got(peer(), c.head.size() + c.len);
    EXPECT_EQ(run1(Op::WS_WRITE, {server(), new_str(payload)}), static_cast<int64_t>(c.head.size() + c.len))
        << c.len;
    EXPECT_TRUE(got.take() == c.head + payload) << c.len;
  }
  EXPECT_EQ(run1(Op::WS_BINARY, {server(), new_str("b")}), 3);
  EXPECT_EQ(sent(), bytes({0x82, 1, 'b'}));
  EXPECT_EQ(run1(Op::WS_WRITE, {server(), 99}), -1) << "no string";
}

TEST_F(WebSocket, ControlFrames) {
  EXPECT_EQ(run1(Op::WS_CLOSE, {server(), 1000}), 1);
  EXPECT_EQ(run1(Op::WS_CLOSE, {server(), 0x10203}), 1) << "the code's low 16 bits";
  EXPECT_EQ(run1(Op::WS_PING, {server()}), 1);
  EXPECT_EQ(run1(Op::WS_PONG, {server()}), 1);
  EXPECT_EQ(sent(), bytes({0x88, 0x02, 0x03, 0xe8, 0x88, 0x02, 0x02, 0x03, 0x89, 0x00, 0x8a, 0x00}));
  close_peer();
  for (Op op : {Op::WS_PING, Op::WS_PONG}) EXPECT_EQ(run1(op, {server()}), -1) << "the peer is gone";
  EXPECT_EQ(run1(Op::WS_CLOSE, {server(), 1000}), -1);
  EXPECT_EQ(run1(Op::WS_WRITE, {server(), new_str("late")}), -1);
}

TEST_F(WebSocket, StatusOfATcpConnection) {
  auto [c, a] = table_pair();
  EXPECT_EQ(run1(Op::WS_STATUS, {a}), 1) << "healthy and idle";
  write_all(fd_of(c), "x");
  EXPECT_EQ(run1(Op::WS_STATUS, {a}), 1) << "healthy with data waiting";
  int fd = fd_of(a);
  EXPECT_EQ(run1(Op::WS_STATUS, {fd}), 1) << "the raw descriptor works too";
  run_on(Op::SOCK_CLOSE, {c});
  usleep(50000);
  EXPECT_EQ(run1(Op::WS_STATUS, {a}), -1) << "the peer closed";
  run_on(Op::SOCK_CLOSE, {a});
  EXPECT_EQ(run1(Op::WS_STATUS, {fd}), -1) << "a descriptor that is not open";
  EXPECT_EQ(run1(Op::WS_STATUS, {-1}), -1);
}

}  // namespace
