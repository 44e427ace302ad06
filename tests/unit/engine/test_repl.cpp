// The REPL driven through a pipe: commands, history, completion, the calculator and
// compiled lines (with fake programs beside the REPL).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/opcode_names.h"
#include "core/strpool.h"
#include "test_repl_fixture.h"

using namespace repl_fixture;

namespace {

// The output of each command: what comes between its prompt and the next one.
std::vector<std::string> answers(const std::string& out, const std::string& prompt = PROMPT) {
  // The text before the first prompt (the banner) is dropped, and the prompt shown at the end of
  // input adds an empty last part. A session that ends with its input so gives one part more than
  // it has lines, and line n is answered in part n - 1.
  std::vector<std::string> parts;
  size_t at = out.find(prompt);
  while (at != std::string::npos) {
    size_t from = at + prompt.size();
    at = out.find(prompt, from);
    parts.push_back(out.substr(from, at == std::string::npos ? std::string::npos : at - from));
  }
  return parts;
}

// Both ends are included, and a `to` below `from` gives an empty string.
std::string numbered_lines(int from, int to, const char* prefix) {
  std::string s;
  for (int i = from; i <= to; ++i) s += prefix + std::to_string(i) + "\n";
  return s;
}

TEST(Repl, BannerPromptAndEndOfInput) {
  ReplResult r = run_repl("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + PROMPT);
  EXPECT_EQ(r.err, "");
  // Empty lines only show the prompt again; a last line without newline still counts.
  r = run_repl("\n\n도움");
  EXPECT_EQ(r.status, 0);
  // Three lines, the last without its newline, and the prompt that meets the end of input make
  // four parts.
  ASSERT_EQ(answers(r.out).size(), 4u);
  EXPECT_EQ(answers(r.out)[0], "");
  EXPECT_NE(answers(r.out)[2].find("REPL 종료"), std::string::npos);
}

TEST(Repl, HelpWords) {
  const std::string help =
      "\n  \033[36m누록씨 코드\033[0m  직접 입력하면 실행 (출력값, 변수, 함수 등)\n"
      "  \033[36mrpn\033[0m        RPN 스택 계산기 모드\n"
      "  \033[36m스택\033[0m       현재 스택 표시\n"
      "  \033[36m히스토리\033[0m   입력 이력\n"
      "  \033[36m완성 <접두사>\033[0m 키워드 자동완성\n"
      "  \033[36m종료\033[0m       REPL 종료\n\n";
  for (const char* word : {"도움", "help", "?"}) {
    ReplResult r = run_repl(std::string(word) + "\n");
    EXPECT_EQ(r.out, BANNER + PROMPT + help + PROMPT) << word;
  }
}

// The help word after the exit word must stay unread: a second prompt or any help text in the
// output would fail the exact comparison.
TEST(Repl, ExitWordsEndAtOnce) {
  for (const char* word : {"종료", "q", "exit"}) {
    ReplResult r = run_repl(std::string(word) + "\n도움\n");
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.out, BANNER + PROMPT) << word;
  }
  // Only the whole line is an exit word.
  ScratchDir bin;
  install_fakes(bin.path());
  // A trailing space, a longer word and a longer Korean word are each taken as ordinary input, so
  // three lines and the final prompt make four parts. The fakes are there because such lines may
  // go on to the compiler.
  ReplResult r = run_repl("q \nquit\n종료하기\n", bin.path());
  EXPECT_EQ(answers(r.out).size(), 4u);
}

TEST(Repl, HistoryStoresARepeatOnceAndListsTheNewestTwenty) {
  // Only a repeat straight after its twin is left out: the help word comes back as entry 3 because
  // the stack command stands between. The listing also holds the line that asked for it, so a line
  // is stored before it is carried out.
  ReplResult r = run_repl("도움\n도움\n스택\n도움\n히스토리\n");
  EXPECT_EQ(plain(answers(r.out)[4]), "    1 도움\n    2 스택\n    3 도움\n    4 히스토리\n");

  // 101 distinct lines: the first is dropped, and the listing shows the newest 20 of the 100.
  std::string input = numbered_lines(1, 100, "완성zz");
  input += "히스토리\n";
  r = run_repl(input);
  // 100 completion lines come first, so the listing is the answer at index 100. With the oldest
  // line gone, entry i holds word i + 1: entry 81 is 완성zz82 and entry 99 is 완성zz100.
  std::string listing = plain(answers(r.out).at(100));
  std::string want;
  for (int i = 81; i <= 99; ++i) want += "   " + std::to_string(i) + " 완성zz" + std::to_string(i + 1) + "\n";
  want += "  100 히스토리\n";
  EXPECT_EQ(listing, want);
}

TEST(Repl, HistoryListingFormat) {
  ReplResult r = run_repl("히스토리\n");
  EXPECT_EQ(answers(r.out)[0], "  \033[2m  1\033[0m 히스토리\n");
}

TEST(Repl, CompletionOverTheSixtyFourWords) {
  std::string all = "\n";
  // The expected list is built from the REPL's own keyword table, so it follows a changed word or
  // order by itself; the TCP and 버퍼 lists below are written out and have to be updated by hand.
  for (int i = 0; i < REPL_KW_WORDS; ++i) all += std::string("  \033[36m") + repl_kw[i] + "\033[0m\n";
  const std::string tcp = "\n  TCP대기\n  TCP수락\n  TCP읽기\n  TCP쓰기\n  TCP닫기\n";
  const std::string none = "  \033[2m일치 없음\033[0m\n";
  struct Case {
    const char* line;
    std::string shown;
    bool colours;  // compare with the colour sequences
  };
  // At most one space between the command and its prefix is skipped. With two, the second belongs
  // to the prefix, and no keyword begins with a space.
  const Case cases[] = {
      {"완성", all, true},
      {"완성 ", all, true},
      {"완성 TCP", tcp, false},
      {"완성TCP", tcp, false},
      {"완성xyz", none, true},
      {"완성 xyz", none, true},
      {"완성  TCP", none, true},
      {"완성 버퍼", "\n  버퍼생성\n  버퍼쓰기\n  버퍼읽기\n  버퍼파일쓰기\n  버퍼SHA256\n", false},
      {"완성 참", "\n  참\n", false},
  };
  for (const Case& k : cases) {
    std::string got = answers(run_repl(std::string(k.line) + "\n").out).at(0);
    EXPECT_EQ(k.colours ? got : plain(got), k.shown) << k.line;
  }
}

TEST(Repl, CalculatorWorksOnTheStack) {
  struct Case {
    const char* lines;
    const char* stack;  // the stack view after the lines, without colours
  };
  // A '-' directly before a digit is a sign, so 5 -2 * gives -10. Characters that mean nothing are
  // passed over, and digits end at the first other character. A missing operand counts as zero: +
  // alone leaves 0, and 1+2+ goes 0 + 1 = 1, then 1 + 2 = 3.
  const Case cases[] = {
      {"3 4 +\n", "[7] (깊이 1)\n"},     {"5 -2 *\n", "[-10] (깊이 1)\n"},
      {"7 2 -\n", "[5] (깊이 1)\n"},     {"7 2 -\t\n", "[7, 2] (깊이 2)\n"},  // a '-' before a tab is skipped
      {"1 -x 2\n", "[1, 2] (깊이 2)\n"}, {"12 4 /\n7 3 %\n", "[3, 1] (깊이 2)\n"},
      {"10 20\n+\n", "[30] (깊이 1)\n"}, {"1+2+\n", "[3] (깊이 1)\n"},
      {"-7\n", "[-7] (깊이 1)\n"},       {"abd 4xyz\n", "[4] (깊이 1)\n"},
      {"+\n", "[0] (깊이 1)\n"},
  };
  for (const Case& k : cases) {
    ReplResult r = run_repl(std::string("rpn\n") + k.lines + "=\n");
    std::vector<std::string> parts = answers(r.out, RPN_PROMPT);
    ASSERT_FALSE(parts.empty()) << k.lines;
    // The last line sent is =, and the prompt after it adds an empty part, so the stack view is
    // the last part but one.
    EXPECT_EQ(plain(parts[parts.size() - 2]), k.stack) << k.lines;
    EXPECT_EQ(r.status, 0) << k.lines;
  }
}

TEST(Repl, CalculatorBannerPrintAndCells) {
  ReplResult r = run_repl("rpn\n6 7 * .\nc\n=\n");
  std::vector<std::string> parts = answers(r.out, RPN_PROMPT);
  EXPECT_EQ(r.out.substr(0, BANNER.size() + PROMPT.size()), BANNER + PROMPT);
  EXPECT_NE(
      r.out.find("\033[1mRPN 모드\033[0m — 숫자:push +-\033[2m*/%:연산 .:출력 =:스택 q:나가기\033[0m\n" +
                 RPN_PROMPT),
      std::string::npos);
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0], "42\n");
  EXPECT_EQ(parts[1], "\033[33m셀[10000]\033[0m\n");
  // The depth is 1 because '.' took the 42 off the stack when it printed it; only the cell pushed
  // by c is left.
  EXPECT_EQ(parts[2], "\033[2m[\033[0m\033[33m셀[10000]\033[0m\033[2m]\033[0m (깊이 1)\n");
}

