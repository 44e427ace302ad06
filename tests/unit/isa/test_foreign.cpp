// Evaluation through the installed interpreters, and native calls into a library the test
// builds.
#include <string>

#include "host_fixture.h"

namespace {

using namespace host_fixture;

// gtest builds a new fixture object for each test, so the machine is reset and the scratch
// directory is made anew every time.
class ForeignOps : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
  ScratchDir dir_;
};

// The exit status of the shell's own lookup decides, and both output streams are discarded to keep
// the test log quiet.
bool installed(const char* program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

// The result is read as text, so RefusedCode calls one() directly where it needs the bare -1.
std::string eval(Op op, const std::string& code) { return str_of(one(op, {S(code)})); }

TEST_F(ForeignOps, PythonOutputComesBack) {
  if (!installed("python3")) GTEST_SKIP() << "python3 is not installed";
  // 3000 bytes of output come back as the first 1023. A nonzero exit without output gives an empty
  // string, not -1, and text on stderr is dropped.
  struct Case {
    std::string code, want;
  } cases[] = {
      {"print('ab')", "ab\n"},
      {"print(\"it's\")", "it's\n"},  // a quote reaches python unchanged
      {"import sys; sys.stdout.write('x' * 3000)", std::string(1023, 'x')},
      {"raise SystemExit(3)", ""},
      {"import sys; sys.stderr.write('err')", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(Op::PY_EVAL, c.code), c.want) << c.code;
}

TEST_F(ForeignOps, JavaScriptOutputComesBack) {
  if (!installed("node")) GTEST_SKIP() << "node is not installed";
  EXPECT_EQ(eval(Op::JS_EVAL, "console.log('a\\'b' + 1)"), "a'b1\n");
  EXPECT_EQ(eval(Op::JS_EVAL, "process.stdout.write('y'.repeat(2000))"), std::string(1023, 'y'));
  EXPECT_EQ(eval(Op::JS_EVAL, "-1"), "");  // code, not an option of node
}

TEST_F(ForeignOps, RubyOutputComesBack) {
  if (!installed("ruby")) GTEST_SKIP() << "ruby is not installed";
  EXPECT_EQ(eval(Op::RUBY_EVAL, "puts 'r'"), "r\n");
}

TEST_F(ForeignOps, RefusedCode) {
  // These refusals are expected whether or not an interpreter is installed, so no lookup comes
  // first. 42 is no string, and 1100 quotes at four bytes each make 4400 bytes, past the limit.
  for (Op op : {Op::JS_EVAL, Op::PY_EVAL, Op::RUBY_EVAL}) {
    EXPECT_EQ(one(op, {42}), -1) << opcode_info(op).en;
    // 4096 bytes of command line at most: a quote takes four.
    EXPECT_EQ(one(op, {S(std::string(1100, '\''))}), -1) << opcode_info(op).en;
  }
  // A plain return instead of a skip, because the refusals above have already been checked.
  if (!installed("python3")) return;
  // "python3 -c '...' 2>/dev/null" had to stay below 4096 bytes.
  std::string body = "print(1)#";
  // The fixed part is 25 bytes long, so the longest code is 4095 - 25 = 4070 bytes. The # in body
  // turns the padding into a Python comment, and one more x tips the command over the limit.
  size_t longest = 4095 - strlen("python3 -c '' 2>/dev/null");
  EXPECT_EQ(eval(Op::PY_EVAL, body + std::string(longest - body.size(), 'x')), "1\n");
  EXPECT_EQ(one(Op::PY_EVAL, {S(body + std::string(longest + 1 - body.size(), 'x'))}), -1);
}

TEST_F(ForeignOps, NativeCalls) {
  write_bytes(dir_ / "lib.c", "long long twice(long long x) { return 2 * x; }\n");
  std::string lib = dir_ / "libtwice.so";
  // The single quotes keep each path one word for the shell.
  std::string cc = "cc -shared -fPIC -o '" + lib + "' '" + (dir_ / "lib.c") + "' 2>/dev/null";
  if (system(cc.c_str()) != 0) GTEST_SKIP() << "no C compiler to build the test library";
  struct Case {
    const char* what;
    int64_t lib, sym, arg, want;
  } cases[] = {
      {"call", S(lib), S("twice"), 21, 42},
      {"negative", S(lib), S("twice"), -5, -10},
      {"missing symbol", S(lib), S("thrice"), 1, -1},
      {"missing library", S(dir_ / "none.so"), S("twice"), 1, -1},
      {"lib no string", 7, S("twice"), 1, -1},
      {"sym no string", S(lib), 8, 1, -1},
  };
  // All three opcodes must give the same answers, -1 standing for a library or symbol that cannot
  // be found or is no string.
  for (Op op : {Op::C_CALL, Op::RUST_CALL, Op::SWIFT_CALL})
    for (const Case& c : cases) EXPECT_EQ(one(op, {c.lib, c.sym, c.arg}), c.want) << c.what;
}

TEST_F(ForeignOps, OtherRuntimesHandBackTheirArgument) {
  for (Op op : {Op::WASM_CALL, Op::GO_CALL, Op::JAVA_CALL}) {
    sp = 0;
    // Both values under the argument must be consumed. The argument is pushed as a cube because
    // the final memcmp covers its type byte, which a comparison of integers would miss.
    push_all({1, 2});
    Cube c = int_to_cube(3);
    c.t[HDR_TYPE] = VT_CHAR;
    push(c);
    exec_opcode(op);
    ASSERT_EQ(sp, 1);
    EXPECT_EQ(memcmp(stack[0].t, c.t, sizeof c.t), 0) << opcode_info(op).en;
  }
}

}  // namespace
