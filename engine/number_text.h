// Number <-> text independent of the C library's locale. A Qt application
// adopts the user's LC_NUMERIC, under which printf and strtod write and read
// "1,5"; scripts, JSON and protocols always mean "1.5".
#pragma once

#include <cstddef>

namespace corvane {

// Room for any double written by write_fixed with a precision up to 40.
constexpr std::size_t FIXED_TEXT_MAX = 360;

// The longest prefix of [p, p + n) that strtod reads in the C locale: white
// space, an optional sign, then decimal digits with an optional point and
// exponent, the 0x form, "inf"/"infinity" or "nan". Returns the bytes read
// (0 when no number starts there; *out is then left alone).
std::size_t read_number(const char* p, std::size_t n, double* out);

// d with `precision` (0..40) digits after the point, exactly as printf's
// "%.*f" writes it in the C locale. buf holds FIXED_TEXT_MAX bytes; the text
// is terminated and its length returned.
std::size_t write_fixed(double d, int precision, char* buf);

}  // namespace corvane
