// The REPL on a pseudo-terminal, typed into line by line as a person would: the echo, the
// prompts and the children's output have to appear in order on one screen.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "test_repl_fixture.h"

using namespace repl_fixture;

namespace {

constexpr int WAIT_MS = 10000;

class ReplTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    install_fakes(bin_.path());
    fflush(stdout);
    fflush(stderr);
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      mem_init();
      sp = 0;
      mem_count = BUMP_BASE;
      snprintf(g_exec_dir, EXEC_DIR_SIZE, "%s", bin_.path().c_str());
      int rc = repl_main();
      fflush(stdout);
      _exit(rc);
    }
  }
  void TearDown() override {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads the screen until it shows text after what was already consumed; returns what came
  // before and including it. The screen is compared without colours and carriage returns.
  std::string until(const std::string& text) {
    for (;;) {
      std::string shown = tidy(screen_);
      size_t at = shown.find(text, seen_);
      if (at != std::string::npos) {
        std::string part = shown.substr(seen_, at + text.size() - seen_);
        seen_ = at + text.size();
        return part;
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, WAIT_MS) <= 0) break;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      screen_.append(buf, n);
    }
    ADD_FAILURE() << "never shown: " << text << "\nscreen after the last match:\n"
                  << tidy(screen_).substr(seen_);
    return "";
  }
  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), (ssize_t)keys.size());
  }
  int exit_status() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string tidy(const std::string& s) {
    std::string out;
    for (char c : plain(s))
      if (c != '\r') out += c;
    return out;
  }

  ScratchDir bin_;
  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string screen_;
  size_t seen_ = 0;
};

TEST_F(ReplTerminal, ASessionAtTheKeyboard) {
  EXPECT_EQ(until("조르빅> "), tidy(BANNER) + "조르빅> ");

  type("도움\r");
  EXPECT_EQ(
      until("조르빅> "),
      "도움\n\n  누록씨 코드  직접 입력하면 실행 (출력값, 변수, 함수 등)\n  rpn        RPN 스택 계산기 모드\n"
      "  스택       현재 스택 표시\n  히스토리   입력 이력\n  완성 <접두사> 키워드 자동완성\n"
      "  종료       REPL 종료\n\n조르빅> ");

  type("완성 TCP\r");
  EXPECT_EQ(until("조르빅> "), "완성 TCP\n\n  TCP대기\n  TCP수락\n  TCP읽기\n  TCP쓰기\n  TCP닫기\n조르빅> ");
  type("완성xyz\r");
  EXPECT_EQ(until("조르빅> "), "완성xyz\n  일치 없음\n조르빅> ");

  type("rpn\r");
  EXPECT_EQ(until(">> "), "rpn\nRPN 모드 — 숫자:push +-*/%:연산 .:출력 =:스택 q:나가기\n>> ");
  type("3 4 +\r");
  EXPECT_EQ(until(">> "), "3 4 +\n>> ");
  type("=\r");
  EXPECT_EQ(until(">> "), "=\n[7] (깊이 1)\n>> ");
  type("q\r");
  EXPECT_EQ(until("조르빅> "), "q\n조르빅> ");

  // A compiled line's output comes between the echo of the line and the next prompt.
  type("출력(1)\r");
  EXPECT_EQ(until("조르빅> "), "출력(1)\nran run: PROGRAM 출력(1)\nruntime note\n조르빅> ");
  type("출력(fail)\r");
  EXPECT_EQ(until("조르빅> "), "출력(fail)\n줄(line) 1: 미정의 변수 (undefined variable) 'fail'\n조르빅> ");
  EXPECT_NE(screen_.find("\033[31m줄(line) 1"), std::string::npos);

  type("히스토리\r");
  EXPECT_EQ(until("조르빅> "),
            "히스토리\n    1 도움\n    2 완성 TCP\n    3 완성xyz\n    4 rpn\n    5 3 4 +\n    6 =\n"
            "    7 출력(1)\n    8 출력(fail)\n    9 히스토리\n조르빅> ");

  type("\x04");  // end of input at the start of a line
  EXPECT_EQ(exit_status(), 0);
}

TEST_F(ReplTerminal, EndOfInputInsideTheCalculatorEndsTheRepl) {
  until("조르빅> ");
  type("rpn\r");
  until(">> ");
  type("2 3 * .\r");
  EXPECT_EQ(until(">> "), "2 3 * .\n6\n>> ");
  type("\x04");
  EXPECT_EQ(exit_status(), 0);
}

TEST_F(ReplTerminal, ExitWord) {
  until("조르빅> ");
  type("종료\r");
  EXPECT_EQ(exit_status(), 0);
}

}  // namespace
