// The embedding interface's exit path and reset, seen from the machine's state.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/strpool.h"
#include "include/zorvik.h"
#include "isa/calls.h"
#include "platform/tls_client.h"
#include "tests/unit/engine/vm_fixture.h"
#include "tests/unit/tls_server.h"

namespace {

// The cells as .toau text: a letter per trit, trit 0 first, and a separator after each cube.
std::string toau_text(const std::vector<Cube>& cells) {
  std::string s;
  for (const Cube& c : cells) {
    for (int k = 0; k < CUBE_TRITS; ++k) s += c.t[k] > 0 ? 'T' : c.t[k] < 0 ? 'A' : 'O';
    s += "U\n";
  }
  return s;
}

int run_cells(const std::vector<Cube>& cells) {
  const std::string text = toau_text(cells);
  return zorvik_embed_run_mem(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::vector<Cube> exit_with(int64_t status) {
  return {data(status), data(op_num(Op::PROC_EXIT)), op(Op::MACRO)};
}

struct Abandoned {
  const char* what;
  std::vector<Cube> program;
  int result;
};

// Each program ends the process while a function, a frame or a nested call is open.
std::vector<Abandoned> abandoned_runs() {
  std::vector<Cube> in_function = {data(3), op(Op::CALL), op(Op::HALT), data(2), op(Op::FRAME_ENTER)};
  for (const Cube& c : exit_with(5)) in_function.push_back(c);
  // COMPREHENSION over one cell, its predicate a function that exits.
  std::vector<Cube> in_callback = {data(1), data(20000), op(Op::STORE),         data(20000), data(1),
                                   data(9), data(9),     op(Op::COMPREHENSION), op(Op::HALT)};
  for (const Cube& c : exit_with(6)) in_callback.push_back(c);
  return {{"inside a function", in_function, -105}, {"inside a nested callback", in_callback, -106}};
}

TEST(Embed, ResetClearsWhatAnAbandonedRunLeaves) {
  for (const Abandoned& a : abandoned_runs()) {
    SCOPED_TRACE(a.what);
    zorvik_embed_reset();
    EXPECT_EQ(run_cells(a.program), a.result);
    EXPECT_EQ(g_zorvik_embed_active, 0);
    EXPECT_GT(callstack_depth + fsp + nested_depth, 0);
    zorvik_embed_reset();
    EXPECT_EQ(callstack_depth, 0);
    EXPECT_EQ(fsp, 0);
    EXPECT_EQ(nested_depth, 0);
    EXPECT_FALSE(nesting_refused);
    EXPECT_EQ(sp, 0);
    EXPECT_EQ(rsp, 0);
  }
}

// Each run divides by zero 150 times: the first 100 reports print, the end of the run counts
// the rest, and a run after a reset prints its first 100 again.
TEST(Embed, ResetLetsRepeatedReportsPrintAgain) {
  std::vector<Cube> program;
  for (int i = 0; i < 150; ++i) program.insert(program.end(), {data(1), data(0), op(Op::DIV), op(Op::POP)});
  program.push_back(op(Op::HALT));
  auto boxes_and_tail = [&] {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_cells(program), 0);
    std::string err = testing::internal::GetCapturedStderr();
    int boxes = 0;
    for (size_t at = 0; (at = err.find("원인: 0으로 나누기", at)) != std::string::npos; ++at) ++boxes;
    return std::make_pair(boxes, err.substr(err.rfind('[')));
  };
  zorvik_embed_reset();
  const std::string tail = "[3진VM/Orbamach] 0으로 나누기: 생략된 보고 ";
  EXPECT_EQ(boxes_and_tail(), std::make_pair(100, tail + "50회 (reports suppressed)\n"));
  EXPECT_EQ(boxes_and_tail(), std::make_pair(0, tail + "150회 (reports suppressed)\n"));
  zorvik_embed_reset();
  EXPECT_EQ(boxes_and_tail(), std::make_pair(100, tail + "50회 (reports suppressed)\n"));
  zorvik_embed_reset();
}

// A run that leaves a TLS connection open gives its slot back at the reset: with 16 slots,
// the 17th run would otherwise find none.
TEST(Embed, ResetClosesTheTlsConnectionsOfARun) {
  const std::string dir = tls_test::make_test_dir();
  ASSERT_TRUE(!dir.empty() && tls_test::make_certificates(dir)) << "openssl could not make the certificates";
  tls_test::set_trust(dir);
  {
    tls_test::Server server(dir, tls_test::CERT_GOOD, false);
    ASSERT_TRUE(server.ready());
    for (int run = 0; run < 2 * TLS_SLOTS + 8; ++run) {
      zorvik_embed_reset();
      const int64_t host = str_new_cstr("127.0.0.1");
      ASSERT_EQ(run_cells({data(host), data(server.port()), data(op_num(Op::TLS_CONNECT)), op(Op::MACRO),
                           op(Op::HALT)}),
                0);
      ASSERT_GE(sp, 1);
      EXPECT_EQ(cube_to_int(stack[sp - 1]), 0) << "run " << run;
      EXPECT_EQ(tls_open_count(), 1);
    }
    zorvik_embed_reset();
    EXPECT_EQ(tls_open_count(), 0);
  }
  tls_test::remove_dir(dir);
}

}  // namespace
