// The package, build and version-control opcodes against fake npm, cc, git, node and cp that
// record their arguments and working directory; the language compiler for real.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <variant>

#include "core/program.h"
#include "host_fixture.h"
#include "tests/unit/fixed_tmp_lock.h"

namespace {

using namespace host_fixture;

// Each fake appends "name [arg] [arg] ... @cwd" to $FAKE_LOG, prints $FAKE_OUT and exits
// with $FAKE_STATUS.
const char* FAKE_TOOL =
    "{ printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done;"
    " printf ' @%s\\n' \"$(pwd)\"; } >>\"$FAKE_LOG\"\n"
    "[ -n \"$FAKE_OUT\" ] && printf '%s' \"$FAKE_OUT\"\n"
    "exit ${FAKE_STATUS:-0}\n";

// Puts the fakes alone on PATH and works inside a scratch directory, so a command started by an
// opcode shows up as a line in the log. PATH, the working directory and the hub variable belong to
// the whole process, which is why TearDown has to undo them for the tests that follow.
class PackageOps : public testing::Test {
 protected:
  void SetUp() override {
    reset_machine();
    mkdir((dir_ / "bin").c_str(), 0700);
    for (const char* tool : {"npm", "cc", "git", "node", "cp"}) write_script(dir_ / "bin/" + tool, FAKE_TOOL);
    // Copied into a string before PATH is replaced, since the pointer getenv gives need not
    // survive the setenv below.
    old_path_ = getenv("PATH");
    // getcwd allocates this buffer itself, and TearDown frees it after going back.
    old_cwd_ = getcwd(nullptr, 0);
    setenv("PATH", (dir_ / "bin").c_str(), 1);
    // The log path includes the scratch directory because some opcodes run their tool in a
    // subdirectory, where a bare name would start another log.
    setenv("FAKE_LOG", (dir_ / "log").c_str(), 1);
    setenv("ZORVIK_HUB", (dir_ / "hub").c_str(), 1);
    // TearDown leaves these two set, so a test that made the fakes print or fail would otherwise
    // affect the next one.
    unsetenv("FAKE_OUT");
    unsetenv("FAKE_STATUS");
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    // The scratch directory is a member and is destroyed after TearDown, so the process has to
    // step out of it here.
    if (chdir(old_cwd_) != 0) ADD_FAILURE();
    free(old_cwd_);
    unsetenv("ZORVIK_HUB");
  }
  // What the fakes recorded since the last call, with the scratch directory written as D.
  std::string take_log() {
    std::string log = read_bytes(dir_ / "log");
    // Removing the log makes the next call report new commands only. When nothing has run there is
    // no file, and the tests expect an empty string.
    unlink((dir_ / "log").c_str());
    for (size_t at; (at = log.find(dir_.path())) != std::string::npos;)
      log.replace(at, dir_.path().size(), "D");
    return log;
  }
  ScratchDir dir_;
  std::string old_path_;
  char* old_cwd_ = nullptr;
};

using Arg = std::variant<int64_t, std::string>;

// Empties the stack, then pushes numbers as they are and strings as the handles S gives, so that a
// table can mix valid operands with values that are no string.
void push_args(const std::vector<Arg>& args) {
  sp = 0;
  for (const Arg& a : args)
    push_int(std::holds_alternative<int64_t>(a) ? std::get<int64_t>(a) : S(std::get<std::string>(a)));
}

// Expects exactly one result and returns it without popping. An empty stack gives -999, which no
// test here wants, so the comparison in the caller fails too.
int64_t one_of(Op op, const std::vector<Arg>& args) {
  push_args(args);
  exec_opcode(op);
  EXPECT_EQ(sp, 1) << opcode_info(op).en;
  return sp ? cube_to_int(stack[sp - 1]) : -999;
}

const std::string REG = ZORVIK_REGISTRY;

TEST_F(PackageOps, CommandLines) {
  // PKG_PUBLISH and GIT_COMMIT2 run their tool inside these directories, which therefore must
  // exist; the logged @D/pkg and @D/sub show that they did.
  mkdir((dir_ / "pkg").c_str(), 0700);
  mkdir((dir_ / "sub").c_str(), 0700);
  struct Case {
    Op op;
    std::vector<Arg> args;
    std::string log;
  } cases[] = {
      {Op::PKG_INSTALL2,
       {"left-pad"},
       "npm [install] [--ignore-scripts] [--registry] [" + REG + "] [@zorvik/left-pad] @D\n"},
      {Op::PKG_PUBLISH, {"pkg"}, "npm [publish] [--registry] [" + REG + "] @D/pkg\n"},
      {Op::BUILD_CC, {"a.c", "a.out"}, "cc [-O2] [-o] [a.out] [a.c] [-lm] @D\n"},
      {Op::GIT_INIT, {"repo"}, "git [init] [--] [repo] @D\n"},
      {Op::GIT_COMMIT, {"fix it"}, "git [add] [-A] @D\ngit [commit] [-m] [fix it] @D\n"},
      {Op::GIT_COMMIT2, {"msg", "sub"}, "node [--] [D/hub/bin/cli.js] [commit-all] [msg] @D/sub\n"},
      {Op::GIT_COMMIT2, {"msg", int64_t{7}}, "node [--] [D/hub/bin/cli.js] [commit-all] [msg] @D\n"},
      {Op::GIT_PULL, {"upstream"}, "git [pull] [--] [upstream] @D\n"},
      {Op::GIT_PULL, {int64_t{5}}, "git [pull] [--] [origin] @D\n"},
      {Op::BACKUP, {"a", "b"}, "cp [--] [a] [b] @D\n"},
      {Op::RESTORE, {"b", "a"}, "cp [--] [b] [a] @D\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(one_of(c.op, c.args), 1) << c.log;
    EXPECT_EQ(take_log(), c.log);
  }
  // The same commands again, with every fake exiting with 3: each opcode must turn that into -1.
  // The log is emptied but not compared, as GIT_COMMIT runs two commands and this pass makes no
  // claim about the second.
  setenv("FAKE_STATUS", "3", 1);
  for (const Case& c : cases) {
    EXPECT_EQ(one_of(c.op, c.args), -1) << "failing tool: " << c.log;
    take_log();
  }
  // No directory of this name exists, so the shell finds no git at all, which must also give -1.
  setenv("PATH", (dir_ / "none").c_str(), 1);
  EXPECT_EQ(one_of(Op::GIT_INIT, {"repo"}), -1) << "git missing";
}

TEST_F(PackageOps, RefusedOperandsRunNothing) {
  // The quoted text has 27 characters: 228 more make 255, and the terminator fills the 256. One
  // more d no longer fits and must be refused rather than cut to another name.
  std::string fits(228, 'd'), cut(229, 'd');      // "git init '' >/dev/null 2>&1" and 256 bytes
  // Subtracting 2^32 leaves the low 32 bits of the handle for "repo" unchanged, so code that
  // narrowed the value before checking it would find a good string.
  int64_t wide = S("repo") - (int64_t{1} << 32);  // a handle's low 32 bits, a negative value
  struct Case {
    const char* what;
    Op op;
    std::vector<Arg> args;
    int64_t want;
  } cases[] = {
      {"semicolon", Op::PKG_INSTALL2, {"a;b"}, -1},
      {"quote", Op::PKG_INSTALL2, {"a'b"}, -1},
      {"upper case", Op::PKG_INSTALL2, {"LeftPad"}, -1},
      {"leading dot", Op::PKG_INSTALL2, {".x"}, -1},
      {"option", Op::PKG_INSTALL2, {"-g"}, -1},
      {"no string", Op::PKG_INSTALL2, {int64_t{5}}, -1},
      {"option dir", Op::PKG_PUBLISH, {"--dry"}, -1},
      {"response file", Op::BUILD_CC, {"@opts", "out"}, -1},
      {"option out", Op::BUILD_CC, {"a.c", "-v"}, -1},
      {"src no string", Op::BUILD_CC, {int64_t{3}, "out"}, -1},
      {"dollar", Op::GIT_INIT, {"a$b"}, -1},
      {"option", Op::GIT_INIT, {"--bare"}, -1},
      {"cut command", Op::GIT_INIT, {cut}, -1},
      {"wide value", Op::GIT_INIT, {wide}, -1},
      {"backquote", Op::GIT_COMMIT, {"a`id`"}, -1},
      {"msg no string", Op::GIT_COMMIT2, {int64_t{4}, "sub"}, -1},
      {"pipe in dir", Op::GIT_STATUS2, {"x|y"}, -1},
      {"option remote", Op::GIT_PULL, {"-q"}, -1},
      {"unsafe dst", Op::BACKUP, {"a", "b;c"}, -1},
      {"option src", Op::BACKUP, {"-r", "b"}, -1},
      {"dst no string", Op::RESTORE, {"a", int64_t{2}}, -1},
      {"unsafe dir", Op::BUILD_TEST, {"a;b"}, 0},
      {"no string", Op::BUILD_TEST, {int64_t{8}}, 0},
      {"no string", Op::BUILD_CLEAN, {int64_t{9}}, 1},
      {"unsafe dir", Op::BUILD_CLEAN, {"a&b"}, -1},
      {"unsafe src", Op::BUILD_NUROK, {"x;y"}, -1},
  };
  // The refusal value differs by opcode: BUILD_TEST answers with a count and gives 0, and
  // BUILD_CLEAN gives 1 for a number but -1 for an unsafe name. The empty log is what shows that
  // no tool was started.
  for (const Case& c : cases) {
    EXPECT_EQ(one_of(c.op, c.args), c.want) << opcode_info(c.op).en << ": " << c.what;
    EXPECT_EQ(take_log(), "") << c.what;
  }
  // The longest name that fits must reach git whole, so the refusal of the longer one comes from
  // its length alone.
  EXPECT_EQ(one_of(Op::GIT_INIT, {fits}), 1);
  EXPECT_EQ(take_log(), "git [init] [--] [" + fits + "] @D\n");
  // The hub path becomes part of the command as well, so a bad one stops both opcodes even though
  // their own operands are good.
  setenv("ZORVIK_HUB", "hub;rm", 1);
  EXPECT_EQ(one_of(Op::GIT_COMMIT2, {"msg", "sub"}), -1);
  EXPECT_EQ(one_of(Op::GIT_STATUS2, {"sub"}), -1);
  EXPECT_EQ(take_log(), "");
}

TEST_F(PackageOps, CapturedOutput) {
  struct Case {
    const char* out;
    // No output from git means nothing has changed, and the opcode then pushes the word clean
    // instead of an empty string.
    std::string want;
  } cases[] = {{"", "clean"}, {" M a.c\n?? b\n", " M a.c\n?? b\n"}};
  for (const Case& c : cases) {
    setenv("FAKE_OUT", c.out, 1);
    EXPECT_EQ(str_of(one_of(Op::GIT_STATUS, {})), c.want);
    EXPECT_EQ(take_log(), "git [status] [--short] @D\n");
  }
  // Output is cut at 1000 bytes, so the last 500 of these are dropped.
  std::string big(1500, 'x');
  setenv("FAKE_OUT", big.c_str(), 1);
  EXPECT_EQ(str_of(one_of(Op::GIT_STATUS, {})), big.substr(0, 1000));
  take_log();
  // GIT_STATUS2 keeps the first five of the seven lines. Its operand 0 is no string, so the tool
  // runs in the current directory.
  setenv("FAKE_OUT", "1\n2\n3\n4\n5\n6\n7\n", 1);
  EXPECT_EQ(str_of(one_of(Op::GIT_STATUS2, {int64_t{0}})), "1\n2\n3\n4\n5\n");
  EXPECT_EQ(take_log(), "node [--] [D/hub/bin/cli.js] [context] @D\n");
  // With the tools gone the two differ: GIT_STATUS gives -1, while GIT_STATUS2 still gives a
  // string, an empty one.
  setenv("PATH", (dir_ / "none").c_str(), 1);
  EXPECT_EQ(one_of(Op::GIT_STATUS, {}), -1);
  EXPECT_EQ(str_of(one_of(Op::GIT_STATUS2, {int64_t{0}})), "");
}

TEST_F(PackageOps, GitLogListsLinesOnTheHeap) {
  struct Case {
    int64_t n;
    // A count below 1 becomes 5 and one above 20 becomes 20; 7 is passed on unchanged.
    const char* asked;
  } counts[] = {{0, "5"}, {-3, "5"}, {7, "7"}, {50, "20"}};
  for (const Case& c : counts) {
    run_on(Op::GIT_LOG, {c.n});
    EXPECT_EQ(take_log(), std::string("git [log] [--oneline] [-n] [") + c.asked + "] @D\n");
  }
  // Longer than one piece can hold: the 300 bytes come back as two entries, 255 and 45 bytes, so
  // three lines of output give a count of 4.
  std::string long_line(300, 'L');
  setenv("FAKE_OUT", ("a1 one\nb2 two\n" + long_line + "\n").c_str(), 1);
  int32_t h = heap_ptr;
  std::vector<int64_t> got = run_on(Op::GIT_LOG, {5});
  ASSERT_EQ(got.size(), 2u);
  int64_t base = got[0];
  // The block starts five cells below the old heap_ptr, although four entries came back, and
  // heap_ptr goes one further, to h - 6.
  EXPECT_EQ(base, h - 5);
  EXPECT_EQ(heap_ptr, base - 1);  // the next record cannot reach the first line
  ASSERT_EQ(got[1], 4);
  const std::string want[] = {"a1 one", "b2 two", long_line.substr(0, 255), long_line.substr(255)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(str_of(int_at(base + i)), want[i]) << i;

  take_log();
  // Too little room between mem_count and heap_ptr for five lines. The opcode gives -1 and a count
  // of 0, and the empty log shows that it decided this before starting git.
  heap_ptr = mem_count + 3;
  EXPECT_EQ(run_on(Op::GIT_LOG, {5}), (std::vector<int64_t>{-1, 0}));
  EXPECT_EQ(heap_ptr, mem_count + 3);
  EXPECT_EQ(take_log(), "");
}

TEST_F(PackageOps, BuildRecordSitsAboveHeapPointer) {
  int64_t name = S("app");
  int32_t h = heap_ptr;
  EXPECT_EQ(one_of(Op::BUILD_START, {name, int64_t{77}}), 1);
  // A record takes 15 cells, h - 14 to h, and heap_ptr rests just below it. The name, the second
  // operand and a 1 fill the three lowest cells.
  EXPECT_EQ(heap_ptr, h - 15);
  EXPECT_EQ(int_at(heap_ptr + 1), name);
  EXPECT_EQ(int_at(heap_ptr + 2), 77);
  EXPECT_EQ(int_at(heap_ptr + 3), 1);
  EXPECT_EQ(one_of(Op::BUILD_START, {int64_t{5}, int64_t{1}}), -1);
  // One cell fewer than the 15 a record needs: the opcode must refuse and leave heap_ptr where it
  // was.
  heap_ptr = mem_count + 14;
  EXPECT_EQ(one_of(Op::BUILD_START, {name, int64_t{1}}), -1);
  EXPECT_EQ(heap_ptr, mem_count + 14);
}

TEST_F(PackageOps, FixedAnswers) {
  int64_t s = S("x");
  struct Case {
    Op op;
    std::vector<Arg> args;
    std::string text;  // the string pushed, or "" with want for a number
    int64_t want;
  } cases[] = {
      {Op::PKG_DEPS, {int64_t{1}}, "(no dependencies)", 0},
      {Op::PKG_VERSION2, {int64_t{1}}, "1.0.0", 0},
      {Op::BUILD_ARTIFACT, {int64_t{1}}, "/tmp/zorvik_build_output", 0},
      {Op::BUILD_STATUS, {int64_t{9}}, "", 1},
      {Op::PKG_LOCK, {s}, "", 1},
      {Op::PKG_LOCK, {int64_t{12}}, "", -1},
      {Op::REGISTRY_PUSH, {s, int64_t{0}}, "", 1},
      {Op::REGISTRY_PULL, {int64_t{3}, s}, "", -1},
      {Op::MOUNT, {int64_t{1}, int64_t{2}}, "", -1},
      {Op::UMOUNT, {int64_t{1}}, "", -1},
  };
  for (const Case& c : cases) {
    int64_t r = one_of(c.op, c.args);
    // An empty text marks a case that answers with a number. GIT_DIFF does push an empty string,
    // so it cannot go in the table and is checked after the loop.
    if (c.text.empty())
      EXPECT_EQ(r, c.want) << opcode_info(c.op).en;
    else
      EXPECT_EQ(str_of(r), c.text);
  }
  EXPECT_EQ(str_of(one_of(Op::GIT_DIFF, {int64_t{1}})), "");
  // An empty list is still an address and a count: the current heap_ptr and 0.
  EXPECT_EQ(run_on(Op::PKG_LIST2, {}), (std::vector<int64_t>{heap_ptr, 0}));
  EXPECT_EQ(run_on(Op::PKG_DEPS2, {4}), (std::vector<int64_t>{heap_ptr, 0}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(one_of(Op::GIT_PUSH, {int64_t{1}}), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[경고] GIT_PUSH 호출됨 — zorvik-hub 사용 권장\n");
}

TEST_F(PackageOps, SourceFilesCountedAndCleaned) {
  mkdir((dir_ / "src").c_str(), 0700);
  mkdir((dir_ / "libs").c_str(), 0700);
  for (const char* f :
       {"src/a.누록", "src/b.누록", "src/.hidden.누록", "src/c.txt", "src/x.toau", "src/y.toau"})
    write_bytes(dir_ / f, "");
  // Two files on either side of the lint limit: 10000 bytes pass with 0, and 10001 give 1.
  write_bytes(dir_ / "big", std::string(10001, 'b'));
  write_bytes(dir_ / "small", std::string(10000, 's'));
  // The two visible .누록 files count; the hidden one and the other extensions do not.
  EXPECT_EQ(one_of(Op::BUILD_TEST, {"src"}), 2);
  EXPECT_EQ(one_of(Op::BUILD_TEST, {"missing"}), 0);
  // The libs directory exists but is still empty, which gives -1; the file added next turns that
  // into 1.
  EXPECT_EQ(one_of(Op::BUILD_DEPS, {}), -1);
  write_bytes(dir_ / "libs/m.누록", "");
  EXPECT_EQ(one_of(Op::BUILD_DEPS, {}), 1);
  // Cleaning removes the .toau files and leaves the text file. A directory that is missing counts
  // as already clean and also gives 1.
  EXPECT_EQ(one_of(Op::BUILD_CLEAN, {"src"}), 1);
  EXPECT_FALSE(exists(dir_ / "src/x.toau"));
  EXPECT_FALSE(exists(dir_ / "src/y.toau"));
  EXPECT_TRUE(exists(dir_ / "src/c.txt"));
  EXPECT_EQ(one_of(Op::BUILD_CLEAN, {"missing"}), 1);
  struct Case {
    Arg path;
    int64_t want;
  } lint[] = {{"big", 1}, {"small", 0}, {"missing", -1}, {int64_t{5}, 0}};
  for (const Case& c : lint) EXPECT_EQ(one_of(Op::BUILD_LINT, {c.path}), c.want);
  EXPECT_EQ(take_log(), "") << "counting and cleaning start no program";
}

// The real compiler beside the VM; one in the current directory is never used.
TEST_F(PackageOps, BuildNurokRunsTheCompilerBesideTheVm) {
  FixedTmpLock fixed_names;  // BUILD_NUROK writes /tmp/_.toau
  std::string compiler = ZORVIK_TEST_NUROKC;
  std::string bin = compiler.substr(0, compiler.rfind('/'));
  write_bytes(dir_ / "ok.nur", "출력(\"hi\")\n");
  write_bytes(dir_ / "bad.nur", "출력(((\n");
  std::string expected;
  {
    // The expected bytes come from running the same compiler directly. Its full path is needed
    // because PATH now holds the fakes alone.
    FILE* p = popen(("'" + compiler + "' ok.nur 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) expected.append(buf, n);
    pclose(p);
  }
  ASSERT_FALSE(expected.empty());
  // BUILD_NUROK looks for the compiler in the directory named by g_exec_dir, here the one that
  // holds the real compiler.
  snprintf(g_exec_dir, EXEC_DIR_SIZE, "%s", bin.c_str());
  EXPECT_EQ(one_of(Op::BUILD_NUROK, {"ok.nur"}), 1);
  EXPECT_EQ(read_bytes("/tmp/_.toau"), expected);
  EXPECT_EQ(one_of(Op::BUILD_NUROK, {"bad.nur"}), -1);
  EXPECT_EQ(one_of(Op::BUILD_NUROK, {"-h"}), -1);

  // A fake compiler is left in the current directory while g_exec_dir points at bin, which has
  // none. The result is ignored; what counts is that the fake logged nothing.
  write_script(dir_ / "nurokc_high", FAKE_TOOL);
  snprintf(g_exec_dir, EXEC_DIR_SIZE, "%s", (dir_ / "bin").c_str());
  run_on(Op::BUILD_NUROK, {S("ok.nur")});
  EXPECT_EQ(take_log(), "") << "the compiler in the current directory ran";
  // g_exec_dir is global and would otherwise still name the scratch directory after it is gone.
  g_exec_dir[0] = 0;
}

}  // namespace
