// JSON.parse on arbitrary text, then JSON.stringify of what it gave, and the
// round trip again. The writer is not the reader's inverse on the box (it
// writes \u escapes, NaN and unescaped names the reader refuses), so a text
// the reader refuses ends the round trip; but when both round trips are read,
// the text must come back: objects list their newest property first, so each
// parse reverses the order of keys, and two reversals restore it. A "-0"
// may come back as "0".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_host.h"

using namespace corvane;

namespace {

Value json_method(Engine* e, const char* name) {
  Value global = VALUE_UNDEFINED;
  execute(e, "g.js", "JSON", 4, &global);
  return get_property(e, global, name);
}

// JSON.stringify(v) as a std::string; false when it gave no string.
bool stringify(Engine* e, Value v, std::string* text) {
  Value out = VALUE_UNDEFINED;
  if (call_function(e, &out, json_method(e, "stringify"), VALUE_UNDEFINED, 1, &v) != NO_ERROR) return false;
  std::size_t n = 0;
  const char* p = get_string(e, &out, &n);
  if (!p) return false;
  text->assign(p, n);
  return true;
}

bool parse(Engine* e, const std::string& text, Value* out) {
  Value arg = make_string(e, text);
  add_root(e, &arg);
  int rc = call_function(e, out, json_method(e, "parse"), VALUE_UNDEFINED, 1, &arg);
  remove_root(e, &arg);
  return rc == NO_ERROR;
}

// Numbers are written in their display form through a fixed buffer, as the
// box does: one of 50 or more digits comes out cut and cannot round-trip.
bool has_long_number(const std::string& text) {
  std::size_t run = 0;
  for (char c : text) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run >= 49) return true;
  }
  return false;
}

// The box writes a number that displays as "-0" (-1.8e-29 does) as -0,
// which reads back as -0 and is then written "0": a round trip may turn a
// whole "-0" into "0", and only that is forgiven.
std::string without_negative_zeros(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts = i == 0 || text[i - 1] == '[' || text[i - 1] == ',' || text[i - 1] == ':';
    const bool ends = i + 2 >= text.size() || text[i + 2] == ',' || text[i + 2] == ']' || text[i + 2] == '}';
    if (starts && ends && text.compare(i, 2, "-0") == 0) continue;  // drop the sign
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzEngine engine;
  Engine* e = engine.e;
  if (!e) return 0;
  Value parsed = VALUE_UNDEFINED;
  add_root(e, &parsed);
  std::string first, text;
  if (parse(e, std::string(reinterpret_cast<const char*>(data), size), &parsed) && !is_undefined(parsed) &&
      stringify(e, parsed, &first) && !has_long_number(first)) {
    text = first;
    for (int round = 0; round < 2; ++round) {
      if (!parse(e, text, &parsed) || is_undefined(parsed) || !stringify(e, parsed, &text)) return 0;
    }
    if (without_negative_zeros(text) != without_negative_zeros(first)) {
      std::fprintf(stderr, "two round trips changed the text:\n  %s\n  %s\n", first.c_str(), text.c_str());
      std::abort();
    }
  }
  remove_root(e, &parsed);
  return 0;
}
