/*
 * Converts number cubes to doubles, float cubes and text, narrows doubles to 64-bit integers, and
 * orders cubes by their trits. Text has two routes: integers and integral floats are written digit
 * by digit into a local buffer, then copied out under the caller's limit, while other floats go
 * through snprintf. Both routes return the full length even when the text was cut. The lookup
 * tables are built at compile time and nothing here keeps state between calls.
 */
#include "isa/numeric.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Floats print as integers only while every integer up to here is exact in a double.
constexpr double INTEGRAL_TEXT_LIMIT = 1e15;
constexpr double TWO_POW_63 = 9223372036854775808.0;

// "00" to "99": two digits per division.
struct DigitPairs {
  char d[200];
};
constexpr DigitPairs make_digit_pairs() {
  DigitPairs p{};
  for (int i = 0; i < 100; ++i) {
    p.d[2 * i] = static_cast<char>('0' + i / 10);
    p.d[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return p;
}
constexpr DigitPairs digit_pairs = make_digit_pairs();

constexpr uint64_t make_power_of_ten(int k) { return k == 0 ? 1 : 10 * make_power_of_ten(k - 1); }
constexpr uint64_t powers_of_ten[20] = {
    make_power_of_ten(0),  make_power_of_ten(1),  make_power_of_ten(2),  make_power_of_ten(3),
    make_power_of_ten(4),  make_power_of_ten(5),  make_power_of_ten(6),  make_power_of_ten(7),
    make_power_of_ten(8),  make_power_of_ten(9),  make_power_of_ten(10), make_power_of_ten(11),
    make_power_of_ten(12), make_power_of_ten(13), make_power_of_ten(14), make_power_of_ten(15),
    make_power_of_ten(16), make_power_of_ten(17), make_power_of_ten(18), make_power_of_ten(19)};

// snprintf's contract for a text of n bytes already made: at most cap - 1 of them and a
// terminating zero go to buf.
int put_text(const char* text, int n, char* buf, size_t cap) {
  // Leaves buf untouched and keeps cap - 1 from wrapping around.
  if (cap == 0) return n;
  size_t k = static_cast<size_t>(n) < cap - 1 ? static_cast<size_t>(n) : cap - 1;
  memcpy(buf, text, k);
  buf[k] = 0;
  return n;
}

int integer_text(int64_t v, char* buf, size_t cap) {
  char text[DECIMAL_TEXT_MAX];
  return put_text(text, decimal_text(v, text), buf, cap);
}
}  // namespace

int decimal_text(int64_t v, char* out) {
  // Negating in unsigned arithmetic gives INT64_MIN its magnitude 2^63, which int64_t cannot hold.
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // The digit count from the bit length: bits * log10(2) is the count or one below it.
  int digits = 1;
  if (u >= 10) {
    // 999 and 1000 both have 10 bits, so low is 12330 >> 12 = 3; the comparison with 10^3 then
    // gives 3 and 4 digits.
    const int low = ((64 - __builtin_clzll(u)) * 1233) >> 12;
    digits = low + (u >= powers_of_ten[low]);
  }
  int n = digits + (v < 0);
  if (v < 0) out[0] = '-';
  char* p = out + n;
  // Fills from the end backwards, so the count must be exact for the first digit to land right
  // after any sign.
  for (; u >= 100; u /= 100) {
    const char* pair = digit_pairs.d + 2 * (u % 100);
    *--p = pair[1];
    *--p = pair[0];
  }
  if (u >= 10) {
    *--p = digit_pairs.d[2 * u + 1];
    *--p = digit_pairs.d[2 * u];
  } else {
    *--p = static_cast<char>('0' + u);
  }
  return n;
}

Cube float_view(const Cube& c) {
  if (!tfloat_is_float(c)) return tfloat_new(cube_to_int(c), 0);
  return tfloat_typed(c);
}

double real_value(const Cube& c) {
  if (tfloat_is_float(c)) return tfloat_to_double(c);
  return static_cast<double>(cube_to_int(c));
}

int number_text(const Cube& c, char* buf, size_t cap) {
  if (!tfloat_is_float(c)) return integer_text(cube_to_int(c), buf, cap);
  double d = tfloat_to_double(c);
  // NaN fails the first test and infinities the range, so both reach "%g".
  if (d == std::trunc(d) && d > -INTEGRAL_TEXT_LIMIT && d < INTEGRAL_TEXT_LIMIT)
    return integer_text(static_cast<int64_t>(d), buf, cap);
  return snprintf(buf, cap, "%g", d);
}

int64_t double_to_int(double x) {
  if (std::isnan(x)) return 0;
  // 2^63 is exact as a double, INT64_MAX is not.
  if (x >= TWO_POW_63) return INT64_MAX;
  if (x <= -TWO_POW_63) return INT64_MIN;
  return static_cast<int64_t>(x);
}

int cube_trit_compare(const Cube& a, const Cube& b) {
  // The highest differing trit decides, since balanced lower trits can never outweigh it.
  for (int k = VALUE_TRITS - 1; k >= 0; --k)
    if (a.t[k] != b.t[k]) return a.t[k] > b.t[k] ? 1 : -1;
  return 0;
}
