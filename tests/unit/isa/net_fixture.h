#pragma once
// Shared by the network opcode tests: loopback only, every test bounded by an alarm and every
// socket with a receive time-out, so a fault fails the test instead of hanging it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "isa/sockets.h"
#include "op_fixture.h"

namespace net_fixture {

using namespace op_fixture;

constexpr unsigned TEST_ALARM_S = 30;
constexpr int RECV_TIMEOUT_MS = 5000;

inline void set_recv_timeout(int fd, int ms = RECV_TIMEOUT_MS) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

inline int fd_of(int64_t handle) { return sock_resolve_strict(handle); }

inline int port_of(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

inline std::string bound_address(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
  return text;
}

// A plain client socket connected to 127.0.0.1:port, or -1.
inline int raw_connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  set_recv_timeout(fd);
  return fd;
}

// Exactly n bytes from fd (fewer when the peer stops or the time-out passes).
inline std::string read_n(int fd, size_t n) {
  std::string out(n, '\0');
  size_t done = 0;
  while (done < n) {
    ssize_t got = recv(fd, &out[done], n - done, 0);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  out.resize(done);
  return out;
}

inline void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

// Reads n bytes from fd on a thread of its own, for opcodes that write more than a socket
// buffer holds before they return.
class Collector {
 public:
  Collector(int fd, size_t n) : thread_([this, fd, n] { bytes_ = read_n(fd, n); }) {}
  std::string take() {
    thread_.join();
    return bytes_;
  }

 private:
  std::string bytes_;
  std::thread thread_;
};

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_machine();
    sock_close_all();
    alarm(TEST_ALARM_S);
  }
  void TearDown() override {
    alarm(0);
    sock_close_all();
  }

  int64_t pop_result() { return sp ? cube_to_int(stack[--sp]) : INT64_MIN; }
  int64_t run1(Op op, std::initializer_list<int64_t> operands) {
    std::vector<int64_t> out = run_on(op, operands);
    return out.size() == 1 ? out[0] : INT64_MIN;
  }

  // A TCP listener of the table on 127.0.0.1 at a port of the system's choice.
  int64_t table_listener(int* port) {
    int64_t h = run1(Op::SOCK_NEW, {AF_INET, SOCK_STREAM});
    EXPECT_EQ(run1(Op::SOCK_BIND, {h, new_str("127.0.0.1"), 0}), 1);
    EXPECT_EQ(run1(Op::SOCK_LISTEN, {h, 4}), 1);
    *port = port_of(fd_of(h));
    return h;
  }

  // A connected pair of table sockets: the client's handle and the accepted one.
  std::pair<int64_t, int64_t> table_pair() {
    int port = 0;
    int64_t l = table_listener(&port);
    int64_t c = run1(Op::SOCK_NEW, {AF_INET, SOCK_STREAM});
    EXPECT_EQ(run1(Op::SOCK_CONNECT, {c, new_str("127.0.0.1"), port}), 1);
    int64_t a = run1(Op::SOCK_ACCEPT, {l});
    set_recv_timeout(fd_of(c));
    set_recv_timeout(fd_of(a));
    run_on(Op::SOCK_CLOSE, {l});
    return {c, a};
  }
};

}  // namespace net_fixture
