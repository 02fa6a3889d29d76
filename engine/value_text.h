// Values as text: the names keys stand for, and the display forms.
#pragma once

#include <cstddef>

#include "engine/value.h"

namespace corvane {

struct Engine;
struct Sink;

// The property-name text of a key. Strings point into the value (keep *key in
// place) or the pool; numbers are formatted into buf.
struct KeyText {
  const char* data = nullptr;
  std::size_t length = 0;
  char buf[50];
};
// False with TYPE_ERROR set for objects, arrays and script functions.
bool to_key_string(Engine* e, const Value* key, KeyText* out);
// The display form of a value.
void format_value(Engine* e, Value v, Sink& out);
// The display form of a number (NaN, integral and fractional rules).
void format_number(double d, Sink& out);
// Inline string word of up to 5 bytes.
Value inline_string(const char* p, std::size_t n);

}  // namespace corvane
