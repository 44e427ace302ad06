/*
 * Drives the wav2zaf, zaf2wav and play commands through real files and checks status, messages and
 * resulting bytes. Small builders assemble WAV files chunk by chunk, and a hand-written ZAF3
 * stream of four squares serves both as expected encoder output and as the base for damaged input.
 * AudioCommands owns the scratch directory and releases the shared audio slots after each case.
 * Play extends it with fake players on PATH, so playback is checked by what a player received.
 */
#include <glob.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine.h"
#include "engine/audio_commands.h"
#include "media/audio.h"

namespace {

using Samples = std::vector<int16_t>;

// Gives the low n bytes of v, least significant first. Negative samples arrive converted to
// uint32_t: -101 is 0xffffff9b and gives 9b ff for n = 2.
std::string le(uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

struct Chunk {
  std::string id, body;
};

// A RIFF file of these chunks, each padded to an even length as the format asks.
std::string riff(const std::vector<Chunk>& chunks) {
  // The RIFF size counts from WAVE onward, and a chunk's size leaves out its pad byte: the body
  // abc is stored with size 3 but takes 4 bytes.
  std::string body = "WAVE";
  for (const Chunk& c : chunks) {
    body += c.id + le(static_cast<uint32_t>(c.body.size()), 4) + c.body;
    if (c.body.size() % 2) body += '\0';
  }
  return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

// extra lengthens the body beyond the standard 16 bytes, and the chunk size follows. The byte rate
// is unsigned and wraps, so a rate of 0x80000000 at 16 bits gives byte rate 0 while the rate field
// stays exact.
Chunk fmt(int ch, uint32_t rate, int bits, int extra = 0) {
  std::string b = le(1, 2) + le(ch, 2) + le(rate, 4) + le(rate * ch * bits / 8, 4) + le(ch * bits / 8, 2) +
                  le(bits, 2) + std::string(extra, '\x55');
  return {"fmt ", b};
}

Chunk pcm16(const std::vector<int>& v) {
  std::string b;
  for (int x : v) b += le(static_cast<uint32_t>(x), 2);
  return {"data", b};
}

Chunk pcm24(const std::vector<int>& v) {
  std::string b;
  for (int x : v) b += le(static_cast<uint32_t>(x), 3);
  return {"data", b};
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

struct Outcome {
  int status;
  std::string err;
};

class AudioCommands : public testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/zorvik_audio_XXXXXX";
    dir = mkdtemp(tmpl);
    mem_init();
  }
  void TearDown() override {
    // The shell finds rm through PATH, so a derived fixture that changes PATH must restore it
    // before calling this.
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    for (int i = 0; i < AUD_SLOTS; ++i) aud_release(i);
    mem_replace(MEM_CELL_LIMIT);
  }
  std::string put(const std::string& name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string path(const std::string& name) { return dir + "/" + name; }
  static Outcome capture(const std::function<int()>& fn) {
    testing::internal::CaptureStderr();
    int status = fn();
    return {status, testing::internal::GetCapturedStderr()};
  }
  Outcome wav2zaf(const std::string& in, const std::string& out) {
    return capture([&] { return zorvik_cmd_wav2zaf(in.c_str(), out.c_str()); });
  }
  Outcome zaf2wav(const std::string& in, const std::string& out) {
    return capture([&] { return zorvik_cmd_zaf2wav(in.c_str(), out.c_str()); });
  }
  // Samples and rate of a 16-bit mono WAV file as zaf2wav writes it.
  static Samples wav_samples(const std::string& path, uint32_t* rate = nullptr) {
    // Expects samples from byte 44, where they start when data directly follows a 16-byte fmt
    // chunk: 12 + 8 + 16 + 8. Three of the four rate bytes are read, enough for rates below
    // 16777216. A shorter file gives no samples and leaves *rate untouched.
    std::string w = slurp(path);
    Samples s;
    if (w.size() < 44) return s;
    if (rate)
      *rate =
          static_cast<uint32_t>(static_cast<unsigned char>(w[24]) | static_cast<unsigned char>(w[25]) << 8 |
                                static_cast<unsigned char>(w[26]) << 16);
    for (size_t i = 44; i + 1 < w.size(); i += 2)
      s.push_back(
          static_cast<int16_t>(static_cast<unsigned char>(w[i]) | static_cast<unsigned char>(w[i + 1]) << 8));
    return s;
  }
};

// The squares 0, 1, 4, 9 at 8000 Hz as a ZAF3 file, record by record.
const unsigned char squares_zaf[] = {
    'Z', 'A', 'F', '3', 8,   0, 0, 0, 235, 123, 121, 121, 121, 8,  // 600
    102, 154, 121, 121, 121, 8,                                    // 8000
    125, 121, 121, 121, 121, 8,                                    // 4 samples
    121, 121, 121, 121, 121, 8,                                    // 0
    122, 121, 121, 121, 121, 8,                                    // 1
    42,  149, 121, 121, 121, 5,                                    // block header: width 2, 2 residuals
    141, 121, 121, 121, 175, 8,                                    // residuals 2 and 2 in 4 trits
    129, 121, 121, 121, 121, 8,                                    // 8 cubes
};
// The explicit length is needed because the table contains zero bytes, where a plain C string
// would end.
const std::string squares_file(reinterpret_cast<const char*>(squares_zaf), sizeof squares_zaf);

TEST_F(AudioCommands, SquaresGiveTheExactFileAndMessages) {
  std::string in = put("sq.wav", riff({fmt(1, 8000, 16), pcm16({0, 1, 4, 9})}));
  Outcome r = wav2zaf(in, path("sq.zaf"));
  EXPECT_EQ(r.status, 0);
  // Four 16-bit samples are 8 bytes and eight records make 8 + 8 * 6 = 56, so the ratio 8 / 56
  // prints as 0.1.
  EXPECT_EQ(r.err,
            "WAV: 8000Hz 1ch 16bit 4샘플 (0.0초)\nZAF: 8 큐브 (56 bytes)\n압축률: 0.1배 (PCM 8 → ZAF 56 "
            "bytes)\n저장: " +
                path("sq.zaf") + "\n");
  // The first two samples are stored as they are, the others as differences from a straight line
  // through the two before: 4 - (2 * 1 - 0) = 2 and 9 - (2 * 4 - 1) = 2.
  EXPECT_EQ(slurp(path("sq.zaf")), squares_file);

  r = zaf2wav(path("sq.zaf"), path("back.wav"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "ZAF: 8 큐브 (56 bytes)\n복원: 8000Hz, 4 샘플 (0.0초)\nWAV 저장: " + path("back.wav") +
                       " (4 샘플, 0.0초)\n");
  std::string w = slurp(path("back.wav"));
  EXPECT_EQ(w.substr(0, 44), riff({fmt(1, 8000, 16), pcm16({0, 1, 4, 9})}).substr(0, 44));
  EXPECT_EQ(wav_samples(path("back.wav")), (Samples{0, 1, 4, 9}));
  EXPECT_EQ(aud_data[0], nullptr) << "slot 0 is given back";
}

std::vector<int> noise(int n, int lo, int hi) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(lo, hi);
  std::vector<int> v(n);
  for (int& x : v) x = d(rng);
  return v;
}

TEST_F(AudioCommands, WavFormsRoundTrip) {
  std::vector<int> mono = noise(1000, -32768, 32767);
  // want is the input reduced to 16-bit mono. The 16-bit stereo row gives (100 - 101) / 2 = 0 and
  // (-32768 - 32767) / 2 = -32767, and 32767 + 32767 needs a sum wider than 16 bits. The 24-bit
  // rows drop the low byte, so 0x123456 becomes 0x1234; the 0x7f0000 on the right would show in
  // the result if it were mixed in.
  struct Case {
    const char* what;
    std::string wav;
    uint32_t rate;
    Samples want;
  } cases[] = {
      {"16-bit mono", riff({fmt(1, 44100, 16), pcm16(mono)}), 44100, Samples(mono.begin(), mono.end())},
      {"16-bit stereo averaged toward zero",
       riff({fmt(2, 22050, 16), pcm16({100, -101, 32767, 32767, -32768, -32767, 3, 0})}),
       22050,
       {0, 32767, -32767, 1}},
      {"24-bit mono keeps the upper 16 bits",
       riff({fmt(1, 8000, 24), pcm24({0x123456, 0xffffff, 0x800000, 0x7fffff})}),
       8000,
       {0x1234, -1, -32768, 32767}},
      {"24-bit stereo takes the left sample",
       riff({fmt(2, 8000, 24), pcm24({0x000100, 0x7f0000, 0x000200, 0x7f0000})}),
       8000,
       {1, 2}},
      {"24-bit with three channels takes the first",
       riff({fmt(3, 8000, 24), pcm24({0x000100, 9, 9, 0x000200, 9, 9})}),
       8000,
       {1, 2}},
      {"24-bit frames wider than a read block",
       [] {
         // A frame is 30000 * 3 = 90000 bytes, and elements 0 and 30000 are the first channel. The
         // two-byte block-align field holds just 90000 - 65536 = 24464, so 3 and 4 come out only
         // if the frame size is worked out from channels and bits.
         std::vector<int> v(2 * 30000, 9);
         v[0] = 0x000300, v[30000] = 0x000400;
         return riff({fmt(30000, 8000, 24), pcm24(v)});
       }(),
       8000,
       {3, 4}},
      {"fmt chunk of 18 bytes", riff({fmt(1, 8000, 16, 2), pcm16({5, 6, 7})}), 8000, {5, 6, 7}},
      {"odd chunk before fmt", riff({{"LIST", "abc"}, fmt(1, 8000, 16), pcm16({5, 6, 7})}), 8000, {5, 6, 7}},
      {"odd fmt chunk and odd chunk before data",
       riff({fmt(1, 8000, 16, 1), {"junk", "x"}, pcm16({-5, 6})}),
       8000,
       {-5, 6}},
  };
  for (const Case& c : cases) {
    std::string in = put("in.wav", c.wav);
    // The rows share their file names, so a failed conversion must stop the test before it reads
    // the previous row's output.
    ASSERT_EQ(wav2zaf(in, path("x.zaf")).status, 0) << c.what;
    ASSERT_EQ(zaf2wav(path("x.zaf"), path("x.wav")).status, 0) << c.what;
    uint32_t rate = 0;
    EXPECT_EQ(wav_samples(path("x.wav"), &rate), c.want) << c.what;
    EXPECT_EQ(rate, c.rate) << c.what;
  }
}

TEST_F(AudioCommands, Wav2zafRefusals) {
  std::string out = path("never.zaf");
  // err is the whole error text and so also fixes the order of the checks: an unsupported format
  // is refused after the WAV line is printed, a short fmt chunk or bad rate before it. 2147483648
  // is one more than a signed 32-bit integer holds.
  struct Case {
    const char* what;
    std::string bytes;
    std::string err;
  } cases[] = {
      {"short file", "RIF", "RIFF 아님\n"},
      {"not RIFF", "RIFX" + riff({}).substr(4), "RIFF 아님\n"},
      {"not WAVE", "RIFF\x04\0\0\0WAVX", "WAVE 아님\n"},
      {"8-bit", riff({fmt(1, 8000, 8), {"data", "abcd"}}),
       "WAV: 8000Hz 1ch 8bit 4샘플 (0.0초)\n지원 안 되는 포맷: 8bit\n"},
      {"16-bit with three channels", riff({fmt(3, 8000, 16), pcm16({1, 2, 3})}),
       "WAV: 8000Hz 3ch 16bit 1샘플 (0.0초)\n지원 안 되는 포맷: 16bit\n"},
      {"fmt chunk of 14 bytes", riff({{"fmt ", fmt(1, 8000, 16).body.substr(0, 14)}, pcm16({1})}),
       "WAV fmt 청크가 너무 짧음 (fmt chunk shorter than 16 bytes): 14 bytes\n"},
      {"rate 0", riff({fmt(1, 0, 16), pcm16({1})}), "샘플레이트 이상 (bad sample rate): 0\n"},
      {"rate beyond 32 bits signed", riff({fmt(1, 0x80000000u, 16), pcm16({1})}),
       "샘플레이트 이상 (bad sample rate): 2147483648\n"},
  };
  for (const Case& c : cases) {
    Outcome r = wav2zaf(put("bad.wav", c.bytes), out);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_FALSE(exists(out)) << c.what;
    EXPECT_EQ(aud_data[0], nullptr) << c.what;
  }
  Outcome r = wav2zaf(path("missing.wav"), out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "파일 오류: " + path("missing.wav") + "\n");
  r = wav2zaf(put("ok.wav", riff({fmt(1, 8000, 16), pcm16({1})})), dir + "/no/such/dir.zaf");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "WAV: 8000Hz 1ch 16bit 1샘플 (0.0초)\n출력 파일 오류: " + dir + "/no/such/dir.zaf\n");
}

TEST_F(AudioCommands, WavSizesAreCappedByTheFile) {
  // Chunks appended after riff() lie outside its RIFF size and are still found. The data size is
  // cut to what the file holds: the first row claims 1000000 bytes but has five, giving two
  // samples and a left-over byte.
  struct Case {
    const char* what;
    std::string bytes;
    const char* wav_line;
  } cases[] = {
      {"data size beyond the file",
       riff({fmt(1, 8000, 16)}) + "data" + le(1000000, 4) + le(7, 2) + le(8, 2) + "\x09",
       "WAV: 8000Hz 1ch 16bit 2샘플 (0.0초)\n"},
      {"streamed data size", riff({fmt(2, 8000, 16)}) + "data" + le(0xffffffffu, 4) + std::string(8, '\0'),
       "WAV: 8000Hz 2ch 16bit 2샘플 (0.0초)\n"},
      {"no data chunk", riff({fmt(1, 8000, 16), {"LIST", "abcd"}}), "WAV: 8000Hz 1ch 16bit 0샘플 (0.0초)\n"},
      {"chunk size beyond the file", riff({fmt(1, 8000, 16)}) + "LIST" + le(0xfffffff0u, 4) + "ab",
       "WAV: 8000Hz 1ch 16bit 0샘플 (0.0초)\n"},
  };
  for (const Case& c : cases) {
    Outcome r = wav2zaf(put("in.wav", c.bytes), path("out.zaf"));
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.wav_line) << c.what;
  }
  Outcome r = wav2zaf(put("in.wav", riff({fmt(1, 8000, 16)})), path("empty.zaf"));
  EXPECT_NE(r.err.find("ZAF: 6 큐브 (44 bytes)\n압축률: 0.0배 (PCM 0 → ZAF 44 bytes)\n"), std::string::npos)
      << r.err;
}

// Records of integer cubes, for patching streams: 0, 3 and the largest integer.
const std::string rec_zero = "\x79\x79\x79\x79\x79\x08";
const std::string rec_three = "\x7c\x79\x79\x79\x79\x08";
const std::string rec_max = "\xf2\xf2\xf2\xf2\xa1\x08";

// Records are 6 bytes each after an 8-byte header, so cell 2, the sample count, is at offset 20.
// Taking file by value leaves the shared squares_file unchanged.
std::string with_record(std::string file, int cell, const std::string& rec) {
  return file.replace(8 + 6 * cell, 6, rec);
}

TEST_F(AudioCommands, Zaf2wavReadsDamagedStreams) {
  std::string header_n_max = squares_file;
  header_n_max.replace(4, 4, "\xff\xff\xff\xff");
  // Damaged streams are decoded as far as they go, with status 0. Rate 0 becomes 48000. With the
  // residual record cut off, the samples continue in a straight line: 2 * 1 - 0 = 2, then 2 * 2 -
  // 1 = 3. For the huge count the message names 194 samples, yet the WAV file holds four.
  struct Case {
    const char* what;
    std::string bytes;
    std::string head;  // the ZAF and 복원 lines
    uint32_t rate;
    Samples want;
  } cases[] = {
      {"rate 0 and count 3",
       with_record(with_record(squares_file, 1, rec_zero), 2, rec_three),
       "ZAF: 8 큐브 (56 bytes)\n복원: 48000Hz, 3 샘플 (0.0초)\n",
       48000,
       {0, 1, 4}},
      {"cut after the block header",
       squares_file.substr(0, 8 + 6 * 6),
       "ZAF: 8 큐브 (44 bytes)\n복원: 8000Hz, 4 샘플 (0.0초)\n",
       8000,
       {0, 1, 2, 3}},
      {"count far beyond the file",
       with_record(squares_file, 2, rec_max),
       "ZAF: 8 큐브 (56 bytes)\n복원: 8000Hz, 194 샘플 (0.0초)\n",
       8000,
       {0, 1, 4, 9}},
      {"cube count far beyond the file",
       header_n_max,
       "ZAF: 4294967295 큐브 (56 bytes)\n복원: 8000Hz, 4 샘플 (0.0초)\n",
       8000,
       {0, 1, 4, 9}},
      {"magic alone", "ZAF3", "ZAF: 0 큐브 (4 bytes)\n복원: 48000Hz, 2 샘플 (0.0초)\n", 48000, {0, 0}},
  };
  for (const Case& c : cases) {
    Outcome r = zaf2wav(put("in.zaf", c.bytes), path("out.wav"));
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err.substr(0, c.head.size()), c.head) << c.what;
    uint32_t rate = 0;
    EXPECT_EQ(wav_samples(path("out.wav"), &rate), c.want) << c.what;
    EXPECT_EQ(rate, c.rate) << c.what;
  }
}

