/*
 * Tests the opcodes that reach the host: clocks and sleeps, environment variables, program
 * arguments, shell commands, free disk space and the clipboard. Results are compared with what the
 * process or a system tool reports, with some slack where time or disk use can change in between.
 * The clipboard tests put a fake xclip first on PATH, so they need no display and can read the
 * stored text from a file. Environment variables and the argument globals belong to the whole
 * process, so tests that change them clean up afterwards.
 */
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/program.h"
#include "host_fixture.h"

namespace {

using namespace host_fixture;

class HostEnvOps : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
};

// The steady clock is used because a change of the wall clock must not affect the measurement. The
// result is cut down to whole milliseconds, so a reading of 30 means at least 30 have passed.
int64_t elapsed_ms(Op op, int64_t arg) {
  auto t0 = std::chrono::steady_clock::now();
  run_on(op, {arg});
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(HostEnvOps, Clocks) {
  int64_t now = one(Op::TIME_NOW, {});
  // The second may change between the two readings, so a difference of one is accepted.
  EXPECT_LE(std::abs(now - static_cast<int64_t>(time(nullptr))), 1);
  int64_t a = one(Op::TIME_MS, {});
  EXPECT_GE(elapsed_ms(Op::SLEEP_MS, 30), 30);
  int64_t b = one(Op::TIME_MS, {});
  EXPECT_GE(b - a, 30);
}

TEST_F(HostEnvOps, SleepsOutsideTheirRangeReturnAtOnce) {
  // Zero, negative and too long sleeps are not shortened but skipped altogether: 60000 ms and 3600
  // s are already too long.
  struct Case {
    Op op;
    int64_t arg;
  } cases[] = {
      {Op::SLEEP_MS, 0}, {Op::SLEEP_MS, -5}, {Op::SLEEP_MS, 60000}, {Op::SLEEP_S, 0}, {Op::SLEEP_S, 3600}};
  for (const Case& c : cases) {
    EXPECT_LT(elapsed_ms(c.op, c.arg), 50) << c.arg;
    // The argument is popped even when no sleep takes place, and nothing is pushed.
    EXPECT_EQ(sp, 0);
  }
  // A sleep within the range shows that SLEEP_S counts in seconds and does wait.
  EXPECT_GE(elapsed_ms(Op::SLEEP_S, 1), 1000);
}

TEST_F(HostEnvOps, Environment) {
  // Removed first, so the -1 below does not depend on the environment the tests were started in.
  unsetenv("ZORVIK_TEST_VAR");
  EXPECT_EQ(one(Op::ENV_GET, {S("ZORVIK_TEST_VAR")}), -1);
  EXPECT_EQ(one(Op::ENV_SET, {S("ZORVIK_TEST_VAR"), S("one")}), 1);
  EXPECT_EQ(one(Op::ENV_SET, {S("ZORVIK_TEST_VAR"), S("two")}), 1);  // replaced
  EXPECT_EQ(str_of(one(Op::ENV_GET, {S("ZORVIK_TEST_VAR")})), "two");
  // The opcode changes the environment of the process itself, not a copy kept by the machine.
  EXPECT_STREQ(getenv("ZORVIK_TEST_VAR"), "two");
  struct Case {
    const char* what;
    int64_t name, value;
  } fails[] = {{"empty name", S(""), S("v")},
               {"name with =", S("A=B"), S("v")},
               {"no string", 5, S("v")},
               {"value no string", S("ZORVIK_TEST_VAR"), 6}};
  // setenv rejects an empty name and a name containing =, and the opcode answers -1 for both, as
  // it does when either operand is no string.
  for (const Case& c : fails) EXPECT_EQ(one(Op::ENV_SET, {c.name, c.value}), -1) << c.what;
  EXPECT_EQ(one(Op::ENV_GET, {9}), -1);
  unsetenv("ZORVIK_TEST_VAR");
}

TEST_F(HostEnvOps, ProgramArguments) {
  char a0[] = "first", a1[] = "second";
  char* argv[] = {a0, a1, nullptr};
  g_prog_argc = 2;
  g_prog_argv = argv;
  struct Case {
    int64_t i;
    const char* want;
  } cases[] = {{0, "first"}, {1, "second"}, {2, ""}, {-1, ""}, {1LL << 33, ""}};
  // The low 32 bits of 1 << 33 are 0, so an index cut to 32 bits would wrongly give "first".
  for (const Case& c : cases) EXPECT_EQ(str_of(one(Op::PROG_ARGV, {c.i})), c.want) << c.i;
  EXPECT_EQ(one(Op::PROG_ARGC, {}), 2);
  // The count still says 2 here, so the null pointer has to be noticed by itself. Clearing both
  // globals also matters because argv lives on this function's stack.
  g_prog_argv = nullptr;
  EXPECT_EQ(str_of(one(Op::PROG_ARGV, {0})), "");
  g_prog_argc = 0;
}

TEST_F(HostEnvOps, ShellCommands) {
  struct Case {
    const char* cmd;
    // SYSTEM strips trailing newlines, though not a carriage return, and keeps up to 8191 bytes.
    // SYSTEM_CAP keeps the newlines and stops at 4095 bytes. A failing command gives its empty
    // output, not -1, and a 0 byte does not end the text.
    std::string system, system_cap;
  } cases[] = {
      {"printf 'a\\nb\\n\\n'", "a\nb", "a\nb\n\n"},
      {"printf 'x\\r\\n'", "x\r", "x\r\n"},
      {"exit 3", "", ""},
      {"head -c 10000 /dev/zero | tr '\\0' x", std::string(8191, 'x'), std::string(4095, 'x')},
      {"printf 'n\\0ul'", std::string("n\0ul", 4), std::string("n\0ul", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str_of(one(Op::SYSTEM, {S(c.cmd)})), c.system) << c.cmd;
    EXPECT_EQ(str_of(one(Op::SYSTEM_CAP, {S(c.cmd)})), c.system_cap) << c.cmd;
  }
  // A command that keeps writing after the kept bytes ends when its pipe closes.
  EXPECT_EQ(str_len(one(Op::SYSTEM, {S("yes")})), 8191);
  EXPECT_EQ(one(Op::SYSTEM, {4}), -1);
  EXPECT_EQ(one(Op::SYSTEM_CAP, {4}), -1);
}

// Other processes write to the disk while the test runs, so the opcode's figure is checked
// against df's before and after it, within 64 MiB: a wrong unit or block size is far off.
long df_free_kib() {
  // The fourth column of the last line is the available space in KiB; -1 means it could not be
  // read.
  FILE* p = popen("df -k / | tail -1 | awk '{print $4}'", "r");
  if (!p) return -1;
  long kib = -1;
  if (fscanf(p, "%ld", &kib) != 1) kib = -1;
  pclose(p);
  return kib;
}

TEST_F(HostEnvOps, DiskFreeAsDfReportsIt) {
  long before = df_free_kib();
  if (before < 0) GTEST_SKIP() << "no df";
  int64_t mib = one(Op::DISK_FREE, {123});
  long after = df_free_kib();
  // Dividing by 1024 turns df's KiB into MiB. Taking the smaller and the larger reading lets the
  // free space move either way during the test.
  EXPECT_GE(mib, std::min(before, after) / 1024 - 64);
  EXPECT_LE(mib, std::max(before, after) / 1024 + 64);
}

// The clipboard opcodes over a fake xclip that keeps the clipboard in a file.
class ClipOps : public HostEnvOps {
 protected:
  void SetUp() override {
    HostEnvOps::SetUp();
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    // The script stores its input in a file beside itself when the last argument is -in and prints
    // that file for -out.
    write_script(dir / "xclip",
                 "case \"$*\" in *-in) cat > \"$(dirname \"$0\")/clip\" ;; *-out) cat \"$(dirname "
                 "\"$0\")/clip\" ;; esac\n");
    // The fake comes first, and the system directories stay because the script itself needs cat
    // and dirname.
    use_path(dir.path() + ":/usr/bin:/bin");
    // With an X display set and no Wayland one, the choice of tool does not depend on the machine
    // running the test.
    setenv("DISPLAY", ":77", 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    // PATH is shared by the whole process, and later tests need the real one to find their
    // programs.
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("DISPLAY");
  }
  void use_path(const std::string& p) { setenv("PATH", p.c_str(), 1); }
  ScratchDir dir;
  std::string saved_path_;
};

TEST_F(ClipOps, CopyAndPasteThroughTheTool) {
  EXPECT_EQ(one(Op::CLIP_COPY, {S("hello")}), 1);
  EXPECT_EQ(read_bytes(dir / "clip"), "hello");
  EXPECT_EQ(str_of(one(Op::CLIP_PASTE, {})), "hello");
  EXPECT_EQ(str_of(one(Op::PASTE, {})), "hello");
  EXPECT_EQ(one(Op::CLIP_COPY, {S(std::string("ab\0cd", 5))}), 1);  // up to the 0 byte
  EXPECT_EQ(read_bytes(dir / "clip"), "ab");
  write_bytes(dir / "clip", std::string("p\0q", 3));
  // The same file read by both opcodes: PASTE keeps the 0 byte and CLIP_PASTE stops at it. Their
  // limits differ as well, 4095 bytes against 32767.
  EXPECT_EQ(str_of(one(Op::PASTE, {})), std::string("p\0q", 3));
  EXPECT_EQ(str_of(one(Op::CLIP_PASTE, {})), "p");
  write_bytes(dir / "clip", std::string(40000, 'c'));
  EXPECT_EQ(str_len(one(Op::PASTE, {})), 4095);
  EXPECT_EQ(str_len(one(Op::CLIP_PASTE, {})), 32767);
}

TEST_F(ClipOps, EmptyTextStartsNothing) {
  // This script leaves a marker file when it runs, so the missing marker proves that the tool was
  // not started for an empty text or a value that is no string.
  write_script(dir / "xclip", "touch \"$(dirname \"$0\")/ran\"\n");
  for (int64_t v : {S(""), int64_t{5}}) EXPECT_EQ(one(Op::CLIP_COPY, {v}), 0);
  EXPECT_FALSE(exists(dir / "ran"));
}

TEST_F(ClipOps, NoToolIsAFailure) {
  struct Case {
    const char* what;
    bool display;
    std::string path;
  } cases[] = {{"no tool on PATH", true, "/nonexistent"}, {"no display", false, ""}};
  for (const Case& c : cases) {
    if (!c.display) unsetenv("DISPLAY");
    if (!c.path.empty()) use_path(c.path);
    // Each opcode reports failure in its own way: 0 from CLIP_COPY, an empty string from
    // CLIP_PASTE and -1 from PASTE.
    EXPECT_EQ(one(Op::CLIP_COPY, {S("x")}), 0) << c.what;
    EXPECT_EQ(str_of(one(Op::CLIP_PASTE, {})), "") << c.what;
    EXPECT_EQ(one(Op::PASTE, {}), -1) << c.what;
  }
}

TEST_F(ClipOps, FailingToolIsAFailure) {
  // The script reads all its input before failing, so the write succeeds and only the exit status
  // can tell the opcode about the failure.
  write_script(dir / "xclip", "cat > /dev/null; exit 1\n");
  EXPECT_EQ(one(Op::CLIP_COPY, {S("x")}), 0);
}

}  // namespace
