/*
 * Feeds byte strings to the text and packed program readers and compares the cubes that end up in
 * program with cubes spelled as letters. Inputs pass through a temporary file, a named file or a
 * pipe; the result is read from three places: the return value, prog_len and the messages on
 * stderr. The loader keeps process-wide state (three_layer_mode, the capacity, the loaded
 * program), so the tests set it before a load and put changed settings back for the tests that
 * follow.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/loader.h"
#include "vm_fixture.h"

namespace {

// A cube written as 27 letters: T +1, O 0, A -1, X -2; shorter strings are zero-filled.
Cube letters(const std::string& s) {
  // The cube starts zeroed and the loop stops at CUBE_TRITS, so a short string is filled up and
  // letters past the 27th are dropped.
  Cube c{};
  for (size_t k = 0; k < s.size() && k < CUBE_TRITS; ++k)
    c.t[k] = s[k] == 'T' ? 1 : s[k] == 'A' ? -1 : s[k] == 'X' ? -2 : 0;
  return c;
}

std::string loaded_letters(int i) {
  std::string s;
  for (int k = 0; k < CUBE_TRITS; ++k) {
    int8_t v = program[i].t[k];
    // A value outside the four known ones shows as '?', which no expected string contains, so it
    // fails the comparison instead of passing for a zero.
    s += v == 1 ? 'T' : v == -1 ? 'A' : v == -2 ? 'X' : v == 0 ? 'O' : '?';
  }
  return s;
}

// s must not be longer than CUBE_TRITS: the unsigned difference would wrap round to a huge fill
// count.
std::string pad(const std::string& s) { return s + std::string(CUBE_TRITS - s.size(), 'O'); }

FILE* stream_of(const std::string& bytes) {
  // fmemopen cannot take an empty buffer; a temporary file takes every input alike.
  FILE* f = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  return f;
}

int load_text(const std::string& bytes) { return load_toau_text(stream_of(bytes), "test"); }
int load_packed(const std::string& body) { return load_toaub_body(stream_of(body)); }

const std::string A27 = "TOATOATOATOATOATOATOATOATOA";

struct TextCase {
  const char* name;
  std::string input;
  std::vector<std::string> cubes;  // letters, zero-filled
};

TEST(TextLoader, Tolerance) {
  const std::vector<TextCase> cases = {
      {"three letters at the end of input", "TOA", {"TOA"}},
      {"27 letters and a separator", A27 + "U", {A27}},
      {"27 letters and two separators", A27 + "UU", {A27}},
      {"54 letters make two cubes", A27 + A27, {A27, A27}},
      {"every spelling of the trits", "t+1o0a-", {"TTTOOAA"}},
      {"comments between the letters", "TO; comment U\nA;end", {"TOA"}},
      {"other bytes are ignored", "T x\tO\r\n#A!", {"TOA"}},
      {"each separator ends a short cube", "TuO|AU", {"T", "O", "A"}},
      {"separators without letters load nothing", "UUu||", {}},
      {"empty input", "", {}},
      {"letters of the kind byte", pad("").substr(0, 26) + "A", {pad("").substr(0, 26) + "A"}},
  };
  // A separator ends a cube only if letters are pending. So 27 letters and "UU" make one cube,
  // "TuO|AU" makes three, and the U inside a comment ends nothing.
  for (const TextCase& c : cases) {
    reset_vm();
    three_layer_mode = 0;
    int n = load_text(c.input);
    // An assertion rather than an expectation, as the loop below uses n to index the expected
    // cubes.
    ASSERT_EQ(n, static_cast<int>(c.cubes.size())) << c.name;
    EXPECT_EQ(prog_len, n) << c.name;
    for (int i = 0; i < n; ++i) EXPECT_EQ(loaded_letters(i), pad(c.cubes[i])) << c.name << " cube " << i;
  }
}

TEST(TextLoader, ThreeLetterCubeIsOpcode356) {
  reset_vm();
  three_layer_mode = 0;
  ASSERT_EQ(load_text("TOA"), 1);
  EXPECT_EQ(program[0].t[HDR_KIND], KIND_OPCODE);
  EXPECT_EQ(cube_opcode(program[0]), 356);
  // The table is left to the runner, which builds it once after the optimiser; the old one
  // must not run the new cells.
  EXPECT_EQ(precomp_ready, 0);
}

TEST(TextLoader, ThreeLayerFilter) {
  // The three letters after these zeros are bytes 24, 25 and 26: the layer, a plain trit and the
  // kind. In "OTA" the layer is 0 and the kind -1, so whether such a cube stays depends on byte
  // 23, the one place where chain and o_cube differ.
  const std::string zeros24(24, 'O');
  const std::string t_cube = zeros24 + "TTT";  // layer +1
  const std::string o_cube =
      "OOOOOOOOOOOOOOOOOOOOOOOT"
      "OTA";                                       // byte 23 +1, kind -1
  const std::string chain = zeros24 + "OTA";       // kind -1, byte 23 0: kept
  const std::string float_mark = zeros24 + "ATT";  // layer -1: kept with layer 0
  struct {
    const char* name;
    std::string input;
    std::vector<std::string> cubes;
    std::string err;
  } cases[] = {
      {"T and O cubes dropped, the rest cleared",
       t_cube + "U" + o_cube + "U" + chain + "U" + float_mark + "U",
       {chain, zeros24 + "OTT"},
       " (3레이어: 2 T/O큐브 제거, 2 A큐브만 로드)"},
      {"nothing dropped writes nothing", chain + "U", {chain}, ""},
      {"a short last cube escapes the filter", zeros24 + "T", {zeros24 + "T"}, ""},
      {"a short cube ended by a separator is filtered",
       zeros24 + "TU",
       {},
       " (3레이어: 1 T/O큐브 제거, 0 A큐브만 로드)"},
  };
  // In the first case four cubes are read and two dropped; float_mark is kept but its layer byte
  // is cleared, which turns "ATT" into "OTT". The last two cases hold the same 25 letters and
  // differ only in the closing separator.
  for (const auto& c : cases) {
    reset_vm();
    three_layer_mode = 1;
    testing::internal::CaptureStderr();
    int n = load_text(c.input);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    // Put back before the assertion, which can leave the test early and would otherwise hand the
    // filter on to later tests.
    three_layer_mode = 0;
    ASSERT_EQ(n, static_cast<int>(c.cubes.size())) << c.name;
    for (int i = 0; i < n; ++i) EXPECT_EQ(loaded_letters(i), pad(c.cubes[i])) << c.name;
  }
}

// The 7-byte record of a cube: four 2-bit codes per byte, lowest bits first.
std::string record(const Cube& c) {
  std::string r(7, '\0');
  for (int k = 0; k < CUBE_TRITS; ++k) {
    int code = c.t[k] == 1 ? 1 : c.t[k] == -1 ? 2 : c.t[k] == -2 ? 3 : 0;
    // Trit k goes to byte k / 4 at bit 2 * (k % 4). "TOA" has the codes 1, 0 and 2, so its first
    // byte is 1 | 2 << 4 = 33. The 27 codes take 54 of the 56 bits; the top two stay 0.
    r[k / 4] = static_cast<char>(r[k / 4] | code << (2 * (k % 4)));
  }
  return r;
}

// The header after the magic: reserved bytes, flags, reserved, count little-endian.
std::string header(uint32_t count, uint8_t flags = 0) {
  std::string h(8, '\0');
  h[2] = static_cast<char>(flags);
  for (int b = 0; b < 4; ++b) h[4 + b] = static_cast<char>(count >> (8 * b));
  return h;
}

TEST(PackedLoader, Cases) {
  const std::string a = pad("TOA"), b = pad("AAT"), sep = pad(std::string(26, 'O') + "X");
  struct {
    const char* name;
    std::string body;
    int result;
    int32_t len;
    std::vector<std::string> cubes;
    std::string err;
  } cases[] = {
      {"count 0 loads nothing", header(0), 0, 0, {}, ""},
      {"two records", header(2) + record(letters(a)) + record(letters(b)), 2, 2, {a, b}, ""},
      {"code 3 is -2 in the kind byte", header(1) + record(letters(sep)), 1, 1, {sep}, ""},
      {"bytes after the last record are not read", header(1) + record(letters(a)) + "junk", 1, 1, {a}, ""},
      {"truncated header", std::string(5, '\0'), 0, 0, {}, ".toaub 헤더 손상 (truncated header)\n"},
      {"count beyond the records",
       header(3) + record(letters(a)),
       0,
       1,
       {a},
       ".toaub 본문 손상 (cube 1/3)\n"},
      {"a cut record",
       header(1) + record(letters(a)).substr(0, 4),
       0,
       0,
       {},
       ".toaub 본문 손상 (cube 0/1)\n"},
  };
  // Result and length are checked apart because a damaged body returns 0 yet keeps the cubes read
  // before the damage: a count of 3 with one record leaves prog_len at 1, and the message names
  // cube 1, counted from 0.
  for (const auto& c : cases) {
    reset_vm();
    three_layer_mode = 0;
    testing::internal::CaptureStderr();
    int n = load_packed(c.body);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    EXPECT_EQ(n, c.result) << c.name;
    ASSERT_EQ(prog_len, c.len) << c.name;
    for (int i = 0; i < c.len; ++i) EXPECT_EQ(loaded_letters(i), c.cubes[i]) << c.name;
  }
}

TEST(PackedLoader, FlagBitSetsTheThreeLayerFilter) {
  reset_vm();
  three_layer_mode = 0;
  Cube t = letters(std::string(24, 'O') + "TTT");
  Cube keep = letters(pad("T"));
  testing::internal::CaptureStderr();
  // The flags byte of 1 switches three_layer_mode on during the load, and it is still on
  // afterwards. The cube with layer +1 is dropped and the one with layer 0 stays.
  int n = load_packed(header(2, 1) + record(t) + record(keep));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), " (3레이어: 1 T/O큐브 제거, 1 A큐브만 로드)");
  EXPECT_EQ(n, 1);
  EXPECT_EQ(three_layer_mode, 1);
  three_layer_mode = 0;
}

TEST(Loader, CapacityStopsBothReaders) {
  const char* msg = "[3진VM/Orbamach] 프로그램이 너무 큼 (program too large): 최대 3 큐브\n";
  std::string rec = record(letters(pad("T")));
  struct {
    const char* name;
    bool packed;
    std::string input;
    int result;
    std::string err;
  } cases[] = {
      {"text at capacity", false, "TUTUTU", 3, ""},
      {"text beyond capacity", false, "TUTUTUTU", 0, msg},
      {"short last cube beyond capacity", false, "TUTUTUT", 0, msg},
      {"packed at capacity", true, header(3) + rec + rec + rec, 3, ""},
      {"packed beyond capacity", true, header(5) + rec + rec + rec + rec + rec, 0, msg},
  };
  // With room for three cubes, "TUTUTU" just fits. "TUTUTUT" goes over with a cube that no
  // separator closes, so the check must also hold where the end of input finishes a cube.
  loader_set_capacity(3);
  for (const auto& c : cases) {
    reset_vm();
    three_layer_mode = 0;
    testing::internal::CaptureStderr();
    int n = c.packed ? load_packed(c.input) : load_text(c.input);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    EXPECT_EQ(n, c.result) << c.name;
    EXPECT_LE(prog_len, 3) << c.name;
  }
  loader_set_capacity(PROG_CELL_LIMIT);
}

// Whatever the bytes, a load ends with a result within the buffer and no fault (the
// sanitizer build checks the memory accesses).
TEST(Loader, RandomBytesNeverOverrun) {
  // The fixed seed gives the same byte strings on each run, so a failing round can be repeated.
  std::mt19937 rng(12345);
  const char alphabet[] =
      "TOAtoa+-01Uu|;\n \x1b"
      "ZB";
  loader_set_capacity(8);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(rng() % 120, '\0');
    // About two bytes in three come from the alphabet, to reach the readers' branches often; the
    // rest take any value. The - 1 leaves out the literal's terminating zero.
    for (char& ch : bytes)
      ch = rng() % 3 ? alphabet[rng() % (sizeof alphabet - 1)] : static_cast<char>(rng());
    reset_vm();
    three_layer_mode = rng() % 2;
    testing::internal::CaptureStderr();
    int n = round % 2 ? load_text(bytes) : load_packed(bytes);
    testing::internal::GetCapturedStderr();
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 8);
    ASSERT_LE(prog_len, 8);
    // A result of 0 may be a refused load that left cubes behind, so the two numbers are tied
    // together only for a positive result.
    if (n > 0) {
      ASSERT_EQ(n, prog_len);
    }
  }
  loader_set_capacity(PROG_CELL_LIMIT);
  three_layer_mode = 0;
}

TEST(Loader, LoadToauPicksTheFormatByMagic) {
  char path[] = "/tmp/loader_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  struct {
    std::string bytes;
    int result;
    std::string first;
  } cases[] = {
      {std::string("\x1b"
                   "ZB1",
                   4) +
           header(1) + record(letters(pad("AT"))),
       1, pad("AT")},
      {"TTA", 1, pad("TTA")},
      {"\x1bZBT", 1, pad("T")},    // no magic: text, in which only the T is a trit letter
      {"TOATUA", 2, pad("TOAT")},  // the bytes read to look for the magic stay the text's first
      {";c\nTT", 1, pad("TT")},    // a comment begun among them goes on after them
  };
  for (const auto& c : cases) {
    reset_vm();
    three_layer_mode = 0;
    FILE* f = fopen(path, "wb");
    fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    fclose(f);
    EXPECT_EQ(load_toau(path), c.result) << c.bytes;
    if (c.result) {
      EXPECT_EQ(loaded_letters(0), c.first);
    }
    // A pipe cannot seek back: the same bytes through one load the same program.
    reset_vm();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // One thread writes and then reads, so the whole input must fit the pipe's buffer. Closing the
    // write end afterwards is what lets the reader see the end of input.
    ASSERT_EQ(write(fds[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    close(fds[1]);
    EXPECT_EQ(load_toau_stream(fdopen(fds[0], "rb"), "pipe"), c.result) << "pipe: " << c.bytes;
    if (c.result) {
      EXPECT_EQ(loaded_letters(0), c.first) << "pipe: " << c.bytes;
    }
  }
  unlink(path);
}

TEST(Loader, MissingFileIsReportedAndKeepsTheProgram) {
  reset_vm();
  load_text("TTT");
  testing::internal::CaptureStderr();
  EXPECT_EQ(load_toau("/nonexistent/prog.toau"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "파일 열기 실패 (cannot open file): /nonexistent/prog.toau\n");
  // The cube loaded from "TTT" is still there: a failed open must not clear the program.
  EXPECT_EQ(prog_len, 1);
}

}  // namespace
