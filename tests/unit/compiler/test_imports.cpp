#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "compiler/driver.h"
#include "compiler/lexer.h"
#include "compiler/stages.h"

using namespace nurokc;
namespace fs = std::filesystem;

namespace {

// Every case works in a directory of its own, which stands for the input file's directory, and
// starts with no file imported: the pass keeps what it spliced for the whole process.
class Imports : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/nurokc_imports_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root = templ;
    src_dir = root;
    g_exec_dir.clear();
    unsetenv("ZORVIK_STD");
    imports_reset();
  }
  void TearDown() override {
    unsetenv("ZORVIK_STD");
    fs::remove_all(root);
  }

  void write(const std::string& rel, const std::string& text) {
    fs::path p = rel[0] == '/' ? fs::path(rel) : fs::path(root) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  // The source after the pass; err receives what it wrote.
  std::string run(const std::string& text, std::string* err = nullptr) {
    set_source(text.data(), static_cast<int32_t>(text.size()));
    testing::internal::CaptureStderr();
    preprocess_imports();
    std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return std::string(src, src_len);
  }

  std::string root;
};

// Bytes a library file may bring: its buffer holds them and a NUL.
constexpr size_t FILE_TEXT_MAX = 4194303;

std::string framed(const std::string& name, const std::string& text) {
  return ";@source:" + name + "\n" + text + "\n;@source:main\n";
}

std::string blanks(const std::string& statement) { return std::string(statement.size(), ' '); }

std::string spliced_line(const std::string& path, const std::string& framed_text) {
  return "[가져오기] " + path + " (" + std::to_string(framed_text.size()) + "바이트)\n";
}

TEST_F(Imports, SplicesTheFileFramedByMarkers) {
  write("sp.nur", "함수 f() { }\n");
  std::string err;
  std::string got = run("가져오기 \"sp.nur\" // 뒤\n출력(1)\n", &err);
  std::string lib = framed("sp.nur", "함수 f() { }\n");
  EXPECT_EQ(got, lib + " // 뒤\n출력(1)\n");
  EXPECT_EQ(err, spliced_line("sp.nur", lib));
}

// A second import of the same path, or of the same file name in another directory, is blanked
// without a message; a namespace clause is still announced, and the file keeps its first prefix.
TEST_F(Imports, EachFileIsSplicedOnce) {
  write("once.nur", "A\n");
  write("sub/once.nur", "B\n");
  std::string err;
  std::string again = "가져오기 \"once.nur\"", other = "가져오기 \"sub/once.nur\"";
  std::string got = run("가져오기 \"once.nur\"\n" + again + "\n" + other + "\n", &err);
  std::string lib = framed("once.nur", "A\n");
  EXPECT_EQ(got, lib + "\n" + blanks(again) + "\n" + blanks(other) + "\n");
  EXPECT_EQ(err, spliced_line("once.nur", lib));

  write("dn.nur", "함수 f()\n");
  std::string renamed = "가져오기 \"dn.nur\" 이름 을";
  got = run("가져오기 \"dn.nur\" 이름 갑\n" + renamed + "\n", &err);
  lib = framed("dn.nur", "함수 갑_f()\n");
  EXPECT_EQ(got, lib + "\n" + blanks(renamed) + "\n");
  EXPECT_EQ(err,
            "[가져오기] 네임스페이스: 갑\n" + spliced_line("dn.nur", lib) + "[가져오기] 네임스페이스: 을\n");
}

TEST_F(Imports, KeywordsInCommentsStringsAndAfterSemicolonsImportNothing) {
  write("nx.nur", "X\n");
  const char* texts[] = {
      "// 가져오기 \"nx.nur\"\n",
      "  ; 가져오기 \"nx.nur\"\n",
      "변수 x = 1; 가져오기 \"nx.nur\"\n",
      "출력(\"가져오기 \\\"nx.nur\\\"\")\n",
      "가져오기 nx.nur\n",
      "가져오기 \"nx.nur\n",
      "    가져오기",
  };
  for (const char* text : texts) {
    std::string err;
    EXPECT_EQ(run(text, &err), text);
    EXPECT_EQ(err, "") << text;
  }
}

