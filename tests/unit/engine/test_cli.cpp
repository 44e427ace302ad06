/*
 * Checks the engine's start-up helpers: option stripping, the breakpoint dialogue, two environment
 * variables, the search for the program's directory, the final stack print and program loading.
 * The tests call a helper, then compare its result, the globals it wrote or the captured stderr.
 * Those globals, the environment and stdin belong to the whole process, so what one test leaves
 * set can reach the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/cli.h"
#include "engine/loader.h"
#include "vm_fixture.h"

namespace {

// The pointers lead into this object's own strings, so a copied Argv would still point at the
// original's words, and words must not change once ptrs is filled.
struct Argv {
  std::vector<std::string> words;
  std::vector<char*> ptrs;
  explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
    // Reads the member, not the moved-from parameter: short strings commonly keep their characters
    // inside the string object, so pointers into w would not survive.
    for (std::string& s : words) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
};

// Reads ptrs rather than words, because apply_options works on the pointer array while words keeps
// the full list.
std::vector<std::string> remaining(Argv& a, int argc) {
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.push_back(a.ptrs[i]);
  return out;
}

// A bp_count of 0 empties the breakpoint list, though old numbers stay in the array. opcode_counts
// is not touched.
void reset_flags() {
  trace_mode = 0;
  profile_mode = 0;
  debug_mode = 0;
  bp_count = 0;
  three_layer_mode = 0;
  compositor_mode = 0;
}

TEST(Options, RemovedWhereverTheyStand) {
  struct {
    std::vector<std::string> in, out;
    int32_t trace;
    uint8_t profile, three_layer;
    int32_t desktop;
  } cases[] = {
      {{"zorvikc", "run", "f.toau", "--trace", "x"}, {"zorvikc", "run", "f.toau", "x"}, 1, 0, 0, 0},
      {{"zorvikc", "--trace"}, {"zorvikc"}, 1, 0, 0, 0},
      {{"zorvikc", "--opt", "run", "--window", "f"}, {"zorvikc", "run", "f"}, 0, 0, 0, 0},
      {{"zorvikc", "run", "f", "--profile", "--3layer", "--desktop"}, {"zorvikc", "run", "f"}, 0, 1, 1, 1},
      {{"zorvikc", "run", "f", "--other", "-t"}, {"zorvikc", "run", "f", "--other", "-t"}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    reset_flags();
    Argv a(c.in);
    int argc = apply_options(a.argc(), a.ptrs.data());
    EXPECT_EQ(remaining(a, argc), c.out);
    EXPECT_EQ(a.ptrs[argc], nullptr);
    EXPECT_EQ(trace_mode, c.trace);
    EXPECT_EQ(profile_mode, c.profile);
    EXPECT_EQ(three_layer_mode, c.three_layer);
    EXPECT_EQ(compositor_mode, c.desktop);
  }
  reset_flags();
}

TEST(Options, ProfileClearsTheCounters) {
  reset_flags();
  opcode_counts[5] = 9;
  Argv a({"zorvikc", "--profile"});
  apply_options(a.argc(), a.ptrs.data());
  EXPECT_EQ(opcode_counts[5], 0u);
  reset_flags();
}

// Runs the --debug dialogue with the given standard input; returns what it wrote.
std::string dialogue(const std::string& input) {
  reset_flags();
  FILE* in = tmpfile();
  fputs(input.c_str(), in);
  // Writing left the position at the end, where the dialogue would meet end of input at once.
  rewind(in);
  FILE* saved = stdin;
  stdin = in;
  Argv a({"zorvikc", "--debug"});
  testing::internal::CaptureStderr();
  apply_options(a.argc(), a.ptrs.data());
  std::string err = testing::internal::GetCapturedStderr();
  stdin = saved;
  fclose(in);
  return err;
}

TEST(Options, DebugDialogue) {
  const std::string head =
      "[디버거] 활성화. 브레이크포인트: b<PC> 입력\n디버그 설정> (b<PC> 추가, 엔터=시작): ";
  // tail is what follows the opening prompt: a line and a new prompt for each stored breakpoint.
  // In the first case the blank line ends the dialogue, so b7 has no effect and bps stays {12, 5}.
  struct {
    const char* name;
    std::string input;
    std::vector<int32_t> bps;
    std::string tail;
  } cases[] = {
      {"two breakpoints",
       "b12\nb5\n\nb7\n",
       {12, 5},
       "  BP#1 @ PC=12\n디버그 설정>   BP#2 @ PC=5\n디버그 설정> "},
      {"end of input", "b3\n", {3}, "  BP#1 @ PC=3\n디버그 설정> "},
      {"no line", "", {}, ""},
      {"a letter after b parses as 0", "bx\n", {0}, "  BP#1 @ PC=0\n디버그 설정> "},
      {"a sign after b ends the dialogue", "b-1\nb4\n", {}, ""},
      {"other lines end it", "run\nb4\n", {}, ""},
  };
  for (const auto& c : cases) {
    std::string err = dialogue(c.input);
    EXPECT_EQ(err, head + c.tail) << c.name;
    EXPECT_EQ(debug_mode, 1) << c.name;
    EXPECT_EQ(trace_mode, 1) << c.name;
    EXPECT_EQ(std::vector<int32_t>(breakpoints, breakpoints + bp_count), c.bps) << c.name;
  }
  reset_flags();
}

TEST(Options, DebugDialogueKeepsAtMost27) {
  std::string input;
  // Sends b100 to b129: the 27th line holds 126 and lands at index 26, and the last three are
  // dropped.
  for (int i = 0; i < 30; ++i) input += "b" + std::to_string(100 + i) + "\n";
  std::string err = dialogue(input);
  EXPECT_EQ(bp_count, 27);
  EXPECT_EQ(breakpoints[26], 126);
  EXPECT_NE(err.find("  BP#27 @ PC=126\n"), std::string::npos);
  EXPECT_EQ(err.find("BP#28"), std::string::npos);
  // The prompt follows every b line, kept or not.
  size_t prompts = 0;
  // The opening text holds this prompt once and each of the 30 lines repeats it, giving 31.
  for (size_t at = 0; (at = err.find("디버그 설정> ", at)) != std::string::npos; ++at) ++prompts;
  EXPECT_EQ(prompts, 31u);
  reset_flags();
}

TEST(Quiet, Values) {
  // An empty value and 00 count as not quiet, just as 0 does, while 10 counts as quiet.
  struct {
    const char* value;  // nullptr: unset
    bool quiet;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"00", false},
               {"1", true},      {"x", true}, {"10", true}};
  for (const auto& c : cases) {
    if (c.value)
      setenv("ZORVIK_QUIET", c.value, 1);
    else
      unsetenv("ZORVIK_QUIET");
    EXPECT_EQ(zorvik_quiet(), c.quiet) << (c.value ? c.value : "(unset)");
  }
  unsetenv("ZORVIK_QUIET");
}

std::vector<int> draws(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(rand());
  return v;
}

TEST(RandSeed, FromTheEnvironment) {
  struct {
    const char* value;
    // The srand argument that gives the same sequence: 4294967297 is 2^32 + 1 and wraps to 1 in 32
    // bits, and 77abc stops at the first letter.
    unsigned seed;
  } cases[] = {{"0", 1}, {"1", 1}, {"12345", 12345}, {"4294967297", 1}, {"77abc", 77}};
  for (const auto& c : cases) {
    setenv("ZORVIK_SEED", c.value, 1);
    zorvik_rand_seed();
    std::vector<int> got = draws(5);
    srand(c.seed);
    EXPECT_EQ(got, draws(5)) << c.value;
  }
  unsetenv("ZORVIK_SEED");
}

TEST(RandSeed, WithoutTheEnvironmentRunsDiffer) {
  unsetenv("ZORVIK_SEED");
  zorvik_rand_seed();
  std::vector<int> first = draws(4);
  zorvik_rand_seed();
  EXPECT_NE(first, draws(4));
}

TEST(ExecDir, FromASlashOrFromPath) {
  char tmpl[] = "/tmp/execdir_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string prog = dir + "/zprog";
  FILE* f = fopen(prog.c_str(), "w");
  fputs("#!/bin/sh\n", f);
  fclose(f);
  chmod(prog.c_str(), 0755);
  char real[PATH_MAX];
  // The expected directory is the resolved one, which differs from dir where /tmp is a symbolic
  // link.
  ASSERT_NE(realpath(dir.c_str(), real), nullptr);
  std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  // The search has to get past a missing directory and an empty entry before it reaches dir.
  setenv("PATH", ("/nonexistent::" + dir).c_str(), 1);
  struct {
    std::string argv0, dir;
  } cases[] = {
      {prog, real}, {"zprog", real}, {"no_such_program_here", ""}, {"", ""}, {dir + "/missing", ""},
  };
  // Order matters: the failing names come after two hits, so an empty g_exec_dir shows that a
  // failed search clears the earlier result.
  for (const auto& c : cases) {
    find_exec_dir(c.argv0.c_str());
    EXPECT_EQ(std::string(g_exec_dir), c.dir) << c.argv0;
  }
  setenv("PATH", saved_path.c_str(), 1);
  unlink(prog.c_str());
  rmdir(dir.c_str());
}

TEST(FinalStack, Format) {
  reset_vm();
  testing::internal::CaptureStderr();
  print_final_stack();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "스택: []\n");
  push_int(1);
  Cube cell = int_to_cube(5);
  cell.t[HDR_TYPE] = VT_CELL;
  push(cell);
  push_int(-3);
  testing::internal::CaptureStderr();
  print_final_stack();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "스택: [1, 5:셀, -3]\n");
  sp = 0;
}

}  // namespace

namespace {

// A cube as the 27 letters of the text format.
std::string cube_letters(const Cube& c) {
  std::string s;
  // Positive trits become T, negative A and zero O, from trit 0 up.
  for (int k = 0; k < CUBE_TRITS; ++k) s += c.t[k] > 0 ? 'T' : c.t[k] < 0 ? 'A' : 'O';
  return s;
}

}  // namespace

// The runner's load optimises the cells and then builds the table that describes them.
TEST(LoadProgram, OptimisesThenBuildsTheTable) {
  reset_vm();
  char path[] = "/tmp/load_program_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string text;
  for (const Cube& c : {data(5), op(Op::DUP), op(Op::POP), op(Op::HALT)}) text += cube_letters(c);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  // The count stays 4 after optimising, since removed cells turn into NOP instead of closing up;
  // the indexes below depend on that.
  EXPECT_EQ(load_program(path), 4);
  unlink(path);
  ASSERT_EQ(precomp_ready, 1);
  EXPECT_EQ(precomp[0].step, STEP_PUSH);
  EXPECT_EQ(precomp[1].opcode, op_num(Op::NOP));  // DUP POP removed by the optimiser
  EXPECT_EQ(precomp[2].opcode, op_num(Op::NOP));
  EXPECT_EQ(precomp[3].opcode, op_num(Op::HALT));
}
