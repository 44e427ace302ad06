/*
 * Runs compile_file on small source texts and compares the output file, the console text and the
 * return code with exact expectations. The fixture's assemble writes the source, runs the
 * assembler and returns the output, leaving the captured streams in stdout_text and stderr_text
 * for the checks that follow. Expected output is joined from data and op, which spell one cube as
 * 28 characters each. The closing lookup test calls asm_lookup directly and needs no files.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cube.h"
#include "engine/assembler.h"
#include "tests/unit/file_size_limit.h"

namespace {

// A private scratch directory for the input and output files of each case.
class Assembler : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorvik_asm_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    in = dir + "/in.asm";
    out = dir + "/out.toau";
  }
  void TearDown() override {
    // The results are ignored because a case may not have created both files. rmdir removes only
    // an empty directory, so a case that writes a third file here must delete it itself.
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(dir.c_str());
  }

  // Assembles src; returns the output text, with standard output and error kept.
  std::string assemble(const std::string& src) {
    std::ofstream(in, std::ios::binary) << src;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The return code is dropped here, so cases that check it call compile_file themselves.
    compile_file(in.c_str(), out.c_str());
    stdout_text = testing::internal::GetCapturedStdout();
    stderr_text = testing::internal::GetCapturedStderr();
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // items counts source items, not output cells: PAULI and @after are two items but fill three
  // cells.
  std::string done_line(int items, int labels) {
    return "어셈블 완료: " + in + " → " + out + " (" + std::to_string(items) + " cubes, " +
           std::to_string(labels) + " 레이블)\n";
  }

  std::string dir, in, out, stdout_text, stderr_text;
};

// Spells trit 0 first, with T for a positive trit, A for a negative one and O for zero, and closes
// the cube with U. For example 5 = 9 - 3 - 1 begins AAT.
std::string letters(const Cube& c) {
  std::string s;
  for (int k = 0; k < CUBE_TRITS; ++k) s += c.t[k] > 0 ? 'T' : (c.t[k] < 0 ? 'A' : 'O');
  return s + "U";
}
std::string data(int64_t v) { return letters(int_to_cube(v)); }
std::string op(int n) { return letters(opcode_to_cube(n)); }

TEST_F(Assembler, WritesTritLettersTritZeroFirst) {
  // Data and opcodes are encoded differently. The cell for 5 has two positive trits at its far
  // end, while HALT, opcode 1, has trits 1 to 5 negative: -(3 + 9 + 27 + 81 + 243) = -363, which
  // is 1 - 364.
  EXPECT_EQ(assemble("5 HALT\n"),
            "AATOOOOOOOOOOOOOOOOOOOOOOTTU"
            "OAAAAAOOOOOOOOOOOOOOOOOOOOOU");
  EXPECT_EQ(stdout_text, done_line(2, 0));
  EXPECT_EQ(stderr_text, "");
}

TEST_F(Assembler, EmptyInputGivesEmptyOutput) {
  EXPECT_EQ(assemble(""), "");
  EXPECT_EQ(stdout_text, done_line(0, 0));
}

struct Case {
  const char* src;
  std::vector<std::string> cubes;
  const char* err;
  int items, labels;
};

TEST_F(Assembler, ItemsLabelsAndMessages) {
  // Label addresses count cells from 0. PAULI fills cells 0 and 1, so the label after it is 2. An
  // undefined label still takes a cell, holding 0, while an unrecognised token takes none. A
  // semicolon starts a comment even inside a token, so 4;5 gives just 4.
  const Case cases[] = {
      {".loop 5 @loop JMP", {data(5), data(0), op(243)}, "", 3, 1},
      {"+ DROP CELL * /", {op(81), op(3), op(696), op(83), op(84)}, "", 5, 0},
      {"PAULI .after @after", {data(733), op(727), data(2)}, "", 2, 1},  // extended opcodes take two cells
      {"@end 1 2 .end HALT", {data(3), data(1), data(2), op(1)}, "", 4, 1},  // defined later
      {".a 1 .a 2 @a", {data(1), data(2), data(0)}, "", 3, 2},               // the first definition wins
      {"@nowhere", {data(0)}, "미정의 레이블: @nowhere\n", 1, 0},
      {"12abc add 7", {data(7)}, "어셈블러: 미인식 '12abc'\n어셈블러: 미인식 'add'\n", 1, 0},
      {"-5 +7 - -0", {data(-5), data(7), data(0)}, "어셈블러: 미인식 '-'\n", 3, 0},
      {"1 ;2 3\n4;5\n\t6\t\tNOP", {data(1), data(4), data(6), op(0)}, "", 4, 0},
      {"TOSTR NUM_TOSTR AUD_PLAY AUD_PLAY2",
       {op(488), op(488), data(881), op(727), data(881), op(727)},
       "",
       4,
       0},
      {". @", {data(0)}, "", 1, 1},  // an empty name is a name
      {".top 1\r\n@top JMP\r\nHALT\r\n", {data(1), data(0), op(243), op(1)}, "", 4, 1},  // CRLF line ends
  };
  for (const Case& c : cases) {
    std::string want;
    for (const std::string& s : c.cubes) want += s;
    EXPECT_EQ(assemble(c.src), want) << c.src;
    EXPECT_EQ(stderr_text, c.err) << c.src;
    EXPECT_EQ(stdout_text, done_line(c.items, c.labels)) << c.src;
  }
}

// A token ends after 63 characters and the rest is read as a new one, which is why HALT still
// assembles. In the second input 1021 spaces and 12 fill the 1023 bytes, leaving 3 for the next
// piece.
TEST_F(Assembler, LongTokensAndLinesAreCut) {
  std::string run63(63, 'Q');
  EXPECT_EQ(assemble(run63 + "HALT"), op(1));
  EXPECT_EQ(stderr_text, "어셈블러: 미인식 '" + run63 + "'\n");
  // A line longer than 1023 bytes continues as the next line, so its tokens split there.
  EXPECT_EQ(assemble(std::string(1021, ' ') + "123\n"), data(12) + data(3));
}

// The item table grows with the program; the label table keeps its 512 definitions, and a
// reference to a label defined after those is reported as undefined.
TEST_F(Assembler, ItemsGrowAndLabelsStopAt512) {
  std::string src;
  // Each label stands before one number, so L511 is cell 511. The 600 numbers, 20000 references
  // and the final @L512 make 20601 cells.
  for (int i = 0; i < 600; ++i) src += ".L" + std::to_string(i) + " " + std::to_string(i) + "\n";
  for (int i = 0; i < 20000; ++i) src += "@L511\n";
  src += "@L512\n";
  std::string text = assemble(src);
  ASSERT_EQ(text.size(), 28u * 20601);
  EXPECT_EQ(text.substr(28 * 20599, 28), data(511));
  EXPECT_EQ(text.substr(28 * 20600), data(0));
  EXPECT_EQ(stderr_text, "미정의 레이블: @L512\n");
  EXPECT_EQ(stdout_text, done_line(20601, 512));
}

TEST_F(Assembler, FileErrors) {
  // A stream can have one capture at a time, so each pair must be read back before the next
  // begins.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::string missing = dir + "/missing.asm";
  EXPECT_EQ(compile_file(missing.c_str(), out.c_str()), ASM_NO_INPUT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "파일 오류: " + missing + "\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(access(out.c_str(), F_OK), 0);  // no output file

  std::ofstream(in) << "HALT\n";
  std::string bad_out = dir + "/no/such/dir.toau";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(compile_file(in.c_str(), bad_out.c_str()), ASM_NO_OUTPUT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "출력 오류: " + bad_out + "\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// An output that cannot be written whole is reported with its name and the error, without the
// completion line, and a file it was to replace keeps its old content.
TEST_F(Assembler, WriteFailuresKeepTheOldOutput) {
  std::string src;
  // 4000 cells of 28 characters are 112000 bytes, far more than the 8192 allowed below.
  for (int i = 0; i < 2000; ++i) src += std::to_string(i) + " PRINT\n";
  std::ofstream(in) << src;
  std::ofstream(out) << "old program";
  struct {
    std::string target, err;
    rlim_t limit;
  } cases[] = {
      {"/dev/full", "출력 쓰기 실패 (write failed): /dev/full: No space left on device\n", RLIM_INFINITY},
      {out, "출력 쓰기 실패 (write failed): " + out + ": File too large\n", 8192},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result;
    {
      FileSizeLimit limit(c.limit);
      result = compile_file(in.c_str(), c.target.c_str());
    }
    EXPECT_EQ(result, ASM_NO_OUTPUT) << c.target;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  std::ifstream f(out);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), "old program");
  // The same call without the limit succeeds, so the earlier failure came from the limit and not
  // from the path.
  testing::internal::CaptureStdout();
  EXPECT_EQ(compile_file(in.c_str(), out.c_str()), ASM_DONE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "어셈블 완료: " + in + " → " + out + " (4000 cubes, 0 레이블)\n");
}

// -1 means that no mnemonic matches. Op::CELL_NEW is reached by CELL and not by its own name, and
// neither case nor a trailing space is forgiven.
TEST(AsmLookup, MnemonicsMatchExactly) {
  struct Row {
    const char* token;
    int op;
  } rows[] = {{"NOP", op_num(Op::NOP)},
              {"HALT", op_num(Op::HALT)},
              {"POP", op_num(Op::POP)},
              {"DROP", op_num(Op::POP)},
              {"ADD", op_num(Op::ADD)},
              {"+", op_num(Op::ADD)},
              {"BIT_AND", op_num(Op::TRIT_AND)},
              {"TRIT_AND", op_num(Op::TRIT_AND)},
              {"SHR", op_num(Op::TSHR)},
              {"TSHR", op_num(Op::TSHR)},
              {"CELL", op_num(Op::CELL_NEW)},
              {"ISA_ENC", op_num(Op::ISA_ENCODE)},
              {"PAULI", op_num(Op::PAULI)},
              {"COEF_FIELD", op_num(Op::COEF_FIELD)},
              {"AUD_INIT", op_num(Op::AUD_INIT)},
              {"add", -1},
              {"", -1},
              {"-", -1},
              {"CELL_NEW", -1},
              {"ADD ", -1},
              {"AUD_SAMPLE_W", op_num(Op::AUD_SAMPLE_W)},
              {"TRUNC_MOD", op_num(Op::TRUNC_MOD)}};
  for (const Row& r : rows) EXPECT_EQ(asm_lookup(r.token), r.op) << r.token;
}

}  // namespace