TEST_F(Imports, StatementForms) {
  struct Case {
    const char* file;
    const char* text;
    const char* after;    // what follows the spliced file
    const char* library;  // the file's text once its namespace is applied
    const char* ns_message;
  } cases[] = {
      {"f1.nur", "가져오기\"f1.nur\"\n", "\n", "함수 g()", ""},
      {"f2.nur", "가져오기 \"f2.nur\"이름수\n", "\n", "함수 수_g()", "[가져오기] 네임스페이스: 수\n"},
      {"f3.nur", "가져오기 \"f3.nur\" 이름\n", " 이름\n", "함수 g()", ""},
      {"f4.nur", "가져오기 \"f4.nur\"\t이름\tns\r\n", "\n", "함수 ns\r_g()",
       "[가져오기] 네임스페이스: ns\r\n"},
      {"f5.nur", "가져오기 \"f5.nur\" 이름 a;b\n", ";b\n", "함수 a_g()", "[가져오기] 네임스페이스: a\n"},
      // The quote after a backslash is escaped, so the keyword stands outside the literal.
      {"f6.nur", "\"a\\\"\" 가져오기 \"f6.nur\"\n", "\n", "함수 g()", ""},
  };
  for (const Case& c : cases) {
    write(c.file, "함수 g()");
    std::string err;
    std::string got = run(c.text, &err);
    std::string lib = framed(c.file, c.library);
    size_t at = std::string(c.text).find("가져오기");
    EXPECT_EQ(got, std::string(c.text, at) + lib + c.after) << c.text;
    EXPECT_EQ(err, c.ns_message + spliced_line(c.file, lib)) << c.text;
  }
  // A keyword that ends a longer word still starts an import; a namespace name of 120 bytes
  // does not count, and the clause stays in the text.
  write("f7.nur", "함수 g()");
  std::string long_name(120, 'n');
  std::string got = run("X가져오기 \"f7.nur\" 이름 " + long_name + "\n");
  EXPECT_EQ(got, "X" + framed("f7.nur", "함수 g()") + " 이름 " + long_name + "\n");
}

TEST_F(Imports, NamespacePrefixesTheNameAfterEveryFunctionWord) {
  write("nsl.nur",
        "함수 더하기(a, b) { 반환 더하기(a, b) }\n// 함수 목록\n함수\n(x)\n함수\t \t이름 끝 함수 ");
  std::string got = run("가져오기 \"nsl.nur\" 이름 수학\n");
  EXPECT_EQ(got,
            framed("nsl.nur",
                   "함수 수학_더하기(a, b) { 반환 수학_더하기(a, b) }\n// 함수 수학_목록\n함수수학_\n(x)\n"
                   "함수\t \t수학_이름 끝 함수 ") +
                "\n");
}

bool name_byte(char c) {
  return static_cast<unsigned char>(c) >= 0x80 || isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The namespace rewrite as stated: each "함수" followed by blanks and one more byte gains the
// prefix before that byte, and so does each call of a name defined there (a whole name, then
// blanks and "("); the insertions are made from the end of the text towards its start. The
// texts hold no string literal or comment.
std::string namespaced_by_steps(std::string t, const std::string& ns) {
  const std::string word = "함수";
  std::set<size_t> at;
  std::set<std::string> names;
  for (size_t j = 0; j + 7 <= t.size(); ++j) {
    if (t.compare(j, word.size(), word) != 0) continue;
    size_t k = j + word.size();
    while (k < t.size() && (t[k] == ' ' || t[k] == '\t')) ++k;
    if (k == t.size()) continue;
    at.insert(k);
    size_t e = k;
    while (e < t.size() && name_byte(t[e])) ++e;
    if (e > k) names.insert(t.substr(k, e - k));
  }
  for (size_t j = 0; j < t.size(); ++j) {
    if (!name_byte(t[j]) || (j > 0 && name_byte(t[j - 1]))) continue;
    size_t e = j;
    while (e < t.size() && name_byte(t[e])) ++e;
    size_t q = e;
    while (q < t.size() && (t[q] == ' ' || t[q] == '\t')) ++q;
    if (q < t.size() && t[q] == '(' && names.count(t.substr(j, e - j))) at.insert(j);
  }
  for (auto it = at.rbegin(); it != at.rend(); ++it) t.insert(*it, ns + "_");
  return t;
}

TEST_F(Imports, NamespaceRewriteMatchesTheStepwiseRewrite) {
  const char* pieces[] = {"함수", " ", "\t", "x", "\n", "함", "(", "함수함수"};
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int n = rng() % 24; n > 0; --n) text += pieces[rng() % 8];
    std::string file = "rnd" + std::to_string(i) + ".nur";
    write(file, text);
    std::string got = run("가져오기 \"" + file + "\" 이름 ab");
    std::string want = text.size() >= 7 ? namespaced_by_steps(text, "ab") : text;
    EXPECT_EQ(got, framed(file, want)) << text;
  }
}

