/*
 * Checks that clipboard copy and paste choose the external tool that fits the session and pass the
 * text through it. Shell scripts play the tools, and the tests compare the files these leave in a
 * temporary directory. The choice depends on PATH, WAYLAND_DISPLAY and DISPLAY, which belong to
 * the whole process, so a test sets the variables and writes its scripts before it calls copy or
 * paste.
 */
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/clipboard.h"

namespace {

// A private directory on PATH with fake clipboard tools that log how they were called.
class Clipboard : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorvik_clip_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    // The fakes come first so that they win over installed tools; the system directories stay
    // because the scripts call cat.
    setenv("PATH", (dir_ + ":/usr/bin:/bin").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // FTW_DEPTH visits the contents before their directory, which remove() can delete only once it
    // is empty.
    nftw(
        dir_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 8,
        FTW_DEPTH | FTW_PHYS);
  }
  // A tool that logs its name and arguments, stores its input and prints "from <name>".
  void fake(const std::string& name) {
    std::string path = dir_ + "/" + name;
    // Without arguments $* is empty and the logged line ends in a space, as in "wl-copy ". The
    // temporary stream closes with this statement, so the script is complete before anything runs
    // it.
    std::ofstream(path) << "#!/bin/sh\necho \"" << name << " $*\" >> \"" << dir_ << "/log\"\n"
                        << "cat > \"" << dir_ << "/in." << name << "\"\nprintf 'from " << name << "'\n";
    chmod(path.c_str(), 0755);
  }
  std::string slurp(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string paste() {
    char buf[64];
    long n = zorvik_clip_paste(buf, sizeof buf);
    return n < 0 ? "<failed>" : std::string(buf, n);
  }
  std::string dir_, saved_path_;
};

TEST_F(Clipboard, ToolOfTheSession) {
  struct Case {
    const char* what;
    const char* wayland;
    const char* display;
    std::vector<std::string> tools;
    std::string log;
  } cases[] = {
      {"wayland", "wayland-0", ":0", {"wl-copy", "wl-paste", "xclip"}, "wl-copy \nwl-paste --no-newline\n"},
      {"x with xclip",
       nullptr,
       ":0",
       {"xclip", "xsel", "wl-copy"},
       "xclip -selection clipboard -in\nxclip -selection clipboard -out\n"},
      {"x with xsel only", nullptr, ":0", {"xsel"}, "xsel --clipboard --input\nxsel --clipboard --output\n"},
      {"wayland without its tools falls back to x",
       "wayland-0",
       ":0",
       {"xsel"},
       "xsel --clipboard --input\nxsel --clipboard --output\n"},
  };
  for (const Case& c : cases) {
    // Each case needs an empty log and only its own tools. TearDown has to come first: it restores
    // PATH, which SetUp then saves again.
    TearDown();
    SetUp();
    if (c.wayland) setenv("WAYLAND_DISPLAY", c.wayland, 1);
    if (c.display) setenv("DISPLAY", c.display, 1);
    for (const std::string& t : c.tools) fake(t);
    EXPECT_EQ(zorvik_clip_copy("text", 4), 0) << c.what;
    std::string out = paste();
    EXPECT_EQ(out.substr(0, 5), "from ") << c.what;
    EXPECT_EQ(slurp("log"), c.log) << c.what;
  }
}

TEST_F(Clipboard, CopyHandsOverEveryByte) {
  setenv("DISPLAY", ":0", 1);
  fake("xclip");
  std::string big(300000, 'b');  // more than a pipe holds at once
  EXPECT_EQ(zorvik_clip_copy(big.data(), big.size()), 0);
  // Reading the file straight away relies on the copy returning only after the tool has finished.
  EXPECT_EQ(slurp("in.xclip"), big);
}

TEST_F(Clipboard, FailuresWithoutATool) {
  fake("xclip");  // on PATH, but no session to serve
  EXPECT_EQ(zorvik_clip_copy("t", 1), -1);
  EXPECT_EQ(paste(), "<failed>");
  setenv("DISPLAY", ":0", 1);
  // Rewriting the existing file keeps the execute permission that fake() gave it.
  std::ofstream(dir_ + "/xclip") << "#!/bin/sh\nexit 1\n";  // a tool that stops before reading
  EXPECT_EQ(zorvik_clip_copy("t", 1), -1);
  // A tool that runs but prints nothing gives an empty paste, unlike the missing session above,
  // which fails.
  EXPECT_EQ(paste(), "");
}

}  // namespace
