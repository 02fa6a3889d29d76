// Bytes values and the number codec.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/bytes.h"
#include "tests/engine/script_fixture.h"

namespace corvane {
namespace {

// Writes v into an eight-byte buffer by the type the code names, then keeps only number_type_width
// bytes; an unknown code fails the EXPECT.
std::vector<std::uint8_t> written(double v, const char* code) {
  std::vector<std::uint8_t> out(8, 0xAA);
  int type = find_number_type(code, std::strlen(code));
  EXPECT_GE(type, 0) << code;
  write_number(out.data(), v, type);
  out.resize(number_type_width(type));
  return out;
}

// The letter gives the kind: a number gives the width of an integer, i a four-byte integer, f a
// float, and d a double. b and l mean big- and little-endian. Digits list which big-endian byte
// goes in each slot: i3412 writes 0x11223344 as 33 44 11 22, and d7856 puts bytes 7 and 8 first.
TEST(NumberCodec, LayoutsOfEveryTypeCode) {
  struct Case {
    const char* code;
    double value;
    std::vector<std::uint8_t> bytes;
    // NaN means reading back gives the written value; any other value is what reading gives
    // instead, as for 1b, where 300 is stored as its low byte 0x2C.
    double read_back = NAN;  // NaN: the value itself
  } cases[] = {
      {"1b", 300, {0x2C}, 0x2C},
      {"2l", 0x1234, {0x34, 0x12}},
      {"2b", -1, {0xFF, 0xFF}, 0xFFFF},  // integers read back unsigned
      {"4l", 0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {"4b", 0x12345678, {0x12, 0x34, 0x56, 0x78}},
      {"i3412", 0x11223344, {0x33, 0x44, 0x11, 0x22}},
      {"i2143", 0x11223344, {0x22, 0x11, 0x44, 0x33}},
      {"fb", 1.5, {0x3F, 0xC0, 0x00, 0x00}},
      {"fl", 1.5, {0x00, 0x00, 0xC0, 0x3F}},
      {"f3412", 1.5, {0x00, 0x00, 0x3F, 0xC0}},
      {"f2143", 1.5, {0xC0, 0x3F, 0x00, 0x00}},
      // 1.0 + 2^-52 has big-endian bytes 3F F0 00 00 00 00 00 01.
      {"db", 1.0000000000000002, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0x01}},
      {"dl", 1.0000000000000002, {0x01, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"d7856", 1.0000000000000002, {0, 0x01, 0, 0, 0, 0, 0x3F, 0xF0}},
      {"d2143", 1.0000000000000002, {0xF0, 0x3F, 0, 0, 0, 0, 0x01, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(c.value, c.code), c.bytes) << c.code;
    int type = find_number_type(c.code, std::strlen(c.code));
    // Reading is tested from the expected bytes, not the written ones, so a read fault shows even
    // when writing is also wrong.
    EXPECT_EQ(read_number(c.bytes.data(), type), std::isnan(c.read_back) ? c.value : c.read_back) << c.code;
  }
}

TEST(NumberCodec, IntegerEdges) {
  const std::uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // Integer types read back unsigned, so four 0xFF bytes read as 4294967295.
  EXPECT_EQ(read_number(ones, NUM_4L), 4294967295.0);
  EXPECT_EQ(read_number(ones, 99), 0);
  // NaN and out-of-range values become the most negative 64-bit integer.
  EXPECT_EQ(written(NAN, "4b"), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  // 1e30 is out of range too, so it becomes the most negative 64-bit integer, whose low two bytes
  // are zero.
  EXPECT_EQ(written(1e30, "2l"), (std::vector<std::uint8_t>{0, 0}));
  // -2.9 truncates toward zero to -2, whose low byte is 0xFE.
  EXPECT_EQ(written(-2.9, "1b"), std::vector<std::uint8_t>{0xFE});
  // Codes are case-sensitive: "4B" is not found.
  EXPECT_EQ(find_number_type("4B", 2), -1);
}

using BytesScript = ScriptTest;

// Bad input makes create return undefined rather than raise. That covers a size of zero or less,
// an empty string, an object, or hex with no valid pair. An odd trailing hex digit is dropped, and
// a wrong-typed encoding argument is an error.
TEST_F(BytesScript, CreateForms) {
  const EvalCase cases[] = {
      {"Bytes.create(3).hex()", "000000"},
      {"Bytes.create(0)", "undefined"},
      {"Bytes.create(-3)", "undefined"},
      {"Bytes.create('')", "undefined"},
      {"Bytes.create({})", "undefined"},
      {"Bytes.create('zz', 'hex')", "undefined"},
      {"Bytes.create('0a1B2', 'hex').hex()", "0a1b"},
      {"Bytes.create('A1', 'base64').hex()", "4131"},
      {"Bytes.create('ab').hex(true)", "6162"},
      {"typeof Bytes.create(1)", "bytes"},
      {"Bytes.create('ab', 7)", "error 3: argument 2 should be a string."},
  };
  expect_all(cases);
}

TEST_F(BytesScript, MembersAndIndex) {
  // The hex text gives the bytes 12 34 56 78, so b[1] is 0x34 = 52.
  eval("var b = Bytes.create('12345678', 'hex');");
  // An assigned number keeps only its low byte (256 gives 00, -1 gives ff). Indexing past the end
  // reads undefined but refuses a write.
  const EvalCase cases[] = {
      {"b.length", "4"},
      {"b[1]", "52"},
      {"b[4]", "undefined"},
      {"b[0] = 256; b[1] = -1; b.hex()", "00ff5678"},
      {"b[4] = 1", "error 3: index is out of range"},
      {"b['x'] = 1", "error 3: index must be a number"},
      {"b[0] = 'x'", "error 3: only number can be assigned"},
  };
  expect_all(cases);
}

TEST_F(BytesScript, StringsInAndOut) {
  // gets reads from a position up to a zero byte or the end, or for a given length: bytes 41 42 00
  // 43 give "AB" from 0 and "C" from 3. sets writes at a position; a length of 0 writes nothing,
  // while a negative length writes the whole string.
  const EvalCase cases[] = {
      {"var b = Bytes.create('41420043', 'hex'); b.gets()", "AB"},
      {"b.gets(3)", "C"},
      {"b.gets(1, 1)", "B"},
      {"b.gets(2, -1)", ""},
      {"b.gets(4)", "error 8: invalid pos."},
      {"b.sets('xyz', 2); b.hex()", "41427879"},
      {"b.sets('qq', 0, 0); b.hex()", "41427879"},
      {"b.sets('qq', 0, -5); b.hex()", "71717879"},
      {"b.sets(1)", "error 3: value should be a string, number given"},
      {"b.sets()", "error 3: missing argument value"},
      {"b.sets('a', -1)", "error 8: invalid pos."},
  };
  expect_all(cases);
}

TEST_F(BytesScript, NumbersInAndOut) {
  // With no code, geti reads one byte, and an unknown code falls back to one byte as well. A read
  // whose width runs past the end reports the position and the size, as in "1 of 4". seti stores
  // 300 as its low byte 0x2c.
  const EvalCase cases[] = {
      {"var b = Bytes.create('12345678', 'hex'); b.geti(0, '4b') == 0x12345678", "true"},
      {"b.geti(0, '4l') == 0x78563412", "true"},
      {"b.geti(0, 'i3412') == 0x56781234", "true"},
      {"b.geti(1)", "52"},
      {"b.geti(1, 'nonsense')", "52"},
      {"b.geti(1, '4b')", "error 8: invalid pos(1 of 4)."},
      {"b.geti(-1)", "error 8: invalid pos(-1 of 4)."},
      {"b.geti(0, 4)", "error 3: argument 2 should be a string."},
      {"b.seti(-1, 0, '2b'); b.hex()", "ffff5678"},
      {"b.seti(300, 3); b.hex()", "ffff562c"},
      {"b.seti(1.5, 0, 'fb'); b.hex()", "3fc00000"},
      {"b.seti('1')", "error 3: value should be a number, string given"},
  };
  expect_all(cases);
}

TEST_F(BytesScript, Structs) {
  // A format alternates field names and type codes, read in order from the start position; sN is
  // an N-byte string. From 00 05 41 00 42, a (2b) is 5 and t (s3) is "A", cut at the zero. setv
  // truncates 'hello' to three bytes, pads 'h' with zeros, and writes 258 as 2l bytes 02 01.
  const EvalCase cases[] = {
      {"var b = Bytes.create('0005410042', 'hex'); var o = b.getv(['a', '2b', 't', 's3'], 0); '' + o.a + ',' + o.t",
       "5,A"},
      {"var into = {k: 1}; b.getv(['a', '1b'], 1, into) == into && into.a == 5 && into.k == 1", "true"},
      {"b.getv(['a', '1b'], 0, [1]).a", "0"},
      {"b.setv(['x', '2l', 'name', 's3'], {x: 258, name: 'hello'}); b.hex()", "020168656c"},
      {"b.setv(['name', 's3', 'x', '2l'], {name: 'h', x: 1}); b.hex()", "6800000100"},
      {"b.setv(['a', '1b', 'b', 's2'], {a: 9, b: 7})", "error 8: value of b must be a string."},
      {"b.hex()", "0900000100"},  // fields before the failing one stay written
      {"b.setv(['a', '1b'], {})", "error 8: value of a must be a number."},
      {"b.setv(['a', 's2'], {a: 7})", "error 8: value of a must be a string."},
      {"b.getv(['a', '1b', 'b'])", "error 3: struct array length must be even."},
      {"var f = []; for (var i = 0; i < 21; i++) f.push('f' + i, '1b'); b.getv(f)",
       "error 3: struct item quantity must be 1 .. 20."},
      {"b.getv([])", "error 3: struct item quantity must be 1 .. 20."},
      {"b.getv(['a', 1])", "error 3: all items of format array must be string."},
      {"b.getv(['a', 'x4'])", "error 8: wrong type."},
      {"b.getv(['a', 's0'])", "error 8: wrong type."},
      {"b.getv(['a', 's5xyz']).a.length", "1"},
      {"b.getv(['a', 's6'])", "error 8: invalid pos(0 of 5)."},
      {"b.getv({})", "error 3: struct should be a array, object given"},
      {"b.setv(['a', '1b'], [1])", "error 3: value should be a object, array given"},
  };
  expect_all(cases);
}

TEST_F(BytesScript, RoundTripThroughStruct) {
  // Starting at 2, the fields take 4 + 8 + 4 + 4 = 20 bytes and fill the 22-byte buffer exactly;
  // 4000000000 survives because 4l reads back unsigned.
  EXPECT_EQ(eval("var fmt = ['u', '4l', 'f', 'd7856', 's', 's4', 'w', 'i2143'];"
                 "var b = Bytes.create(22);"
                 "b.setv(fmt, {u: 4000000000, f: -0.125, s: 'abcd', w: 7}, 2);"
                 "var o = b.getv(fmt, 2); '' + o.u + ' ' + o.f + ' ' + o.s + ' ' + o.w"),
            "4000000000 -0.125 abcd 7");
}

TEST_F(BytesScript, SubCopyHex) {
  // sub(pos, len) copies and clips a length that runs past the end, so sub(3, 100) gives one byte.
  // copy(src, dst, len, src_pos) also clips to the room left. It moves bytes within one buffer
  // correctly whichever way the regions overlap: copying 01 02 03 to position 1 gives 01010203.
  const EvalCase cases[] = {
      {"var b = Bytes.create('01020304', 'hex'); b.sub(1).hex()", "020304"},
      {"b.sub(1, 2).hex()", "0203"},
      {"b.sub(3, 100).hex()", "04"},
      {"b.sub(0, 0)", "error 8: invalid len."},
      {"b.sub(4)", "error 8: invalid pos."},
      {"var s = b.sub(0); s[0] = 9; b.hex()", "01020304"},  // sub copies
      {"b.copy(b, 1, 3, 0); b.hex()", "01010203"},          // overlap forward
      {"b.copy(b, 0, 3, 1); b.hex()", "01020303"},          // overlap backward
      {"b.copy(Bytes.create('aabbcc', 'hex'), 2); b.hex()", "0102aabb"},
      {"b.copy(Bytes.create('aabbcc', 'hex'), 0, 9, 2); b.hex()", "cc02aabb"},
      {"b.copy('x')", "error 3: src should be a bytes, string given"},
      {"b.copy(b, 4)", "error 8: invalid dst pos."},
      {"b.copy(b, 0, 0)", "error 8: invalid copy len."},
      {"b.copy(b, 0, 1, 4)", "error 8: invalid src pos."},
      {"Bytes.create('0aff', 'hex').hex()", "0aff"},
      {"Bytes.create('0aff', 'hex').hex(true)", "0AFF"},
      {"Bytes.create('0aff', 'hex').hex(1)", "0aff"},
      // Detached from its Bytes value, a method works on an empty buffer.
      {"var h = b.hex; h()", ""},
      {"var g = b.gets; g()", ""},
      {"var s = b.sub; s(0)", "error 8: invalid pos."},
  };
  expect_all(cases);
}

}  // namespace
}  // namespace corvane