TEST_F(Imports, SearchOrderOfTheLibraryDirectories) {
  g_exec_dir = root + "/bin";
  setenv("ZORVIK_STD", (root + "/std").c_str(), 1);
  struct Case {
    const char* path;
    const char* found;  // the file, relative to the case directory
  } cases[] = {
      {"lo_a", "std/lo_a.nur"},
      {"lo_b.nur", "std/lo_b"},
      {"lo_c.누록", "std/lo_c.nur"},
      {"lo_d", "bin/libs/lo_d"},
      {"lo_e", "libs/lo_e.누록"},
      {"lo_f", "lo_f"},
      {"lo_g", "std/lo_g.nur"},
      {"sub/lo_h.nur", "sub/lo_h.nur"},
      {"/nonexistent/lo_j", "std/nonexistent/lo_j.nur"},
  };
  const char* decoys[] = {"std/lo_b.nur", "std/lo_d", "std/lo_e", "std/lo_f", "std/sub/lo_h.nur"};
  for (const char* d : decoys) write(d, "decoy");
  fs::create_directories(root + "/std/lo_g");
  for (const Case& c : cases) write(c.found, c.found);
  for (const Case& c : cases) {
    std::string err;
    std::string got = run(std::string("가져오기 \"") + c.path + "\"\n", &err);
    std::string path = c.path;
    EXPECT_EQ(got, framed(path.substr(path.rfind('/') + 1), c.found) + "\n") << c.path;
  }
  // An absolute path is tried as written first; an empty ZORVIK_STD names the root.
  write("abs/lo_i.nur", "abs");
  EXPECT_EQ(run("가져오기 \"" + root + "/abs/lo_i.nur\"\n"), framed("lo_i.nur", "abs") + "\n");
  setenv("ZORVIK_STD", "", 1);
  write("root/lo_k.nur", "rooted");
  std::string from_root = root.substr(1) + "/root/lo_k";
  EXPECT_EQ(run("가져오기 \"" + from_root + "\"\n"), framed("lo_k", "rooted") + "\n");
}

// Imports expand depth first where the importing file stands; relative paths start from the
// input file's directory also inside a library, so a neighbour in the library is found through
// the library search. After an inner file the source name is "main" again.
TEST_F(Imports, NestedImportsExpandDepthFirst) {
  setenv("ZORVIK_STD", (root + "/std").c_str(), 1);
  write("std/nest_a.nur", "A1\n가져오기 \"nest_b.nur\"\nA2\n");
  write("std/nest_b.nur", "B\n");
  std::string got = run("가져오기 \"nest_a.nur\"\nM\n");
  EXPECT_EQ(got, framed("nest_a.nur", "A1\n" + framed("nest_b.nur", "B\n") + "\nA2\n") + "\nM\n");

  testing::internal::CaptureStderr();
  tokenize_source();
  testing::internal::GetCapturedStderr();
  struct Expect {
    const char* text;
    const char* source;
    int32_t line;
  } want[] = {{"A1", "nest_a.nur", 2}, {"B", "nest_b.nur", 4}, {"A2", "main", 8}, {"M", "main", 12}};
  ASSERT_EQ(token_count, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(tokens[i].text, want[i].text);
    EXPECT_STREQ(tokens[i].source, want[i].source) << want[i].text;
    EXPECT_EQ(tokens[i].line, want[i].line) << want[i].text;
  }
}