TEST_F(AudioCommands, Zaf2wavRefusals) {
  Outcome r = zaf2wav(path("missing.zaf"), path("o.wav"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "파일 오류: " + path("missing.zaf") + "\n");
  r = zaf2wav(put("x.zaf", "ZAF2\x08\0\0\0"), path("o.wav"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZAF3 아님\n");
  EXPECT_FALSE(exists(path("o.wav")));
  // Decoding comes before the output is opened, so the ZAF lines precede the error, and slot 0
  // must be released on this path too.
  r = zaf2wav(put("sq.zaf", squares_file), dir + "/no/such/o.wav");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZAF: 8 큐브 (56 bytes)\n복원: 8000Hz, 4 샘플 (0.0초)\n출력 파일 오류: " + dir +
                       "/no/such/o.wav\n");
  EXPECT_EQ(aud_data[0], nullptr);
}

// Fake players on PATH record their arguments and keep a copy of what they were given.
class Play : public AudioCommands {
 protected:
  std::string bin, saved_path;
  char saved_cwd[4096] = {};
  void SetUp() override {
    AudioCommands::SetUp();
    if (!getcwd(saved_cwd, sizeof saved_cwd)) ADD_FAILURE() << "getcwd";
    bin = dir + "/bin";
    mkdir(bin.c_str(), 0755);
    saved_path = getenv("PATH");
  }
  void TearDown() override {
    // PATH is restored first, because with bin alone on it the base TearDown could not find rm.
    // The working directory must also leave dir before dir is deleted.
    setenv("PATH", saved_path.c_str(), 1);
    if (chdir(saved_cwd) != 0) ADD_FAILURE() << "chdir";
    AudioCommands::TearDown();
  }
  // Puts bin alone on PATH, so an installed player cannot be picked up and one that is not faked
  // counts as missing. The script therefore calls cp by its full path. Its loop leaves the last
  // argument, the file to play, in f; the copy outlives a temporary file that is removed after
  // playing.
  void fake(const char* name) {
    std::string p = bin + "/" + name;
    std::ofstream(p) << "#!/bin/sh\necho " << name << " \"$@\" >> " << dir
                     << "/args\nfor a; do f=$a; done\n/bin/cp -- \"$f\" " << dir << "/played\n";
    chmod(p.c_str(), 0755);
    setenv("PATH", bin.c_str(), 1);
  }
  Outcome play(const std::string& f) {
    return capture([&] { return zorvik_cmd_play(f.c_str()); });
  }
  std::string args() { return slurp(dir + "/args"); }
  // These files go to /tmp and not to dir, so TearDown would not remove a forgotten one. The
  // process id keeps out files of test processes running at the same time.
  static size_t temp_files() {
    glob_t g;
    std::string pattern = "/tmp/zorvikc_play_" + std::to_string(getpid()) + "_*";
    size_t n = glob(pattern.c_str(), 0, nullptr, &g) == 0 ? g.gl_pathc : 0;
    globfree(&g);
    return n;
  }
};

TEST_F(Play, WavGoesStraightToSox) {
  fake("play");
  std::string f = put("a b.wav", "RIFF");
  Outcome r = play(f);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // echo joins arguments with spaces, so this text alone cannot tell one argument from two; the
  // copy checked next can.
  EXPECT_EQ(args(), "play -q " + f + "\n");
  EXPECT_EQ(slurp(dir + "/played"), "RIFF") << "the name reached the player as one argument";
}

TEST_F(Play, NamesThatLookLikeOptionsGetADotSlash) {
  fake("play");
  put("-n.wav", "RIFF");
  // Only a relative name can begin with a dash, so the test has to run from inside dir.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  Outcome r = play("-n.wav");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(args(), "play -q ./-n.wav\n");
  EXPECT_EQ(slurp(dir + "/played"), "RIFF");
}

TEST_F(Play, AplayWhenSoxIsMissing) {
  fake("aplay");
  std::string f = put("x.mp3", "data");
  EXPECT_EQ(play(f).status, 0);
  EXPECT_EQ(args(), "aplay -q " + f + "\n");
}

TEST_F(Play, ZafIsDecodedToATemporaryWavWhatEverTheCase) {
  fake("play");
  std::string f = put("sq.ZAF", squares_file);
  Outcome r = play(f);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.substr(0, r.err.find("WAV 저장: ")),
            "ZAF: 8 큐브 (56 bytes)\n복원: 8000Hz, 4 샘플 (0.0초)\n");
  std::string a = args();
  std::string prefix = "play -q /tmp/zorvikc_play_" + std::to_string(getpid()) + "_";
  EXPECT_EQ(a.substr(0, prefix.size()), prefix);
  EXPECT_EQ(a.substr(a.size() - 5), ".wav\n");
  // The text before the path is 8 characters and the newline is one more, so taking size - 9
  // characters from 8 leaves the bare path.
  EXPECT_FALSE(exists(a.substr(8, a.size() - 9))) << "the temporary file is removed";
  EXPECT_EQ(wav_samples(dir + "/played"), (Samples{0, 1, 4, 9}));
  EXPECT_EQ(temp_files(), 0u);
}

TEST_F(Play, Failures) {
  fake("play");
  Outcome r = play(put("bad.zaf", "nope"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZAF3 아님\n디코딩 실패\n");
  EXPECT_EQ(temp_files(), 0u);
  r = play(put("it's.wav", "RIFF"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "[zorvik_media] 셸에 넘길 수 없는 파일 이름 (file name unsafe for the shell): " + dir +
                       "/it's.wav\n");
  // Checked while the fake player is still on PATH, so the absent args file proves that neither
  // refused file reached it.
  EXPECT_FALSE(exists(dir + "/args")) << "nothing ran";
  // dir itself holds no program named play or aplay, so both lookups fail.
  setenv("PATH", dir.c_str(), 1);
  r = play(put("x.wav", "RIFF"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "[zorvik_media] 재생기 없음 (no audio player: install sox or alsa-utils)\n");
}

}  // namespace