TEST(Repl, CalculatorReturnsOnQAndKeepsItsStack) {
  // quit returns (its first letter is q); the stack lasts; q lines stay out of the history.
  ReplResult r = run_repl("rpn\n3 4 +\n\nquit\n스택\nrpn\n2 *\nq\nstack\n히스토리\n");
  std::vector<std::string> parts = answers(r.out);
  ASSERT_EQ(parts.size(), 6u);
  EXPECT_EQ(plain(parts[1]), "[7] (깊이 1)\n");
  EXPECT_EQ(plain(parts[3]), "[14] (깊이 1)\n");
  EXPECT_EQ(plain(parts[4]),
            "    1 rpn\n    2 3 4 +\n    3 스택\n    4 rpn\n    5 2 *\n    6 stack\n    7 히스토리\n");
  // The end of input inside the calculator ends the whole REPL.
  r = run_repl("rpn\n1\n");
  EXPECT_EQ(r.status, 0);
  // The output ends with the calculator's prompt: no main prompt follows, so the end of input is
  // not treated like q.
  EXPECT_EQ(r.out.substr(r.out.size() - RPN_PROMPT.size()), RPN_PROMPT);
}

TEST(Repl, StackViewShowsStringsCellsAndNumbers) {
  // The string's handle is pushed with the same call as -3 and 19999, so the view has to recognise
  // it by its value. A cell is known by its header type instead: 10014 is marked VT_CELL, while
  // 19999 without the mark stays a number.
  ReplResult r = run_repl("스택\n", "", [] {
    push_int(str_new_cstr("héllo"));
    Cube cell = int_to_cube(10014);
    cell.t[HDR_TYPE] = VT_CELL;
    push(cell);
    push_int(-3);
    push_int(19999);
  });
  EXPECT_EQ(answers(r.out)[0],
            "\033[2m[\033[0m\033[32m\"héllo\"\033[0m, \033[33m셀[10014]\033[0m, -3, 19999\033[2m]\033[0m "
            "(깊이 4)\n");
  r = run_repl("stack\n");
  EXPECT_EQ(answers(r.out)[0], "\033[2m[\033[0m\033[2m]\033[0m (깊이 0)\n");
}

