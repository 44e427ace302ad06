/*
 * Drives the JIT self-test with working and broken compilers and checks the return value,
 * jit_enabled and the line on stderr. The compilers are shell scripts in /tmp that log their
 * arguments before running a chosen body, so a test decides what library gets built and can later
 * read how the compiler was called. The last test goes through zj_init and expects
 * jit_selftest_done to be still 0, even when the direct zj_selftest calls ran earlier in the same
 * process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/jit_selftest.h"

namespace {

const char* PASS_LINE =
    "[ZorvikJIT] self-test PASS (baldiv 부호안전 + 트랜스파일 differential bit-identical) → JIT "
    "armed(opt-in)\n";
const char* FAIL_LINE = "[ZorvikJIT] self-test FAIL (sign=1 diff=0) → JIT DISABLED(안전)\n";

TEST(JitSelftest, ExpectedSum) { EXPECT_EQ(zj_expected_sum(), 47618333335714LL); }

bool have_cc() { return access("/usr/bin/cc", X_OK) == 0; }

// A stand-in compiler: records its arguments and the mode of the source's directory,
// then runs body.
std::string fake_cc(const std::string& name, const std::string& body) {
  std::string path = "/tmp/" + name + "_" + std::to_string(getpid());
  // The temporary stream closes the script at the end of this statement, before anything executes
  // it. The arguments arrive as -O2 -shared -fPIC -o lib src, so $5 is the library and $6 the
  // source; the mode is logged before body, which may exec and not come back.
  std::ofstream(path) << "#!/bin/sh\n"
                      << "echo \"$@\" > " << path << ".args\n"
                      << "stat -c %a \"$(dirname \"$6\")\" >> " << path << ".args\n"
                      << body << "\n";
  chmod(path.c_str(), 0700);
  return path;
}

std::string run_selftest(const char* cc, bool* pass) {
  testing::internal::CaptureStderr();
  *pass = zj_selftest(cc);
  return testing::internal::GetCapturedStderr();
}

TEST(JitSelftest, Outcomes) {
  if (!have_cc()) GTEST_SKIP() << "no C compiler";
  std::string ok = fake_cc("zj_ok", "exec /usr/bin/cc \"$@\"");
  std::string fails = fake_cc("zj_fails", "exit 1");
  std::string wrong = fake_cc(
      "zj_wrong", "echo 'long k(void){return 1;}' | exec /usr/bin/cc -O2 -shared -fPIC -o \"$5\" -x c -");
  std::string no_symbol = fake_cc(
      "zj_nosym", "echo 'long j(void){return 1;}' | exec /usr/bin/cc -O2 -shared -fPIC -o \"$5\" -x c -");
  struct {
    std::string cc;
    bool pass;
  } cases[] = {
      {ok, true}, {fails, false}, {wrong, false}, {no_symbol, false}, {"/nonexistent/cc", false},
  };
  // The passing case runs first, so the failures after it also show that jit_enabled goes back
  // from 1 to 0.
  for (const auto& c : cases) {
    bool pass;
    std::string err = run_selftest(c.cc.c_str(), &pass);
    EXPECT_EQ(pass, c.pass) << c.cc;
    EXPECT_EQ(jit_enabled, c.pass ? 1 : 0) << c.cc;
    EXPECT_EQ(err, c.pass ? PASS_LINE : FAIL_LINE) << c.cc;
  }
  for (const std::string& p : {ok, fails, wrong, no_symbol}) {
    unlink(p.c_str());
    unlink((p + ".args").c_str());
  }
}

TEST(JitSelftest, FilesLiveInAPrivateDirectoryAndGo) {
  if (!have_cc()) GTEST_SKIP() << "no C compiler";
  std::string cc = fake_cc("zj_rec", "exec /usr/bin/cc \"$@\"");
  bool pass;
  run_selftest(cc.c_str(), &pass);
  EXPECT_TRUE(pass);
  std::ifstream args(cc + ".args");
  std::string o2, shared, fpic, o, lib, src, mode;
  // Extraction splits on whitespace, so the seven words span both logged lines: six arguments,
  // then the directory's mode.
  args >> o2 >> shared >> fpic >> o >> lib >> src >> mode;
  EXPECT_EQ(o2 + " " + shared + " " + fpic + " " + o, "-O2 -shared -fPIC -o");
  std::string pid = std::to_string(getpid());
  EXPECT_NE(src.find("/zjit_" + pid + "_"), std::string::npos) << src;
  EXPECT_EQ(src.substr(src.size() - 2), ".c");
  EXPECT_EQ(lib.substr(lib.size() - 3), ".so");
  EXPECT_EQ(mode, "700");
  struct stat st;
  EXPECT_NE(stat(src.c_str(), &st), 0);
  EXPECT_NE(stat(lib.c_str(), &st), 0);
  EXPECT_NE(stat(src.substr(0, src.rfind('/')).c_str(), &st), 0);
  unlink(cc.c_str());
  unlink((cc + ".args").c_str());
}

TEST(JitSelftest, InitRunsOnlyWhenAskedAndOnce) {
  unsetenv("ZORVIK_JIT");
  testing::internal::CaptureStderr();
  zj_init();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(jit_selftest_done, 0);
  setenv("ZORVIK_JIT", "", 1);  // any value, even an empty one
  testing::internal::CaptureStderr();
  // The second call must add nothing: err is compared with a single line.
  zj_init();
  zj_init();
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("ZORVIK_JIT");
  EXPECT_EQ(jit_selftest_done, 1);
  EXPECT_EQ(err, have_cc() ? PASS_LINE : FAIL_LINE);
}

}  // namespace
