// Writes the loader tests' packed (.toaub) fixtures into DIR/packed and their corpus of
// damaged files into DIR/damaged; the build runs it, so none of them is kept in the tree.
// The output is the same on every run: the damaged corpus's random bodies come from a
// Mersenne Twister with a fixed seed, drawn as Python's random.Random(20240).randrange
// draws, which made the corpus the golden output was recorded from.
//
// usage: zorvik_packed DIR
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Trits = std::vector<int>;

const Bytes MAGIC = {0x1B, 'Z', 'B', '1'};

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes repeat(const Bytes& b, int n) {
  Bytes out;
  for (int k = 0; k < n; ++k) out = out + b;
  return out;
}

// The n lowest balanced-ternary digits of v, lowest first.
Trits trits(int64_t v, int n) {
  Trits out;
  for (int k = 0; k < n; ++k) {
    int r = static_cast<int>(((v % 3) + 3) % 3);
    if (r == 2) r = -1;
    out.push_back(r);
    v = (v - r) / 3;
  }
  return out;
}

Trits data(int64_t v, int layer = 0) {
  Trits t = trits(v, 24);
  t.insert(t.end(), {layer, 1, 1});
  return t;
}

Trits opcode(int n, int layer = 0) {
  Trits t = trits(n - 364, 6);
  t.resize(24, 0);
  t.insert(t.end(), {layer, 0, 0});
  return t;
}

// A cube as seven bytes, two bits a trit: 0, 1, -1 and the separator's -2 as 0..3.
Bytes record(const Trits& cube) {
  Bytes out(7, 0);
  for (size_t k = 0; k < cube.size(); ++k) {
    const int code = cube[k] == -2 ? 3 : cube[k] == -1 ? 2 : cube[k];
    out[k / 4] = static_cast<uint8_t>(out[k / 4] | code << (2 * (k % 4)));
  }
  return out;
}

Bytes header(uint32_t count, uint8_t flags = 0) {
  return {0,
          0,
          flags,
          0,
          static_cast<uint8_t>(count),
          static_cast<uint8_t>(count >> 8),
          static_cast<uint8_t>(count >> 16),
          static_cast<uint8_t>(count >> 24)};
}

Bytes packed(const std::vector<Trits>& cubes, uint8_t flags = 0, int64_t count = -1) {
  Bytes out = MAGIC + header(static_cast<uint32_t>(count < 0 ? cubes.size() : count), flags);
  for (const Trits& c : cubes) out = out + record(c);
  return out;
}

// A cube in the text form, its trits as letters (no terminator).
Bytes text_cube(const Trits& cube) {
  Bytes out;
  for (int t : cube) out.push_back(t == 1 ? 'T' : t == 0 ? 'O' : 'A');
  return out;
}

Bytes slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(std::min(to, b.size())));
}

// Replaces the first n occurrences of byte c by with.
Bytes replace_first(const Bytes& b, uint8_t c, const Bytes& with, int n) {
  Bytes out;
  for (uint8_t x : b) {
    if (x == c && n > 0) {
      out = out + with;
      --n;
    } else {
      out.push_back(x);
    }
  }
  return out;
}

// MT19937 seeded as Python seeds it from a small integer, and its randrange.
class PyRandom {
 public:
  explicit PyRandom(uint32_t seed) {
    init(19650218u);
    int i = 1;
    for (int k = N; k > 0; --k) {  // init_by_array with the key {seed}
      mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525u)) + seed;
      if (++i >= N) mt_[0] = mt_[N - 1], i = 1;
    }
    for (int k = N - 1; k > 0; --k) {
      mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941u)) - static_cast<uint32_t>(i);
      if (++i >= N) mt_[0] = mt_[N - 1], i = 1;
    }
    mt_[0] = 0x80000000u;
  }
  // A value in [lo, hi), as random.randrange draws it: bits by rejection.
  int below(int lo, int hi) {
    const uint32_t n = static_cast<uint32_t>(hi - lo);
    int k = 0;
    while ((n >> k) != 0) ++k;
    uint32_t r;
    do r = next() >> (32 - k);
    while (r >= n);
    return lo + static_cast<int>(r);
  }

 private:
  static constexpr int N = 624, M = 397;
  uint32_t mt_[N];
  int at_ = N + 1;
  void init(uint32_t s) {
    mt_[0] = s;
    for (at_ = 1; at_ < N; ++at_)
      mt_[at_] = 1812433253u * (mt_[at_ - 1] ^ (mt_[at_ - 1] >> 30)) + static_cast<uint32_t>(at_);
  }
  uint32_t next() {
    if (at_ >= N) {
      for (int k = 0; k < N; ++k) {
        const uint32_t y = (mt_[k] & 0x80000000u) | (mt_[(k + 1) % N] & 0x7FFFFFFFu);
        mt_[k] = mt_[(k + M) % N] ^ (y >> 1) ^ (y & 1 ? 0x9908B0DFu : 0);
      }
      at_ = 0;
    }
    uint32_t y = mt_[at_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    return y ^ (y >> 18);
  }
};

