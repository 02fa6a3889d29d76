// Bytes packing and the display form: a sequence of Bytes method calls with
// arguments drawn from the input (offsets near the edges, every number type,
// struct formats good and bad, odd numbers), each run as its own statement so
// one refused call does not end the sequence.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_host.h"

namespace {

// These are quoted as the type argument of geti and seti and as every odd item of a struct format.
// The list includes an empty entry, so both accepted and refused forms reach the engine.
const char* const kTypes[] = {"1b", "2l", "2b", "4l", "4b", "fl", "fb", "dl", "db", "i3412", "i2143",
                              "f3412", "f2143", "d7856", "d2143", "s1", "s7", "s0", "x4", "", "s99999"};

// A string literal of printable ASCII, with quote and backslash escaped.
std::string literal(FuzzedDataProvider& in, std::size_t max) {
  // A byte outside printable ASCII maps to a letter by its value mod 26, so byte 0x0a becomes 'k'
  // and no control byte enters the literal; after that only quote and backslash need escaping.
  std::string raw = in.ConsumeRandomLengthString(max), out = "'";
  for (char c : raw) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7e) c = static_cast<char>('a' + u % 26);
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string number(FuzzedDataProvider& in) {
  static const char* const kSpecial[] = {"0", "-1", "255", "256", "65535", "4294967295", "-2147483648",
                                         "1.5", "-0.0", "1e308", "-1e308", "0/0", "1/0", "9007199254740993"};
  // Half the draws pick a fixed edge value. The rest print a random double with 17 significant
  // digits, enough to keep its exact value.
  if (in.ConsumeBool()) return kSpecial[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSpecial) - 1)];
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", in.ConsumeFloatingPoint<double>());
  return text;
}

std::string position(FuzzedDataProvider& in) {
  // The range -3..70 reaches both sides of b's 16 bytes and c's 4, and of buffers made by the
  // create statements.
  return std::to_string(in.ConsumeIntegralInRange<int>(-3, 70));
}

std::string type(FuzzedDataProvider& in) {
  return std::string("'") + kTypes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTypes) - 1)] + "'";
}

std::string struct_format(FuzzedDataProvider& in) {
  std::string s = "[";
  int items = in.ConsumeIntegralInRange<int>(0, 23);
  // Items alternate: even indexes are field names and odd indexes are types. Three items give
  // ['f0', <type>, 'f2'].
  for (int i = 0; i < items; ++i) s += (i ? "," : "") + (i % 2 ? type(in) : "'f" + std::to_string(i) + "'");
  return s + "]";
}

std::string statement(FuzzedDataProvider& in) {
  // Each statement uses only the globals the setup declares. The default case builds o with fields
  // f0..f2, the same names struct formats use.
  switch (in.ConsumeIntegralInRange<int>(0, 13)) {
    case 0: return "v = b.geti(" + position(in) + "," + type(in) + ")";
    case 1: return "b.seti(" + number(in) + "," + position(in) + "," + type(in) + ")";
    case 2: return "s = b.gets(" + position(in) + "," + position(in) + ")";
    case 3: return "b.sets(" + literal(in, 40) + "," + position(in) + "," + position(in) + ")";
    case 4: return "o = b.getv(" + struct_format(in) + "," + position(in) + ")";
    case 5: return "b.setv(" + struct_format(in) + ", o," + position(in) + ")";
    case 6: return "c = b.sub(" + position(in) + "," + position(in) + ")";
    case 7: return "b.copy(c," + position(in) + "," + position(in) + "," + position(in) + ")";
    case 8: return "h = b.hex(" + std::string(in.ConsumeBool() ? "true" : "") + ")";
    case 9: return "b = Bytes.create(" + literal(in, 64) + (in.ConsumeBool() ? ",'hex')" : ")");
    case 10: return "b = Bytes.create(" + position(in) + ")";
    case 11: return "b[" + position(in) + "] = " + number(in);
    case 12: return "print(b, c, o, v, s, h, b[" + position(in) + "])";
    default: return "o = {f0: " + number(in) + ", f1: " + literal(in, 10) + ", f2: " + number(in) + "}";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  corvane::fuzz::FuzzEngine engine;
  // If engine creation fails, the input is skipped.
  if (!engine.e) return 0;
  const std::string setup = "var b = Bytes.create(16), c = Bytes.create(4), o = {}, v = 0, s = '', h = '';";
  engine.run(setup.data(), setup.size());
  // There are at most 64 statements, and drawing stops once the input is used up.
  for (int i = 0; i < 64 && in.remaining_bytes() > 0; ++i) {
    std::string st = statement(in);
    engine.run(st.data(), st.size());
  }
  return 0;
}
