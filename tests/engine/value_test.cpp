// Value encoding, conversions, truthiness, equality and the display form.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/sink.h"

namespace corvane {
namespace {

// Each test gets a new engine built from a default EngineHost, plus two helpers that turn a Value
// back into text for the checks.
class ValueTest : public ::testing::Test {
 protected:
  void SetUp() override { e_ = create_engine(EngineHost{}); }
  void TearDown() override { destroy_engine(e_); }

  // Formats into a 2048-byte FixedSink and copies s.length bytes, so an embedded NUL survives and
  // text beyond the sink's room is cut off.
  std::string show(Value v) {
    FixedSink<2048> s;
    format_value(e_, v, s);
    return std::string(s.data, s.length);
  }
  std::string text(const Value& v) {
    std::size_t n = 0;
    const char* p = get_string(e_, &v, &n);
    return p ? std::string(p, n) : std::string("<none>");
  }

  Engine* e_ = nullptr;
};

TEST_F(ValueTest, EveryNanBecomesTheCanonicalWord) {
  // Each pattern has every exponent bit set and a nonzero fraction, so under IEEE 754 each is a
  // NaN of either sign, quiet or signalling; make_number folds all of them into the single word
  // VALUE_NAN.
  for (std::uint64_t bits : {0x7ff8000000000000ULL, 0xfff8000000000000ULL, 0x7ff0000000000001ULL,
                             0xfff0000000000123ULL, 0x7fffffffffffffffULL}) {
    EXPECT_EQ(make_number(std::bit_cast<double>(bits)), VALUE_NAN) << std::hex << bits;
  }
  // Negating a NaN flips only its sign bit, which gives another NaN pattern that must also fold
  // into VALUE_NAN.
  EXPECT_EQ(make_number(-std::nan("")), VALUE_NAN);
  // Infinities and -0 stay as they are; -inf lies below every tag.
  Value minf = make_number(-std::numeric_limits<double>::infinity());
  EXPECT_EQ(minf, 0xfff0000000000000ULL);
  EXPECT_EQ(type_of(minf), TYPE_NUMBER);
  // -0.0 keeps its sign bit, so it is a separate word from +0; values_equal below also treats the
  // two as unequal.
  EXPECT_EQ(make_number(-0.0), 0x8000000000000000ULL);
  EXPECT_EQ(type_of(VALUE_NAN), TYPE_NUMBER);
}

TEST_F(ValueTest, TypesAndNames) {
  struct Case {
    Value v;
    ValueType t;
    const char* name;
  } cases[] = {
      {VALUE_UNDEFINED, TYPE_UNDEFINED, "undefined"},
      {VALUE_NULL, TYPE_NULL, "null"},
      {VALUE_TRUE, TYPE_BOOLEAN, "boolean"},
      {make_number(1.5), TYPE_NUMBER, "number"},
      {make_string(e_, "abcdefgh"), TYPE_STRING, "string"},
      {make_foreign(nullptr), TYPE_FOREIGN, "foreign_ptr"},
      {make_bytes(e_, "x", 1), TYPE_BYTES, "bytes"},
      {make_object(e_), TYPE_OBJECT, "object"},
      {make_array(e_), TYPE_ARRAY, "array"},
      {make_tagged(TAG_FUNCTION, 40), TYPE_FUNCTION, "function"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(type_of(c.v), c.t);
    EXPECT_STREQ(type_name(type_of(c.v)), c.name);
  }
  EXPECT_STREQ(type_name(10), "???");
  EXPECT_STREQ(type_name(-1), "???");
}

// get_int truncates toward zero, so -3.9 gives -3; NaN, infinity, 1e10, 1e19 and non-numbers give
// INT32_MIN. get_uint wraps -3 to 2^32 - 3 = 4294967293, yet gives 0 for NaN, infinity, 1e19 and a
// string.
TEST_F(ValueTest, IntegerReaders) {
  struct Case {
    Value v;
    std::int32_t i;
    std::uint32_t u;
  } cases[] = {
      {make_number(-3.9), -3, 4294967293u},
      {make_number(-1), -1, 4294967295u},
      {make_number(1e10), INT32_MIN, static_cast<std::uint32_t>(10000000000ULL)},
      {VALUE_NAN, INT32_MIN, 0},
      {make_number(std::numeric_limits<double>::infinity()), INT32_MIN, 0},
      {make_number(1e19), INT32_MIN, 0},
      {make_string(e_, "12"), INT32_MIN, 0},
      {make_number(2147483647.7), 2147483647, 2147483647u},
      {make_number(-2147483648.5), INT32_MIN, 2147483648u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get_int(c.v), c.i) << show(c.v);
    EXPECT_EQ(get_uint(c.v), c.u) << show(c.v);
  }
  // Only the boolean true reads as 1; the number 1 gives 0, so get_boolean does not test
  // truthiness.
  EXPECT_EQ(get_boolean(VALUE_TRUE), 1);
  EXPECT_EQ(get_boolean(make_number(1)), 0);
}

// The length chooses the encoding: four bytes use TAG_STR_SHORT, exactly five use TAG_STR_FIVE,
// and six are copied into the string pool, where value_payload is the entry's offset.
TEST_F(ValueTest, StringFormsByLength) {
  Value four = make_string(e_, "abcd");
  Value five = make_string(e_, "abcde");
  Value six = make_string(e_, "abcdef");
  EXPECT_EQ(value_tag(four), TAG_STR_SHORT);
  EXPECT_EQ(value_tag(five), TAG_STR_FIVE);
  EXPECT_EQ(value_tag(six), TAG_STR_OWNED);
  EXPECT_EQ(text(four), "abcd");
  EXPECT_EQ(text(five), "abcde");
  EXPECT_EQ(text(six), "abcdef");
  // The owned entry is varint length, bytes, NUL.
  const std::uint8_t* entry = e_->pools.strings.data() + value_payload(six);
  // The length 6 fits in one varint byte, so the text begins at entry + 1 and its NUL sits at
  // entry[1 + 6].
  EXPECT_EQ(entry[0], 6);
  EXPECT_EQ(std::memcmp(entry + 1, "abcdef", 6), 0);
  EXPECT_EQ(entry[7], 0);
  // Equal short texts are the same word; length 0 gives the empty string even without copy.
  EXPECT_EQ(make_string(e_, "abcd"), four);
  EXPECT_EQ(make_foreign_string(e_, {"xyz", 0}), VALUE_EMPTY_STRING);
  // n starts at 99 to show that get_string sets it to 0 when it returns null for a non-string.
  std::size_t n = 99;
  EXPECT_EQ(get_string(e_, &VALUE_NULL, &n), nullptr);
  EXPECT_EQ(n, 0u);
}

// The short foreign form stores the length in the payload's upper 32 bits (0x8000 here). One more
// byte, 0x8001, leaves those bits at 0, which is the table form, and both still read back in full.
TEST_F(ValueTest, ForeignStringsUseTheTableAboveLimitsOrForWideAddresses) {
  // A block below 4 GiB can use the short form; ask for one near 256 MiB.
  void* low = mmap(reinterpret_cast<void*>(0x10000000), 0x10000, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  // The fixed mapping may be refused or placed elsewhere, so the short-form checks run only when a
  // block was mapped below 4 GiB.
  if (low != MAP_FAILED && reinterpret_cast<std::uintptr_t>(low) <= 0xffffffffu) {
    std::memset(low, 'q', 0x10000);
    Value s = make_foreign_string(e_, {static_cast<const char*>(low), 0x8000});
    EXPECT_EQ(value_tag(s), TAG_STR_FOREIGN);
    EXPECT_EQ(value_payload(s) >> 32, 0x8000u);
    Value t = make_foreign_string(e_, {static_cast<const char*>(low), 0x8001});
    EXPECT_EQ(value_payload(t) >> 32, 0u);
    EXPECT_EQ(text(s).size(), 0x8000u);
    EXPECT_EQ(text(t).size(), 0x8001u);
    munmap(low, 0x10000);
  }
  // A heap text above 4 GiB always goes to the table.
  static std::string wide(40000, 'w');
  Value big = make_foreign_string(e_, wide);
  Value small = make_foreign_string(e_, {wide.data(), 7});
  // The 7-byte text would fit the short form by length, so only an address above 4 GiB forces it
  // into the table.
  if (reinterpret_cast<std::uintptr_t>(wide.data()) > 0xffffffffu) {
    EXPECT_EQ(value_payload(small) >> 32, 0u);
  }
  EXPECT_EQ(text(big), wide);
  EXPECT_EQ(text(small), "wwwwwww");
}

// Strings compare by content across encodings (owned against foreign, inline against foreign), and
// bytes compare by content and length. Objects compare by identity. A null foreign pointer equals
// null from either side, while NaN never equals itself.
TEST_F(ValueTest, EqualityRules) {
  static const char host[] = "abcdefgh";
  Value owned = make_string(e_, "abcdefgh");
  Value foreign = make_foreign_string(e_, host);
  Value inline_a = make_string(e_, "abc");
  Value foreign_a = make_foreign_string(e_, {host, 3});
  EXPECT_TRUE(values_equal(e_, owned, foreign));
  EXPECT_TRUE(values_equal(e_, inline_a, foreign_a));
  EXPECT_FALSE(values_equal(e_, owned, inline_a));
  EXPECT_FALSE(values_equal(e_, make_number(0.0), make_number(-0.0)));
  EXPECT_TRUE(values_equal(e_, make_number(1), make_number(1.0)));
  EXPECT_FALSE(values_equal(e_, VALUE_NAN, VALUE_NAN));
  EXPECT_FALSE(values_equal(e_, make_number(1), make_string(e_, "1")));
  EXPECT_TRUE(values_equal(e_, make_foreign(nullptr), VALUE_NULL));
  EXPECT_TRUE(values_equal(e_, VALUE_NULL, make_foreign(nullptr)));
  EXPECT_FALSE(values_equal(e_, make_foreign(host), VALUE_NULL));
  EXPECT_FALSE(values_equal(e_, VALUE_NULL, VALUE_UNDEFINED));
  EXPECT_TRUE(values_equal(e_, make_bytes(e_, "ab", 2), make_bytes(e_, "ab", 2)));
  EXPECT_FALSE(values_equal(e_, make_bytes(e_, "ab", 2), make_bytes(e_, "abc", 3)));
  Value o = make_object(e_);
  EXPECT_TRUE(values_equal(e_, o, o));
  EXPECT_FALSE(values_equal(e_, o, make_object(e_)));
}

// Only NaN, both zeros, the empty string, null, undefined and false are falsy. The string "0",
// empty bytes, a null foreign pointer and a function with payload 0 are all truthy.
TEST_F(ValueTest, Truthiness) {
  EXPECT_FALSE(is_truthy(e_, VALUE_NAN));
  EXPECT_FALSE(is_truthy(e_, make_number(0.0)));
  EXPECT_FALSE(is_truthy(e_, make_number(-0.0)));
  EXPECT_FALSE(is_truthy(e_, VALUE_EMPTY_STRING));
  EXPECT_FALSE(is_truthy(e_, VALUE_NULL));
  EXPECT_FALSE(is_truthy(e_, VALUE_UNDEFINED));
  EXPECT_FALSE(is_truthy(e_, VALUE_FALSE));
  EXPECT_TRUE(is_truthy(e_, VALUE_TRUE));
  EXPECT_TRUE(is_truthy(e_, make_number(-0.5)));
  EXPECT_TRUE(is_truthy(e_, make_string(e_, "0")));
  EXPECT_TRUE(is_truthy(e_, make_string(e_, "longer text")));
  EXPECT_TRUE(is_truthy(e_, make_array(e_)));
  EXPECT_TRUE(is_truthy(e_, make_object(e_)));
  EXPECT_TRUE(is_truthy(e_, make_bytes(e_, nullptr, 0)));
  EXPECT_TRUE(is_truthy(e_, make_foreign(nullptr)));
  EXPECT_TRUE(is_truthy(e_, make_tagged(TAG_FUNCTION, 0)));
}

// Whole numbers print without a fraction, even 1e15. Others print, as these cases show, to 14
// decimal places with trailing zeros trimmed: 1/3 gives fourteen threes, and 0.9999999999999999
// rounds to 1.
TEST_F(ValueTest, DisplayForms) {
  struct Case {
    double d;
    const char* shown;
  } numbers[] = {{3, "3"},         {-2.5, "-2.5"},  {0.1, "0.1"},           {0.5, "0.5"},
                 {123.456, "123.456"}, {2.0, "2"}, {-7, "-7"},             {1.0 / 3, "0.33333333333333"},
                 {1e15, "1000000000000000"}, {0.9999999999999999, "1"}, {12345.678, "12345.678"}};
  for (const Case& c : numbers) EXPECT_EQ(show(make_number(c.d)), c.shown) << c.d;
  EXPECT_EQ(show(VALUE_NAN), "NaN");
  EXPECT_EQ(show(VALUE_TRUE), "true");
  EXPECT_EQ(show(VALUE_FALSE), "false");
  EXPECT_EQ(show(VALUE_NULL), "null");
  EXPECT_EQ(show(VALUE_UNDEFINED), "undefined");
  EXPECT_EQ(show(make_object(e_)), "<object>");
  EXPECT_EQ(show(make_bytes(e_, "a", 1)), "<bytes>");
  // A foreign address prints in lowercase hex without a prefix, while a function payload prints in
  // decimal.
  EXPECT_EQ(show(make_foreign(reinterpret_cast<void*>(0xbeef))), "<foreign_ptr@beef>");
  EXPECT_EQ(show(make_tagged(TAG_FUNCTION, 123)), "<function@123>");
  EXPECT_EQ(show(make_string(e_, {"a\0b", 3})), std::string("a\0b", 3));
  // An array displays as its elements joined by commas, with null spelled out.
  Value arr = make_array(e_);
  array_append(e_, arr, make_number(1));
  array_append(e_, arr, make_string(e_, "a"));
  array_append(e_, arr, VALUE_NULL);
  EXPECT_EQ(show(arr), "1,a,null");
}

// Numbers, booleans, null and undefined become their display text and strings their own text,
// while foreign values and bytes become quoted placeholders. Arrays and functions fail and leave
// an error on the engine.
TEST_F(ValueTest, KeyStrings) {
  struct Case {
    Value key;
    const char* name;
  } cases[] = {
      {make_number(1), "1"},          {make_number(1.5), "1.5"},        {VALUE_NAN, "NaN"},
      {VALUE_TRUE, "true"},           {VALUE_NULL, "null"},             {VALUE_UNDEFINED, "undefined"},
      {make_foreign(nullptr), "\"<foreign>\""}, {make_bytes(e_, "z", 1), "\"<bytes>\""},
      {make_string(e_, "name"), "name"},
  };
  for (const Case& c : cases) {
    KeyText k;
    ASSERT_TRUE(to_key_string(e_, &c.key, &k));
    EXPECT_EQ(std::string(k.data, k.length), c.name);
  }
  KeyText k;
  Value o = make_array(e_);
  EXPECT_FALSE(to_key_string(e_, &o, &k));
  EXPECT_STREQ(error_text(e_), "conversion from object to string is not supported");
  // Sets the engine's error to code 0 with no text, so the next failure's text and code are
  // checked on their own.
  replace_error(e_, 0, nullptr);
  Value f = make_tagged(TAG_FUNCTION, 9);
  EXPECT_FALSE(to_key_string(e_, &f, &k));
  EXPECT_STREQ(error_text(e_), "unknown type to convert to string");
  EXPECT_EQ(error_code(e_), TYPE_ERROR);
}

// Six bytes hold five characters and a terminator. "abc" plus "12345" keeps only "12" and sets
// truncated, and a later put is dropped with length still 5.
TEST(SinkTest, KeepsWhatFitsAndStaysTerminated) {
  char buf[6];
  Sink s(buf, sizeof buf);
  s.puts("abc");
  s.printf("%d", 12345);
  EXPECT_STREQ(buf, "abc12");
  EXPECT_TRUE(s.truncated);
  s.put('x');
  EXPECT_STREQ(buf, "abc12");
  EXPECT_EQ(s.length, 5u);
}

}  // namespace
}  // namespace corvane