// GoogleTest makes a new fixture object for each test, so each starts with its own directory of
// fake programs and a call log without entries from other tests.
class ReplCompile : public ::testing::Test {
 protected:
  void SetUp() override { install_fakes(bin_.path()); }
  ReplResult run(const std::string& input) { return run_repl(input, bin_.path()); }
  std::string log() { return read_file(bin_.file("calls.log")); }
  ScratchDir bin_;
};

TEST_F(ReplCompile, ALineThatCompilesRunsWithoutItsLoadAndStackLines) {
  ReplResult r = run("출력(1)\n");
  // The child's output, its standard error included, comes after the prompt.
  EXPECT_EQ(r.out, BANNER + PROMPT + "ran run: PROGRAM 출력(1)\nruntime note\n" + PROMPT);
  EXPECT_EQ(r.err, "");
}

TEST_F(ReplCompile, ACompileErrorShowsOnlyTheMessagesInRed) {
  ReplResult r = run("출력(fail)\n");
  EXPECT_EQ(r.err, "\033[31m줄(line) 1: 미정의 변수 (undefined variable) 'fail'\n\033[0m");
  // Two prompts in a row show that nothing was run after the failed compile.
  EXPECT_EQ(r.out, BANNER + PROMPT + PROMPT);
}

TEST_F(ReplCompile, AnRpnLineShowsTheCompilersOutputAndIsNotRun) {
  ReplResult r = run("넣어 3 넣어 4 더해 보여줘\n");
  EXPECT_EQ(r.out, BANNER + PROMPT + "RPN RESULT 7\n" + PROMPT);
  EXPECT_EQ(r.err, "경고: rpn note\n");
  // A refused RPN line: the compiler's own message, although it carries its prefix.
  r = run("넣어 fail\n");
  EXPECT_EQ(r.err,
            "\033[31m[nurokc] RPN 모드: nurokc_std.toau를 찾을 수 없습니다 (RPN mode: nurokc_std.toau not "
            "found)\n\033[0m");
  EXPECT_EQ(r.out, BANNER + PROMPT + PROMPT);
}

