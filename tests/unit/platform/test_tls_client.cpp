/*
 * Runs the TLS client against real local servers. The suite creates one directory of certificates
 * and points the client's trust at it before the first connect; the tests then start their own
 * server where they need one. A successful connect yields a slot that reads, writes and the final
 * close take. Reads return 0 both at the peer's end and at the deadline, so the tests tell these
 * apart by elapsed time.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/tls_client.h"
#include "tests/unit/tls_server.h"

namespace {

using tls_test::Server;

int open_fds() {
  int n = 0;
  // The count includes "." and ".." and the descriptor opendir itself holds, so it only means
  // something compared with another count from here.
  DIR* d = opendir("/proc/self/fd");
  while (d && readdir(d)) ++n;
  if (d) closedir(d);
  return n;
}

class TlsClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = tls_test::make_test_dir();
    // The && keeps the script from running with an empty directory name. The result is stored for
    // SetUp to assert before each test.
    ok_ = !dir_.empty() && tls_test::make_certificates(dir_);
    std::ofstream(dir_ + "/hello.txt") << "hello, tls\n";
    // This also ignores SIGPIPE for the whole process, so writing to a vanished peer gives an
    // error instead of killing the tests.
    tls_test::set_trust(dir_);
  }
  static void TearDownTestSuite() { tls_test::remove_dir(dir_); }
  void SetUp() override { ASSERT_TRUE(ok_) << "openssl could not make the test certificates"; }

  // Everything the server sends until it closes.
  static std::string read_all(int32_t slot) {
    std::string got;
    char buf[4096];
    int32_t n;
    while ((n = zorvik_tls_read(slot, buf, sizeof buf)) > 0) got.append(buf, n);
    // A negative result ends the loop too; this check separates a failure from a normal end.
    EXPECT_EQ(n, 0);
    return got;
  }

  static std::string dir_;
  static bool ok_;
};
std::string TlsClient::dir_;
bool TlsClient::ok_;

TEST_F(TlsClient, TrustedServerIsReachedByNameAddressAndWrappedPort) {
  const char* request = "GET /hello.txt HTTP/1.0\r\n\r\n";
  struct Case {
    const char* host;
    // Added to the real port: 40000 + 65536 = 105536, whose low 16 bits are 40000 again, so the
    // same server must answer.
    int32_t port_offset;
  } cases[] = {{"localhost", 0}, {"127.0.0.1", 0}, {"localhost", 65536}};
  for (const Case& c : cases) {
    Server server(dir_, tls_test::CERT_GOOD, true);
    ASSERT_TRUE(server.ready());
    int32_t slot = zorvik_tls_connect(c.host, server.port() + c.port_offset);
    ASSERT_GE(slot, 0) << c.host;
    int32_t len = static_cast<int32_t>(strlen(request));
    EXPECT_EQ(zorvik_tls_write(slot, request, len), len);
    std::string got = read_all(slot);
    EXPECT_EQ(got.rfind("HTTP/1.0 200 ok\r\n", 0), 0u) << got;
    EXPECT_NE(got.find("\r\n\r\nhello, tls\n"), std::string::npos) << got;
    // The peer has gone: further reads keep reporting the end, without waiting.
    auto t0 = std::chrono::steady_clock::now();
    char b[8];
    EXPECT_EQ(zorvik_tls_read(slot, b, sizeof b), 0);
    EXPECT_LT(tls_test::seconds_since(t0), 1.0);
    zorvik_tls_close(slot);
    EXPECT_EQ(zorvik_tls_read(slot, b, sizeof b), -1) << "a closed slot";
  }
}

TEST_F(TlsClient, CertificatesThatDoNotProveTheHostAreRefused) {
  struct Case {
    const char* cert;
    const char* host;
  } cases[] = {
      {tls_test::CERT_ROGUE, "localhost"},
      {tls_test::CERT_EXPIRED, "localhost"},
      {tls_test::CERT_ELSEWHERE, "localhost"},
      {tls_test::CERT_ELSEWHERE, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    Server server(dir_, c.cert, true);
    ASSERT_TRUE(server.ready());
    // Counted after the server started, because the Server object keeps a pipe end open in this
    // process.
    int before = open_fds();
    EXPECT_EQ(zorvik_tls_connect(c.host, server.port()), -1) << c.cert << " as " << c.host;
    EXPECT_EQ(open_fds(), before) << "a refused connect keeps no socket";
  }
}

TEST_F(TlsClient, ConnectFailsWithoutServerOrHost) {
  // free_port closes its socket before returning, so the port has no listener.
  int port = tls_test::free_port();
  EXPECT_EQ(zorvik_tls_connect("127.0.0.1", port), -1) << "nobody listens";
  EXPECT_EQ(zorvik_tls_connect("", port), -1);
  EXPECT_EQ(zorvik_tls_connect(nullptr, port), -1);
}

// A silent peer costs one read deadline, no more; a peer cut off without its closing alert
// ends the read at once.
TEST_F(TlsClient, ReadsEndAtTheDeadlineOrWhenThePeerIsCut) {
  Server server(dir_, tls_test::CERT_GOOD, false);
  ASSERT_TRUE(server.ready());
  int32_t slot = zorvik_tls_connect("localhost", server.port());
  ASSERT_GE(slot, 0);
  char buf[64];
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(zorvik_tls_read(slot, buf, sizeof buf), 0);
  double waited = tls_test::seconds_since(t0);
  EXPECT_GT(waited, TLS_READ_DEADLINE_MS / 1000.0 - 0.5);
  EXPECT_LT(waited, TLS_READ_DEADLINE_MS / 1000.0 + 2.0);

  // stop waits for the process to exit, so the connection is already cut when the clock restarts.
  server.stop(SIGKILL);
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(zorvik_tls_read(slot, buf, sizeof buf), 0);
  EXPECT_EQ(zorvik_tls_read(slot, buf, sizeof buf), 0);
  EXPECT_LT(tls_test::seconds_since(t0), 2.0);
  zorvik_tls_close(slot);
}

// A peer that stops reading makes a write give up after its deadline with the count sent,
// which is not a failure.
TEST_F(TlsClient, WriteToAStalledPeerReturnsWhatWasSent) {
  Server server(dir_, tls_test::CERT_GOOD, false);
  ASSERT_TRUE(server.ready());
  int32_t slot = zorvik_tls_connect("localhost", server.port());
  ASSERT_GE(slot, 0);
  // Frozen only after connecting, as the handshake needs a running peer.
  server.send(SIGSTOP);
  // 64 << 20 is 67108864 bytes: meant to exceed what socket buffers absorb, yet within int32_t.
  std::string data(64 << 20, 'x');
  auto t0 = std::chrono::steady_clock::now();
  int32_t n = zorvik_tls_write(slot, data.data(), static_cast<int32_t>(data.size()));
  EXPECT_GT(n, 0);
  EXPECT_LT(n, static_cast<int32_t>(data.size()));
  EXPECT_LT(tls_test::seconds_since(t0), 12.0);
  server.send(SIGCONT);
  zorvik_tls_close(slot);
}

TEST_F(TlsClient, BadSlotsAreRefusedAndClosingThemDoesNothing) {
  char buf[4];
  // 0xFFFFFFFFu has the bits of -1, the value a failed connect returns.
  for (uint32_t slot : {16u, 0xFFFFFFFFu, 3u}) {
    EXPECT_EQ(zorvik_tls_read(slot, buf, sizeof buf), -1) << slot;
    EXPECT_EQ(zorvik_tls_write(slot, "x", 1), -1) << slot;
    zorvik_tls_close(slot);
  }
}

}  // namespace