TEST_F(Imports, ACycleSplicesEachFileOnce) {
  write("cy_a.nur", "가져오기 \"cy_b.nur\"\nA\n");
  write("cy_b.nur", "가져오기 \"cy_a.nur\"\nB\n");
  std::string err;
  std::string got = run("가져오기 \"cy_a.nur\"\n", &err);
  std::string inner = framed("cy_b.nur", blanks("가져오기 \"cy_a.nur\"") + "\nB\n");
  EXPECT_EQ(got, framed("cy_a.nur", inner + "\nA\n") + "\n");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

TEST_F(Imports, AMissingFileIsReportedAndBlanked) {
  std::string err;
  std::string missing = "가져오기 \"없는파일.nur\" 이름 없음";
  std::string got = run(missing + "\n변수 x = 1\n", &err);
  EXPECT_EQ(got, blanks(missing) + "\n변수 x = 1\n");
  EXPECT_EQ(err,
            "[가져오기] 네임스페이스: 없음\n[가져오기/import] 파일 없음 (file not found): 없는파일.nur\n");
  // A path that spans lines keeps its newlines, so the lines after it keep their numbers.
  got = run("가져오기 \"없는\n파일.nur\"\n변수 x = 1\n", &err);
  EXPECT_EQ(got, blanks("가져오기 \"없는") + "\n" + blanks("파일.nur\"") + "\n변수 x = 1\n");
}

// Two paths that lead to one file, a stem and the stem with its ending, splice it once.
TEST_F(Imports, PathsToOneFileSpliceItOnce) {
  setenv("ZORVIK_STD", (root + "/std").c_str(), 1);
  write("std/mstem.nur", "C\n");
  std::string err;
  std::string again = "가져오기 \"mstem.nur\"";
  std::string got = run("가져오기 \"mstem\"\n" + again + "\n", &err);
  std::string lib = framed("mstem", "C\n");
  EXPECT_EQ(got, lib + "\n" + blanks(again) + "\n");
  EXPECT_EQ(err, spliced_line("mstem", lib));
}

// The names tried are held whole: a name past a thousand bytes is not cut into a shorter one
// that names another file.
TEST_F(Imports, LongPathsAreNotCut) {
  std::string dir;
  while (dir.size() < 900) dir += std::string(100, 'd') + "/";
  std::string file = std::string(200, 'f') + ".nur";
  std::string path = dir + file;
  size_t cut = 1023 - (src_dir.size() + 1);
  ASSERT_LT(cut, path.size());
  ASSERT_GT(cut, dir.size());
  write(path.substr(0, cut), "cut");
  write(path, "whole");
  EXPECT_EQ(run("가져오기 \"" + path + "\"\n"), framed(file, "whole") + "\n");
}

TEST_F(Imports, SizeLimits) {
  // A splice that would fill the source buffer is refused and the statement stays.
  write("big.nur", std::string(1000, 'b'));
  std::string text = "가져오기 \"big.nur\"\n" + std::string(SRC_MAX - 500, 'm');
  std::string err;
  EXPECT_EQ(run(text, &err), text);
  EXPECT_EQ(err, "[가져오기/import] 소스 크기 초과 (source size exceeded)\n");

  // A file is read up to its buffer, and a text too long for the markers goes in without them.
  write("huge.nur", std::string(4500000, 'h'));
  std::string got = run("가져오기 \"huge.nur\"", &err);
  EXPECT_EQ(got, std::string(FILE_TEXT_MAX, 'h'));
  EXPECT_EQ(err, "[가져오기] huge.nur (4194303바이트)\n");

  // Namespace prefixes that would fill the buffer are left out, the first ones of the text.
  std::string head = "함수 a\n함수 b\n함수 c\n";
  std::string tail(FILE_TEXT_MAX - 5 - head.size(), 't');
  write("nsbig.nur", head + tail);
  EXPECT_EQ(run("가져오기 \"nsbig.nur\" 이름 N"), "함수 a\n함수 N_b\n함수 N_c\n" + tail);
}

}  // namespace

namespace {

// The search order: beside the executable, the install directory's libraries, ZORVIK_STD, the
// downloaded library, the platform applications directory, the install directory itself.
TEST(ImportSearch, LibraryDirectoriesInOrder) {
  std::string saved = g_exec_dir;
  g_exec_dir = "/opt/z/bin";
  setenv("ZORVIK_STD", "/std", 1);
  std::vector<std::string> want = {"/opt/z/bin/libs",
                                   "/opt/z/bin/../libs",
                                   std::string(ZORVIK_INSTALL_DIR) + "/libs",
                                   std::string(ZORVIK_INSTALL_DIR) + "/pkg/libs",
                                   "/std",
                                   ZORVIK_STD_INSTALL_DIR,
                                   ZORVIK_APPS_DIR,
                                   ZORVIK_INSTALL_DIR};
  EXPECT_EQ(library_dirs(), want);
  unsetenv("ZORVIK_STD");
  g_exec_dir.clear();
  want.erase(want.begin(), want.begin() + 2);
  want.erase(want.begin() + 2);
  EXPECT_EQ(library_dirs(), want);
  g_exec_dir = saved;
}

}  // namespace