TEST_F(ReplCompile, WorkFilesLiveInAPrivateDirectoryRemovedAtTheEnd) {
  ReplResult r = run("출력(1)\n출력(2)\nrpn\nq\n출력(3)\n");
  ASSERT_EQ(r.status, 0);
  std::istringstream calls(log());
  std::string path, mode, first;
  int n = 0;
  // Each call of the compiler leaves a path and a mode in the log, split at white space. The rpn
  // and q lines compile nothing, so three entries are expected from five lines.
  while (calls >> path >> mode) {
    ++n;
    EXPECT_EQ(mode, "700");
    EXPECT_EQ(path.rfind("/tmp/zorvik_repl.", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.rfind('/')), "/_zorvik_repl.누록");
    if (first.empty()) first = path;
    EXPECT_EQ(path, first);  // one directory for the whole session
  }
  EXPECT_EQ(n, 3);
  struct stat st;
  EXPECT_NE(stat(first.substr(0, first.rfind('/')).c_str(), &st), 0) << "directory left behind";
}

TEST(ReplPaths, ProgramsInADirectoryWithShellCharacters) {
  // The quote, dollar sign, semicolon, backticks and spaces would each change or split a shell
  // command that held this path unquoted. The program's normal output shows that the path arrives
  // whole.
  ScratchDir bin("it's $HOME; `true` \"x\"");
  install_fakes(bin.path());
  ReplResult r = run_repl("출력(1)\n", bin.path());
  EXPECT_EQ(plain(answers(r.out).at(0)), "ran run: PROGRAM 출력(1)\nruntime note\n");
  EXPECT_EQ(r.err, "");
}

TEST(ReplPaths, NonExecutableProgramsBesideTheReplAreNotUsed) {
  ScratchDir bin;
  install_fakes(bin.path());
  // Only this one program loses its execute bit. An empty log shows that its fake was never
  // started, and the second check that no program ran afterwards.
  chmod(bin.file("nurokc_high").c_str(), 0644);
  ReplResult r = run_repl("출력(1)\n", bin.path());
  EXPECT_EQ(read_file(bin.file("calls.log")), "");
  EXPECT_EQ(answers(r.out).at(0).find("ran run"), std::string::npos);
}

}  // namespace
