// Locale-free number conversions on std::from_chars / std::to_chars, which
// read and write the C locale's forms whatever the process locale is.
#include "engine/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace corvane {

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where from_chars reports a value out of range, strtod gives an infinity
// (too large) or zero (too small): the decimal exponent decides which.
double out_of_range(const char* p, const char* end) {
  long magnitude = 0;  // decimal digits before the point, or minus the zeros after it
  bool nonzero = false;
  for (; p < end && is_digit(*p); ++p) {
    nonzero = nonzero || *p != '0';
    if (nonzero) ++magnitude;
  }
  if (p < end && *p == '.') {
    for (++p; p < end && is_digit(*p); ++p) {
      if (!nonzero && *p == '0') --magnitude;
      nonzero = nonzero || *p != '0';
    }
  }
  long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    for (; p < end && is_digit(*p); ++p)
      if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

std::size_t read_number(const char* p, std::size_t n, double* out) {
  const char* begin = p;
  const char* end = p + n;
  while (p < end && is_space(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // from_chars takes neither a plus sign nor a second sign.
  if (p < end && (*p == '+' || *p == '-')) return 0;
  double value = 0;
  const char* stop = nullptr;
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    auto r = std::from_chars(p + 2, end, value, std::chars_format::hex);
    if (r.ec == std::errc::result_out_of_range) {
      // A hexadecimal number out of range is always too large here or too
      // small; the 'p' exponent's sign tells which.
      const char* q = p + 2;
      while (q < r.ptr && *q != 'p' && *q != 'P') ++q;
      value = (q < r.ptr && q + 1 < r.ptr && q[1] == '-') ? 0.0 : std::numeric_limits<double>::infinity();
      stop = r.ptr;
    } else if (r.ec == std::errc()) {
      stop = r.ptr;
    }
  }
  if (!stop) {
    auto r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      value = out_of_range(p, r.ptr);
      stop = r.ptr;
    } else if (r.ec == std::errc()) {
      stop = r.ptr;
    } else {
      return 0;
    }
  }
  *out = negative ? -value : value;
  return static_cast<std::size_t>(stop - begin);
}

std::size_t write_fixed(double d, int precision, char* buf) {
  if (precision < 0) precision = 0;
  if (precision > 40) precision = 40;
  auto r = std::to_chars(buf, buf + FIXED_TEXT_MAX - 1, d, std::chars_format::fixed, precision);
  std::size_t n = r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0;
  buf[n] = '\0';
  return n;
}

}  // namespace corvane
