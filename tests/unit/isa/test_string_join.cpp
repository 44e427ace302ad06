// ADD's string join and the number text it uses, each compared with a straightforward
// version: the join through one buffer and str_new, the text through snprintf.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/opcodes.h"
#include "isa/numeric.h"
#include "isa/utf8.h"
#include "op_harness.h"

namespace {

using namespace harness;

constexpr size_t JOIN_LIMIT = 65535;

// The text of a number as the join writes it, by printf alone.
std::string printf_number_text(const Cube& c) {
  char buf[64];
  if (!tfloat_is_float(c)) {
    snprintf(buf, sizeof buf, "%" PRId64, cube_to_int(c));
  } else {
    double d = tfloat_to_double(c);
    if (d == std::trunc(d) && d > -1e15 && d < 1e15)
      snprintf(buf, sizeof buf, "%" PRId64, static_cast<int64_t>(d));
    else
      snprintf(buf, sizeof buf, "%g", d);
  }
  return buf;
}

std::string reference_part(const Cube& c, size_t room) {
  int64_t v = cube_to_int(c);
  std::string s = str_is_handle_strict(v) ? std::string(str_ptr(v), str_len(v)) : printf_number_text(c);
  return s.substr(0, room);
}

// ADD's string path as first written: both parts copied out, the operands popped, then one
// store of the copy.
void reference_add() {
  Cube b = pop();
  Cube a = pop();
  std::string pa = reference_part(a, JOIN_LIMIT);
  std::string joined = pa + reference_part(b, JOIN_LIMIT - pa.size());
  int64_t h = str_new(joined.data(), static_cast<int64_t>(joined.size()));
  push_int(h < 0 ? 0 : h);
}

// One operand: a kind letter and its data. s: string, i: integer, f: float, l: compiler
// float literal, x: integer cube with a byte outside one trit, h: string handle whose
// header reads as a float literal, d: the other operand's cube again, p: a string joined onto
// a long one, whose first bytes are not copied yet.
struct Operand {
  char kind;
  std::string s;
  int64_t i;
  double f;
};

Operand str(const std::string& s) { return {'s', s, 0, 0}; }
Operand num(int64_t v) { return {'i', "", v, 0}; }
Operand flo(double x) { return {'f', "", 0, x}; }

Cube make(const Operand& o) {
  switch (o.kind) {
    case 's':
      return S(o.s);
    case 'i':
      return I(o.i);
    case 'f':
      return F(o.f);
    case 'l':
      return literal(o.f);
    case 'x': {
      Cube c = I(o.i);
      c.t[0] = 2;
      return c;
    }
    case 'p':
      return int_to_cube(str_new_join(str_index(cube_to_int(S(o.s))), "+", 1));
    default:
      return with_header(S(o.s), LAYER_FLOAT_MARK, VT_NUMBER, KIND_DATA);
  }
}

void fresh_pool() {
  reset();
  mem_count = BUMP_BASE;
  heap_ptr = HEAP_TOP_INIT;
  memset(memory, 0, sizeof(Cube) * GC_SCAN_FLOOR);
  str_protect_count = 0;
  str_gc();
  gc_runs = gc_freed = 0;
}

// A pool where a collection frees a string and moves a rooted one, then the operands on
// top of the stack; with full, the pool is left too full for any join of one byte or more.
void prepare(const Operand& a, const Operand& b, bool full) {
  fresh_pool();
  str_new_cstr("unreferenced");
  push_int(str_new_cstr("rooted"));
  Cube ca = make(a);
  push(ca);
  push(b.kind == 'd' ? ca : make(b));
  if (!full) return;
  int64_t room = str_pool_size - str_pool_ptr;
  std::string filler(static_cast<size_t>(room - 2), 'f');
  str_new(filler.data(), room - 2);
}

struct PoolState {
  std::vector<std::string> cubes, strings;
  int64_t pool_ptr;
  int32_t count, runs, freed;
  bool operator==(const PoolState&) const = default;
};

PoolState observe() {
  PoolState st{{}, {}, str_pool_ptr, str_count, gc_runs, gc_freed};
  for (int i = 0; i < sp; ++i) st.cubes.emplace_back(reinterpret_cast<const char*>(stack[i].t), CUBE_TRITS);
  // Through str_ptr, as every reader sees them: a join may leave a string's first bytes to be
  // copied when they are first read.
  for (int32_t i = 0; i < str_count; ++i)
    st.strings.push_back(std::to_string(str_offsets[i]) + ":" +
                         std::string(str_ptr(STR_HANDLE_BASE + i), str_lengths[i]));
  return st;
}

struct JoinCase {
  const char* name;
  Operand a, b;
};

TEST(StringJoin, AddMatchesTheBufferedJoin) {
  const std::string near(JOIN_LIMIT - 1, 'n'), at(JOIN_LIMIT, 't'), over(70000, 'z');
  const JoinCase cases[] = {
      {"empty strings", str(""), str("")},
      {"empty and zero", str(""), num(0)},
      {"zero and empty", num(0), str("")},
      {"string and number", str("ab"), num(12)},
      {"number and string", num(12), str("ab")},
      {"negative", str("x"), num(-5)},
      {"largest", str("x"), num(CUBE_INT_MAX)},
      {"smallest", num(-CUBE_INT_MAX), str("x")},
      {"powers of ten", num(1000000000), str("|")},
      {"float", flo(1.5), str("x")},
      {"integral float", flo(3.0), str("x")},
      {"large float", str("x"), flo(1e20)},
      {"negative float", str("x"), flo(-0.25)},
      {"literal", {'l', "", 0, -2.5}, str("x")},
      {"bad trit", {'x', "", 41, 0}, str("x")},
      {"handle read as float", {'h', "h", 0, 0}, num(7)},
      {"two strings", str("ab"), str("cd")},
      {"same string twice", str("dup"), {'d', "", 0, 0}},
      {"halves over the limit", str(std::string(40000, 'a')), str(std::string(40000, 'b'))},
      {"long then number", str(over), num(123)},
      {"number then long", num(-123), str(over)},
      {"one byte short", str(near), num(-7)},
      {"at the limit", str(at), num(7)},
      {"empty then full", str(""), str(at)},
      {"long and number", str(std::string(64, 'q')), num(-42)},
      {"long and string", str(std::string(300, 'q')), str("tail")},
      {"joined then number", {'p', std::string(200, 'j'), 0, 0}, num(9)},
      {"number then joined", num(9), {'p', std::string(200, 'j'), 0, 0}},
      {"joined twice", {'p', std::string(200, 'j'), 0, 0}, {'d', "", 0, 0}},
      {"joined near the limit", {'p', std::string(JOIN_LIMIT - 1, 'j'), 0, 0}, num(77)},
  };
  int collected = 0;
  for (const JoinCase& c : cases) {
    for (bool full : {false, true}) {
      prepare(c.a, c.b, full);
      exec_opcode(Op::ADD);
      PoolState got = observe();
      prepare(c.a, c.b, full);
      reference_add();
      PoolState want = observe();
      EXPECT_TRUE(got == want) << c.name << (full ? " (collecting)" : "");
      collected += got.runs;
    }
  }
  // Every join but the empty one met a full pool and collected.
  EXPECT_EQ(collected, static_cast<int>(std::size(cases)) - 1);
  fresh_pool();
}

// STR_CAT as first written: both pieces copied into one buffer, then one store.
void reference_cat() {
  int64_t b = cube_to_int(pop()), a = cube_to_int(pop());
  std::string joined;
  for (int64_t v : {a, b}) {
    if (str_is_handle(v)) {
      joined.append(str_ptr(v), str_len(v));
    } else {
      char point[4];
      joined.append(point, utf8_encode_point(v, point));
    }
  }
  push_int(joined.size() >= 131072 ? -1 : str_new(joined.data(), static_cast<int64_t>(joined.size())));
}

TEST(StringJoin, CatMatchesTheBufferedJoin) {
  const JoinCase cases[] = {
      {"strings", str("ab"), str("cd")},
      {"code point", str("ab"), num(44032)},
      {"raw byte", num(200), str("x")},
      {"no bytes", str("ab"), num(-5)},
      {"zero byte", str(""), num(0)},
      {"same twice", str("dup"), {'d', "", 0, 0}},
      {"long", str(std::string(65536, 'l')), str(std::string(65535, 'r'))},
      {"too long", str(std::string(65536, 'l')), str(std::string(65536, 'r'))},
  };
  for (const JoinCase& c : cases) {
    for (bool full : {false, true}) {
      prepare(c.a, c.b, full);
      exec_opcode(Op::STR_CAT);
      PoolState got = observe();
      prepare(c.a, c.b, full);
      reference_cat();
      EXPECT_TRUE(got == observe()) << c.name << (full ? " (collecting)" : "");
    }
  }
  fresh_pool();
}

TEST(StringJoin, DecimalTextMatchesPrintf) {
  std::vector<int64_t> values = {0, INT64_MIN, INT64_MAX, CUBE_INT_MAX, -CUBE_INT_MAX, STR_HANDLE_BASE};
  for (int64_t p = 1; p <= INT64_MAX / 10; p *= 10)
    for (int64_t v : {p - 1, p, p + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    int64_t v = static_cast<int64_t>(rng());
    values.push_back(v >> (rng() % 64));
  }
  for (int64_t v : values) {
    char want[32], got[DECIMAL_TEXT_MAX + 1];
    int n = snprintf(want, sizeof want, "%" PRId64, v);
    ASSERT_EQ(decimal_text(v, got), n) << v;
    EXPECT_EQ(std::string(got, n), want) << v;
  }
}

TEST(StringJoin, NumberTextCutsLikeSnprintf) {
  const Cube numbers[] = {I(-141214768240), I(0), I(987), F(2.5), F(-1e20), F(4.0)};
  for (const Cube& c : numbers) {
    std::string full = printf_number_text(c);
    for (size_t cap = 0; cap <= full.size() + 2; ++cap) {
      char buf[40];
      memset(buf, '#', sizeof buf);
      int n = number_text(c, buf, cap);
      EXPECT_EQ(n, static_cast<int>(full.size())) << full << " cap " << cap;
      if (cap == 0) {
        EXPECT_EQ(buf[0], '#') << full;
        continue;
      }
      EXPECT_EQ(std::string(buf), full.substr(0, cap - 1)) << full << " cap " << cap;
    }
  }
}

}  // namespace
