/*
 * Runs the console, file and bytecode-writing opcodes against real streams and compares the exact
 * bytes. Output is captured around a call; input comes from a temporary file put in place of
 * stdin. File tests add a scratch directory and pass names as cell text in memory, the form FOPEN
 * reads. Slots 0 and 1 are bound to stdin and stdout before each test, so opened files start at
 * slot 2. The last group spells cubes as trit letters and parses emitted text back into cubes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "op_fixture.h"

namespace {

using namespace op_fixture;

// Captures cannot be nested, so fn must not start one of its own. The result is a std::string,
// which keeps zero bytes in the output.
std::string stdout_of(const std::function<void()>& fn) {
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}

std::string stdout_of_op(Op op, std::initializer_list<int64_t> operands) {
  return stdout_of([&] { run_on(op, operands); });
}

// Replaces standard input by a file holding text.
void feed_stdin(const std::string& text) {
  // A writable array, because mkstemp replaces the X letters with the name it picked.
  char path[] = "/tmp/zorvik_console_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  // freopen keeps the same stdin object, so the pointer that SetUp stored in slot 0 reads the new
  // text too. An ASSERT in this helper leaves the helper but not the calling test.
  ASSERT_NE(freopen(path, "r", stdin), nullptr);
  // The open stream keeps the file readable after its name is gone, so nothing is left behind in
  // /tmp.
  unlink(path);
}

// Writes text as memory-cell text (one byte per cell, then a 0 cell) at addr.
void put_cell_text(int32_t addr, const std::string& s) {
  // Without the unsigned cast, bytes above 127 could become negative cell values where char is
  // signed.
  for (size_t i = 0; i < s.size(); ++i) memory[addr + i] = int_to_cube(static_cast<unsigned char>(s[i]));
  memory[addr + s.size()] = int_to_cube(0);
}

class Console : public testing::Test {
 protected:
  void SetUp() override {
    reset_machine();
    file_handles[0] = stdin;
    file_handles[1] = stdout;
  }
};

TEST_F(Console, PrintValues) {
  // The length is given because a plain literal would end at its zero byte; PRINT must write all
  // three bytes.
  int64_t zero_mid = new_str(std::string("a\0b", 3));
  int64_t hangul = new_str("\xED\x95\x9C");
  EXPECT_EQ(stdout_of_op(Op::PRINT, {zero_mid}), std::string("a\0b\n", 4));
  EXPECT_EQ(stdout_of_op(Op::PRINT, {hangul}), "\xED\x95\x9C\n");
  EXPECT_EQ(stdout_of_op(Op::PRINT, {19999}), "19999\n");
  EXPECT_EQ(stdout_of_op(Op::PRINT, {-141214768240}), "-141214768240\n");
  EXPECT_EQ(stdout_of_op(Op::PRINT, {STR_HANDLE_BASE + str_count}),
            std::to_string(STR_HANDLE_BASE + str_count) + "\n");
  // A negative value whose low 32 bits look like a handle is a number.
  int64_t lookalike = zero_mid - (int64_t{1} << 32);
  EXPECT_EQ(stdout_of_op(Op::PRINT, {lookalike}), std::to_string(lookalike) + "\n");
  EXPECT_EQ(stdout_of([] {
              sp = 0;
              push_int(7);
              // The type trit is changed in place after the push, and sp = 0 beforehand guarantees
              // that the value sits in stack[0].
              stack[0].t[HDR_TYPE] = VT_CELL;
              exec_opcode(Op::PRINT);
            }),
            "셀[7]\n");
}

TEST_F(Console, InputStripsLineEndsAndGivesEmptyAtEnd) {
  feed_stdin("abc\r\n\r\nlast");
  std::vector<std::string> got;
  for (int i = 0; i < 4; ++i) {
    run_on(Op::INPUT, {});
    got.push_back(top_str());
  }
  // A blank line and the end of input both give an empty string, so the result alone cannot tell
  // them apart.
  EXPECT_EQ(got, (std::vector<std::string>{"abc", "", "last", ""}));
}

TEST_F(Console, InputReturnsLongLineInPieces) {
  feed_stdin(std::string(5000, 'q') + "\n");
  run_on(Op::INPUT, {});
  // The rest of a long line stays in the stream for the next INPUT: 4095 + 905 = 5000, with the
  // line end stripped from the second piece.
  EXPECT_EQ(top_str().size(), 4095u);
  run_on(Op::INPUT, {});
  EXPECT_EQ(top_str(), std::string(905, 'q'));
}

TEST_F(Console, GetcAndKeyPollReadBytes) {
  // The literal is split because \xFF would otherwise take B and C as further hex digits. Byte 255
  // must read as 255, distinct from the -1 that marks the end.
  feed_stdin(
      "A\xFF"
      "BC");
  EXPECT_EQ(run_on(Op::GETC, {}), std::vector<int64_t>{65});
  EXPECT_EQ(run_on(Op::GETC, {}), std::vector<int64_t>{255});
  EXPECT_EQ(run_on(Op::KEY_POLL, {}), std::vector<int64_t>{66});  // a file is always ready
  EXPECT_EQ(run_on(Op::GETC_F, {0}), std::vector<int64_t>{67});   // slot 0 is standard input
  EXPECT_EQ(run_on(Op::GETC, {}), std::vector<int64_t>{-1});
  EXPECT_EQ(run_on(Op::KEY_POLL, {}), std::vector<int64_t>{0});
  EXPECT_EQ(run_on(Op::GETC_F, {0}), std::vector<int64_t>{-1});
}

TEST_F(Console, FileDialogPromptsAndReads) {
  feed_stdin("/tmp/some path\r\n");
  testing::internal::CaptureStderr();
  run_on(Op::FILE_DIALOG, {1});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[FILE_DIALOG] 저장 경로 입력: ");
  EXPECT_EQ(top_str(), "/tmp/some path");
  testing::internal::CaptureStderr();
  // The input is used up by now, so the prompt still appears but the path comes back empty.
  run_on(Op::FILE_DIALOG, {0});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[FILE_DIALOG] 열기 경로 입력: ");
  EXPECT_EQ(top_str(), "");
}

TEST_F(Console, PutcWritesLowByte) {
  EXPECT_EQ(stdout_of([] {
              // 321 is 256 + 65 and so writes A again, while -1 writes nothing at all, not byte
              // 255.
              for (int64_t c : {65, 321, -1, 10}) run_on(Op::PUTC, {c});
            }),
            "AA\n");
  EXPECT_EQ(stdout_of_op(Op::PUTC_F, {1, 66}), "B");
}

TEST_F(Console, PutsWritesCellTextUpToLimit) {
  put_cell_text(60000, "hi there");
  EXPECT_EQ(stdout_of_op(Op::PUTS, {60000}), "hi there");
  // No 0 cell ends this run, so the limit of 1024 cells has to stop it.
  for (int i = 0; i < 2000; ++i) memory[61000 + i] = int_to_cube(120);
  EXPECT_EQ(stdout_of_op(Op::PUTS, {61000}), std::string(1024, 'x'));
  EXPECT_EQ(stdout_of_op(Op::PUTS, {-5}), "");
}

// Gives each test its own directory, and closes the files left open before deleting it. The
// closing loop starts at slot 2 to leave the standard streams alone.
class FileSlots : public Console {
 protected:
  std::string dir;
  void SetUp() override {
    Console::SetUp();
    char tmpl[] = "/tmp/zorvik_slots_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    for (int s = 2; s < FILE_SLOTS; ++s)
      if (file_handles[s]) run_on(Op::FCLOSE, {s});
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  int64_t open_named(const std::string& name, int64_t mode) {
    put_cell_text(60000, name);
    std::vector<int64_t> r = run_on(Op::FOPEN, {60000, mode});
    // -99 stands for FOPEN not pushing exactly one value; it matches neither a slot nor the
    // failure value -1, so the comparison fails visibly.
    return r.size() == 1 ? r[0] : -99;
  }
};

TEST_F(FileSlots, WriteThenReadBack) {
  int64_t w = open_named(dir + "/f.txt", 1);
  EXPECT_EQ(w, 2);
  for (int64_t c : {104, 105, 256 + 33}) run_on(Op::PUTC_F, {w, c});
  // Closing flushes the buffered bytes, which the read below depends on, and frees the slot for
  // reuse.
  run_on(Op::FCLOSE, {w});
  EXPECT_EQ(file_handles[2], nullptr);
  int64_t r = open_named(dir + "/f.txt", 0);
  EXPECT_EQ(r, 2);  // the lowest free slot again
  std::vector<int64_t> got;
  for (int i = 0; i < 4; ++i) got.push_back(run_on(Op::GETC_F, {r})[0]);
  EXPECT_EQ(got, (std::vector<int64_t>{104, 105, 33, -1}));
}

TEST_F(FileSlots, NameFromCellsEndsAtZero) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The name is relative, so the working directory moves to the scratch directory first and is
  // restored at the end for later tests.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  memory[60000] = int_to_cube(104);
  memory[60001] = int_to_cube(105);
  memory[60002] = int_to_cube(0);
  int64_t fd = run_on(Op::FOPEN, {60000, 1})[0];
  EXPECT_EQ(fd, 2);
  EXPECT_EQ(access((dir + "/hi").c_str(), F_OK), 0);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(FileSlots, FailuresPushMinusOne) {
  EXPECT_EQ(open_named("", 1), -1);
  EXPECT_EQ(open_named(dir + "/missing", 0), -1);
  EXPECT_EQ(open_named(dir + "/no/such/dir", 1), -1);
  EXPECT_EQ(run_on(Op::FOPEN, {-3, 1}), std::vector<int64_t>{-1});
  // Fourteen files fill slots 2 to 15. The next open must fail without creating its file, which
  // the access check confirms.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(open_named(dir + "/n" + std::to_string(i), 1), 2 + i);
  EXPECT_EQ(open_named(dir + "/one_more", 1), -1);
  EXPECT_NE(access((dir + "/one_more").c_str(), F_OK), 0);
}

// A name is never cut: one longer than 255 bytes, or with a cell whose low byte is 0, would
// open the file its first part names.
TEST_F(FileSlots, NamesThatDoNotFitAreRefused) {
  // Each "./" lengthens the path without changing where it leads. With a 24-byte dir the padding
  // stops at 251 bytes, and four x letters bring cut to exactly 255.
  std::string steps = dir + "/";
  while (steps.size() < 250) steps += "./";
  std::string cut = steps + std::string(255 - steps.size(), 'x');  // what 255 bytes name
  EXPECT_EQ(open_named(cut + "xx", 1), -1);
  put_cell_text(60000, dir + "/f?g");
  // Replaces the ? with a cell that is not 0 but whose low byte is, so a byte-wise reading would
  // end the name at /f.
  memory[60000 + dir.size() + 2] = int_to_cube(256);
  EXPECT_EQ(run_on(Op::FOPEN, {60000, 1}), std::vector<int64_t>{-1});
  // Has to come before the last open, which creates this very file.
  EXPECT_NE(access(cut.c_str(), F_OK), 0);
  EXPECT_NE(access((dir + "/f").c_str(), F_OK), 0);
  EXPECT_EQ(open_named(cut, 1), 2);  // 255 bytes fit
}

TEST_F(FileSlots, BadSlotsAreIgnored) {
  // 5 is a valid slot with nothing open in it; the others lie outside the table.
  for (int64_t fd : {-1, 5, 32, 1000}) {
    EXPECT_EQ(run_on(Op::GETC_F, {fd}), std::vector<int64_t>{-1}) << fd;
    EXPECT_EQ(run_on(Op::PUTC_F, {fd, 65}), std::vector<int64_t>{}) << fd;
    EXPECT_EQ(run_on(Op::FCLOSE, {fd}), std::vector<int64_t>{}) << fd;
  }
  run_on(Op::FCLOSE, {0});
  run_on(Op::FCLOSE, {1});
  EXPECT_EQ(file_handles[0], stdin);
  EXPECT_EQ(file_handles[1], stdout);
}

// --- bytecode words ----------------------------------------------------------------

std::string word_of(const Cube& c) {
  std::string w;
  // Letters follow trit index order from t[0], header trits included; the U added by the helpers
  // below ends a word.
  for (int i = 0; i < CUBE_TRITS; ++i) w += c.t[i] == 1 ? 'T' : c.t[i] == -1 ? 'A' : 'O';
  return w;
}
std::string data_word(int64_t v) { return word_of(int_to_cube(v)) + "U"; }
std::string op_word(int op) { return word_of(opcode_to_cube(op)) + "U"; }

TEST_F(Console, EmitWords) {
  // The header is deliberately unlike a data word's: EMIT_C must copy it unchanged and add no U,
  // while EMIT_DATA sets type and kind to 1 but keeps the layer.
  Cube d = int_to_cube(5);
  d.t[HDR_LAYER] = 1;
  d.t[HDR_TYPE] = -1;
  d.t[HDR_KIND] = -1;
  Cube d_fixed = d;
  d_fixed.t[HDR_TYPE] = 1;
  d_fixed.t[HDR_KIND] = 1;
  const struct {
    Op op;
    int64_t n;
    std::string want;
  } cases[] = {
      {Op::EMIT_T, 0, "O"},
      {Op::EMIT_T, 1, "T"},
      {Op::EMIT_T, -1, "A"},
      {Op::EMIT_T, -2, "U"},
      {Op::EMIT_T, 5, "?"},
      {Op::EMIT_AUTO, 42, data_word(42)},
      {Op::EMIT_AUTO, 0, data_word(0)},
      {Op::EMIT_AUTO, -1, op_word(1)},
      {Op::EMIT_AUTO, -728, op_word(728)},
      {Op::EMIT_AUTO, -729, data_word(729) + op_word(op_num(Op::MACRO))},
      {Op::EMIT_OP, 728, op_word(728)},
      {Op::EMIT_OP, 0, op_word(0)},
      {Op::EMIT_OP, 729, data_word(729) + op_word(op_num(Op::MACRO))},
      {Op::EMIT_OP, -3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(stdout_of_op(c.op, {c.n}), c.want) << c.op << " " << c.n;
  EXPECT_EQ(stdout_of([&] {
              sp = 0;
              push(d);
              exec_opcode(Op::EMIT_C);
            }),
            word_of(d));
  EXPECT_EQ(stdout_of([&] {
              sp = 0;
              push(d);
              exec_opcode(Op::EMIT_DATA);
            }),
            word_of(d_fixed) + "U");
}

TEST_F(Console, EmitThreeLayers) {
  auto words = [](int64_t a, int64_t b, Cube last) {
    Cube wa = int_to_cube(a);
    wa.t[24] = 1, wa.t[25] = 0, wa.t[26] = -1;
    Cube wb = int_to_cube(b);
    wb.t[23] = 1, wb.t[24] = 0, wb.t[25] = 1, wb.t[26] = -1;
    last.t[24] = -1;
    return word_of(wa) + "U" + word_of(wb) + "U" + word_of(last) + "U";
  };
  EXPECT_EQ(stdout_of_op(Op::EMIT_3LAYER, {3, 4, 5}), words(3, 4, int_to_cube(5)));
  // A negative third operand selects an opcode, here STORE for -7. At -729 that no longer applies,
  // and the plain integer -1 is expected.
  EXPECT_EQ(stdout_of_op(Op::EMIT_3LAYER, {3, -4, -7}), words(3, -4, opcode_to_cube(Op::STORE)));
  EXPECT_EQ(stdout_of_op(Op::EMIT_3LAYER, {3, 4, -729}), words(3, 4, int_to_cube(-1)));
}

// What EMIT writes is bytecode text: reading the letters back gives the cubes emitted.
TEST_F(Console, EmittedTextReadsBackAsSameCubes) {
  std::string text = stdout_of([] {
    for (int64_t v : {int64_t{0}, int64_t{17}, int64_t{-5}, CUBE_INT_MAX, -CUBE_INT_MAX})
      run_on(Op::EMIT_AUTO, {v});
    run_on(Op::EMIT_OP, {340});
    run_on(Op::EMIT_OP, {820});
  });
  // EMIT_AUTO takes -5 as the opcode 5 and -CUBE_INT_MAX as the extended opcode CUBE_INT_MAX.
  std::vector<Cube> want = {int_to_cube(0),
                            int_to_cube(17),
                            opcode_to_cube(5),
                            int_to_cube(CUBE_INT_MAX),
                            int_to_cube(CUBE_INT_MAX),
                            opcode_to_cube(Op::MACRO),
                            opcode_to_cube(Op::STR_CAT),
                            int_to_cube(820),
                            opcode_to_cube(Op::MACRO)};
  std::vector<Cube> got;
  Cube cur{};
  int n = 0;
  for (char ch : text) {
    if (ch == 'U') {
      got.push_back(cur);
      // Cleared so that trits of the previous word cannot leak into the next.
      cur = Cube{};
      n = 0;
      continue;
    }
    ASSERT_LT(n, CUBE_TRITS);
    cur.t[n++] = ch == 'T' ? 1 : ch == 'A' ? -1 : 0;
  }
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(0, memcmp(got[i].t, want[i].t, CUBE_TRITS)) << i;
}

// The operand 4 must survive, so FLUSH takes nothing from the stack either.
TEST_F(Console, FlushPushesNothing) { EXPECT_EQ(run_on(Op::FLUSH, {4}), std::vector<int64_t>{4}); }

}  // namespace