void write(const std::string& path, const Bytes& b) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(b.data(), 1, b.size(), f) != b.size() || fclose(f) != 0) {
    fprintf(stderr, "zorvik_packed: cannot write %s\n", path.c_str());
    exit(1);
  }
}

void fixtures(const std::string& d) {
  const Trits swap = opcode(5);
  Trits separator = trits(0, 24);
  separator.insert(separator.end(), {0, 0, -2});
  write(d + "/good.toaub", packed({data(5), data(7), swap}));
  write(d + "/empty.toaub", packed({}));
  write(d + "/header_cut.toaub", MAGIC + Bytes(5, 0));
  write(d + "/body_cut.toaub", packed({data(5), data(7), swap}, 0, 5));
  write(d + "/three_layer.toaub", packed({data(1, 1), data(2), opcode(5, 1), data(3)}, 1));
  write(d + "/separator.toaub", packed({data(5), separator, data(7)}));
}

// Damaged inputs whose loadable part holds only data, separators and HALT, so running them
// never reaches an opcode with effects outside the process.
void damaged(const std::string& d) {
  const Bytes good = packed({data(5), data(7), opcode(5)});
  const Bytes five = text_cube(data(5));
  const Bytes halt_short = slice(text_cube(opcode(1)), 0, 6);
  Bytes high, nuls_inside;
  for (int b = 128; b < 256; ++b) high.push_back(static_cast<uint8_t>(b));
  for (size_t i = 0; i < 27; i += 5)
    nuls_inside = nuls_inside + (i ? Bytes{0} : Bytes{}) + slice(five, i, i + 5);
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"magic_only", MAGIC},
      {"cut_magic", slice(MAGIC, 0, 3)},
      {"huge_count", MAGIC + header(0xFFFFFFFFu) + record(data(1))},
      {"count_one_short_record", MAGIC + header(1) + Bytes(6, 0)},
      {"all_ff_packed", MAGIC + Bytes(40, 0xFF)},
      {"magic_then_text", MAGIC + text("TOATOATOA")},
      {"truncated_last_byte", slice(good, 0, good.size() - 1)},
      {"truncated_header", slice(good, 0, 9)},
      {"all_ff", Bytes(64, 0xFF)},
      {"nul_bytes", Bytes(100, 0)},
      {"high_bytes", repeat(high, 4)},
      {"nuls_inside_cubes", nuls_inside + text("U")},
      {"only_separators", repeat(text("U|u"), 200)},
      {"comment_without_newline", text(";") + Bytes(5000, 'T')},
      {"short_halt_at_end", five + text("U") + halt_short},
      {"chain_then_short_halt", Bytes(27, 'A') + text("U") + halt_short},
      {"crlf_and_tabs", replace_first(five, 'O', text("\tO\r\n"), 3) + text("|") + five},
  };
  for (const auto& [name, payload] : cases) write(d + "/" + name, payload);
  PyRandom rng(20240);
  for (int i = 0; i < 12; ++i) {
    Bytes body(static_cast<size_t>(rng.below(1, 300)));
    for (uint8_t& b : body) b = static_cast<uint8_t>(rng.below(0, 256));
    // The count always exceeds the records, so the body is reported damaged.
    char name[32];
    snprintf(name, sizeof name, "/random_packed_%02d", i);
    write(d + name,
          MAGIC + header(static_cast<uint32_t>(body.size() / 7 + 1 + static_cast<size_t>(i))) + body);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: zorvik_packed DIR\n");
    return 2;
  }
  const std::string root = argv[1];
  for (const std::string& d : {root, root + "/packed", root + "/damaged"}) mkdir(d.c_str(), 0755);
  fixtures(root + "/packed");
  damaged(root + "/damaged");
  return 0;
}
