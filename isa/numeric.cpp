#include "isa/numeric.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {
// Floats print as integers only while every integer up to here is exact in a double.
constexpr double INTEGRAL_TEXT_LIMIT = 1e15;
constexpr double TWO_POW_63 = 9223372036854775808.0;
}  // namespace

Cube float_view(const Cube& c) {
  if (!tfloat_is_float(c)) return tfloat_new(cube_to_int(c), 0);
  Cube f = c;
  if (c.t[HDR_LAYER] == LAYER_FLOAT_MARK) f.t[HDR_TYPE] = VT_TFLOAT;
  return f;
}

double real_value(const Cube& c) {
  if (tfloat_is_float(c)) return tfloat_to_double(c);
  return static_cast<double>(cube_to_int(c));
}

int number_text(const Cube& c, char* buf, size_t cap) {
  if (!tfloat_is_float(c)) return snprintf(buf, cap, "%" PRId64, cube_to_int(c));
  double d = tfloat_to_double(c);
  if (d == std::trunc(d) && d > -INTEGRAL_TEXT_LIMIT && d < INTEGRAL_TEXT_LIMIT)
    return snprintf(buf, cap, "%" PRId64, static_cast<int64_t>(d));
  return snprintf(buf, cap, "%g", d);
}

int64_t double_to_int(double x) {
  if (std::isnan(x)) return 0;
  if (x >= TWO_POW_63) return INT64_MAX;
  if (x <= -TWO_POW_63) return INT64_MIN;
  return static_cast<int64_t>(x);
}

int cube_trit_compare(const Cube& a, const Cube& b) {
  for (int k = VALUE_TRITS - 1; k >= 0; --k)
    if (a.t[k] != b.t[k]) return a.t[k] > b.t[k] ? 1 : -1;
  return 0;
}
