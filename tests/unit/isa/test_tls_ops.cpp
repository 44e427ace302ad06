/*
 * Checks the scanner that splits an HTTP response into status and body, then the TLS opcodes
 * against a local test server. The scanner tests need no network: they feed chunks to one scan
 * state and collect what it calls body. The opcode tests share one directory, made once for the
 * suite, holding the certificates and a ten-byte file to fetch. A test starts a server, connects
 * to it as localhost, and passes the resulting slot number to the write, read, save and close
 * opcodes. Failure is read from the stack as a negative result.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "isa/http_body.h"
#include "tests/unit/isa/op_fixture.h"
#include "tests/unit/tls_server.h"

namespace {

using namespace op_fixture;
using tls_test::Server;

// The scan state carries the status and the progress through the blank line from one chunk to the
// next, so one HttpScan must see the chunks in order. The call returns the offset in the current
// chunk where body begins: for "\r\n\r" followed by "\n01234" the second call gives 1. While the
// headers go on, the offset is the chunk's size.
TEST(HttpScan, FindsStatusAndBodyAcrossChunks) {
  struct Case {
    std::vector<std::string> chunks;
    int status;
    std::string body;
  } cases[] = {
      {{"HTTP/1.1 200 OK\r\nA: b\r\n\r\n0123456789"}, 200, "0123456789"},
      {{"HTTP/1.1 200 OK\r\nA: b\r\n\r", "\n01234", "56789"}, 200, "0123456789"},
      // The headers end with the first chunk: all of the next one is body.
      {{"HTTP/1.1 200 OK\r\n\r\n", "0123456789"}, 200, "0123456789"},
      {{"HTTP/1.1 200 OK\r\n\r\n", "\r\n\r\nab"}, 200, "\r\n\r\nab"},
      {{"HTT", "P/1.0 404 Not Found\r\n\r\nmissing"}, 404, "missing"},
      // LF LF or a lone CR LF CR does not end the headers.
      {{"HTTP/1.1 201 Created\n\nX\r\n\rY\r\n\r\nZ"}, 201, "Z"},
      {{"\r\n\r\nxyz"}, 0, "xyz"},
      {{"HTTP/1.1 200 OK\r\nno end"}, 200, ""},
  };
  for (const Case& c : cases) {
    HttpScan scan{};
    std::string body;
    for (const std::string& ch : c.chunks) {
      int64_t at = http_scan_chunk(scan, ch.data(), static_cast<int64_t>(ch.size()));
      // Appends from offset at to the end of the chunk. An offset equal to the size adds nothing;
      // a larger one would make append throw.
      body.append(ch, static_cast<size_t>(at));
    }
    EXPECT_EQ(scan.status, c.status) << c.chunks[0];
    EXPECT_EQ(body, c.body) << c.chunks[0];
  }
}

class TlsOps : public ::testing::Test {
 protected:
  // The trust setting comes last because it points at the directory the certificates were written
  // to. An empty dir_ skips making certificates and leaves ok_ false, which SetUp turns into a
  // failure of the test about to run.
  static void SetUpTestSuite() {
    dir_ = tls_test::make_test_dir();
    ok_ = !dir_.empty() && tls_test::make_certificates(dir_);
    std::ofstream(dir_ + "/ten.txt") << "0123456789";
    tls_test::set_trust(dir_);
  }
  static void TearDownTestSuite() { tls_test::remove_dir(dir_); }
  void SetUp() override {
    ASSERT_TRUE(ok_) << "openssl could not make the test certificates";
    reset_machine();
  }

  // The result is the top of the stack: a slot number of 0 or more, or a negative value on
  // failure, so callers check it before using it.
  static int64_t connect_to(const Server& server) {
    return run_on(Op::TLS_CONNECT, {new_str("localhost"), server.port()}).back();
  }
  // A file that cannot be opened reads as the empty string, so a comparison with "" holds both for
  // an empty file and for one that was never created.
  static std::string file_text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  static std::string dir_;
  static bool ok_;
};
std::string TlsOps::dir_;
bool TlsOps::ok_;

// A cap of 0 means no cap, so the whole ten-byte body is saved; a cap of 4 keeps "0123" and
// reports 4. Writes to /dev/full fail for lack of space, and the last path cannot be opened; both
// give -1.
TEST_F(TlsOps, BodyIsSavedUpToTheCapAndAShortWriteFails) {
  struct Case {
    std::string path;
    int64_t max;
    int64_t result;
    std::string saved;
  } cases[] = {
      {dir_ + "/body_all", 0, 10, "0123456789"},
      {dir_ + "/body_cap", 4, 4, "0123"},
      {"/dev/full", 0, -1, ""},
      {dir_ + "/no_such_dir/body", 0, -1, ""},
  };
  for (const Case& c : cases) {
    // A new server and connection per case, because the save closes the connection it was given.
    Server server(dir_, tls_test::CERT_GOOD, true);
    ASSERT_TRUE(server.ready());
    int64_t h = connect_to(server);
    ASSERT_GE(h, 0);
    std::string request = "GET /ten.txt HTTP/1.0\r\n\r\n";
    EXPECT_EQ(run_on(Op::TLS_WRITE, {h, new_str(request)}), std::vector<int64_t>{int64_t(request.size())});
    EXPECT_EQ(run_on(Op::TLS_BODY_SAVE, {h, new_str(c.path), c.max}), std::vector<int64_t>{c.result})
        << c.path;
    // Reading /dev/full yields zero bytes without end, so file_text would never return.
    if (c.path != "/dev/full") {
      EXPECT_EQ(file_text(c.path), c.saved) << c.path;
    }
    // The saver closed the connection in every case.
    EXPECT_EQ(run_on(Op::TLS_READ, {h, 0}), std::vector<int64_t>{-1}) << c.path;
  }
}

// Responses the server sends as told: a refused status saves nothing and is reported, also
// without a body; a close before any byte is 0.
TEST_F(TlsOps, BodySaverReportsTheStatusOfARefusal) {
  struct Case {
    const char* response;
    int64_t result;
  } cases[] = {
      {"HTTP/1.1 404 Not Found\r\nServer: t\r\n\r\nno such page", -404},
      {"HTTP/1.1 302 Found\r\n\r\n", -302},
      {"", 0},
  };
  for (const Case& c : cases) {
    Server server(dir_, tls_test::CERT_GOOD, false);
    ASSERT_TRUE(server.ready());
    int64_t h = connect_to(server);
    ASSERT_GE(h, 0);
    // The response is queued before the save runs, since run_on holds this thread until the opcode
    // is done.
    server.say(c.response);
    server.close_input();
    std::string path = dir_ + "/refused";
    EXPECT_EQ(run_on(Op::TLS_BODY_SAVE, {h, new_str(path), 0}), std::vector<int64_t>{c.result}) << c.response;
    EXPECT_EQ(file_text(path), "") << c.response;
  }
}

// The steps depend on their order: the refused save must leave the slot usable for the write, the
// reads drain the response, and only then is the slot closed and shown to refuse a write.
TEST_F(TlsOps, ReadWriteAndCloseThroughTheOpcodes) {
  Server server(dir_, tls_test::CERT_GOOD, true);
  ASSERT_TRUE(server.ready());
  int64_t h = connect_to(server);
  ASSERT_GE(h, 0);
  // A path that is no string leaves the connection open.
  EXPECT_EQ(run_on(Op::TLS_BODY_SAVE, {h, 5, 0}), std::vector<int64_t>{-1});
  // Only the text before the zero byte goes out.
  std::string request("GET /ten.txt HTTP/1.0\r\n\r\n\0junk", 30);
  // The string is built with an explicit length of 30 to keep the zero byte and "junk" in it; the
  // request before the zero byte is 25 bytes long.
  EXPECT_EQ(run_on(Op::TLS_WRITE, {h, new_str(request)}), std::vector<int64_t>{25});
  std::string got;
  // The bound of 20 rounds stops a response that never ends. If no empty piece came by then, the
  // check of top_str after the loop fails.
  for (int i = 0; i < 20; ++i) {
    run_on(Op::TLS_READ, {h, 5});
    std::string piece = top_str();
    ASSERT_LE(piece.size(), 5u);
    if (piece.empty()) break;
    got += piece;
  }
  EXPECT_EQ(got.rfind("HTTP/1.0 200 ok", 0), 0u) << got;
  // The last 14 bytes are the 4 that end the headers and the 10 of the file.
  EXPECT_EQ(got.substr(got.size() - 14), "\r\n\r\n0123456789");
  EXPECT_EQ(top_str(), "") << "the end of the response reads as the empty string";
  EXPECT_EQ(run_on(Op::TLS_CLOSE, {h}), std::vector<int64_t>{1});
  EXPECT_EQ(run_on(Op::TLS_WRITE, {h, new_str("x")}), std::vector<int64_t>{-1});
}

// In the operands -2 stands for a fresh string, so {99, -2} fails for its slot and not for its
// text; -1 could not serve, as it is itself tested as a slot. Closing slot 99, which was never
// opened, still answers 1.
TEST_F(TlsOps, OperandsThatAreNoStringsOrSlotsFail) {
  struct Case {
    Op op;
    std::vector<int64_t> operands;
    int64_t result;
  } cases[] = {
      {Op::TLS_CONNECT, {7, 443}, -1}, {Op::TLS_WRITE, {0, 7}, -1}, {Op::TLS_WRITE, {99, -2}, -1},
      {Op::TLS_READ, {99, 0}, -1},     {Op::TLS_READ, {-1, 0}, -1}, {Op::TLS_CLOSE, {99}, 1},
  };
  for (const Case& c : cases) {
    sp = 0;
    for (int64_t v : c.operands) push_int(v == -2 ? new_str("x") : v);
    exec_opcode(c.op);
    EXPECT_EQ(stack_ints(), std::vector<int64_t>{c.result}) << c.op;
  }
}

}  // namespace
