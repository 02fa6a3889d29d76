// Coder as scripts see it: members, argument checks and the padding, key and
// format rules, run through a real engine.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "engine/api.h"
#include "toolkit/coder_module.h"

using namespace corvane;

namespace {

// Result of one script run: everything the script printed, the code execute returned, and the
// engine's error text, which is filled only when that code is non-zero.
struct ScriptRun {
  std::string log;
  int code = 0;
  std::string error;
};

// Builds a fresh engine for each script, so no state carries from one case to the next. The log
// callback appends to the result it captures by reference, and the coder module is registered
// before create_engine so scripts can reach Coder.
ScriptRun run(const std::string& script) {
  ScriptRun r;
  EngineHost host;
  host.log = [&r](const char* text, std::size_t n) { r.log.append(text, n); };
  host.modules.push_back(register_coder);
  EngineOwner e(create_engine(host));
  r.code = execute(e.get(), "coder.js", script.data(), script.size());
  // The error text is read while the engine is still alive, before the owner releases it at
  // return.
  if (r.code != 0) r.error = error_text(e.get());
  return r;
}

}  // namespace

// Each case prints one expression; the log must be its display form.
TEST(CoderScript, Members) {
  // An unknown CRC row name gives the default row's value, and empty data gives the row's start
  // value: 0 by default, 65535 for modbus. Hex widths keep the low bytes, so 74565 with '2b' gives
  // 2345 and 4096 with '1b' gives 00. Non-integers truncate toward zero and values wrap at 32
  // bits, so 4294967301 (2^32 + 5) gives 5. Ciphers fill the last block with zero bytes and add no
  // block for empty or whole-block input, so 17 bytes become 32 and 8 stay 8. AES keys are cut or
  // zero-filled to 16 bytes, and DES keys are cut to 8.
  const std::pair<const char*, const char*> cases[] = {
      // CRC rows by name, the default and fallback row, empty data
      {"Coder.crc16('123456789')", "12739"},
      {"Coder.crc16('123456789', 'modbus')", "19255"},
      {"Coder.crc16('123456789', 'ansi')", "12160"},
      {"Coder.crc16(Bytes.create('313233343536373839', 'hex'), 'x25')", "36974"},
      {"Coder.crc16('123456789', 'no-such-row')", "12739"},
      {"Coder.crc16('')", "0"},
      {"Coder.crc16('', 'modbus')", "65535"},
      {"Coder.bcc(Bytes.create('010203', 'hex'))", "0"},
      {"Coder.bcc('A')", "65"},
      {"Coder.bcc('')", "0"},
      // digests of strings and Bytes
      {"Coder.md5('abc').hex()", "900150983cd24fb0d6963f7d28e17f72"},
      {"Coder.md5(Bytes.create('616263', 'hex')).hex()", "900150983cd24fb0d6963f7d28e17f72"},
      {"Coder.sha1('abc').hex()", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"Coder.sha256('abc').hex()", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"typeof Coder.sha256('')", "bytes"},
      // hex widths
      {"Coder.hex(255, '2B')", "00FF"},
      {"Coder.hex(-1)", "ffffffff"},
      {"Coder.hex(4096, '1b')", "00"},
      {"Coder.hex(255, 'FIX')", "FF"},
      {"Coder.hex(255, '4b')", "000000ff"},
      {"Coder.hex(255, '4B')", "000000FF"},
      {"Coder.hex(74565, '2b')", "2345"},
      {"Coder.hex(171, '1B')", "AB"},
      {"Coder.hex(255, 'bogus')", "ff"},
      {"Coder.hex(-1.5)", "ffffffff"},
      {"Coder.hex(3.9)", "3"},
      {"Coder.hex(4294967301)", "5"},
      // num
      {"Coder.num(3.75, '%.1f')", "3.8"},
      {"Coder.num(3.75, '%x')", "3"},
      {"Coder.num(3.75, 'd%')", ""},
      {"Coder.num(42)", "42"},
      {"Coder.num(-7.9)", "-7"},
      {"Coder.num(5, 42)", "5"},
      {"Coder.num(65, '%c')", "A"},
      {"Coder.num(255, '%#o')", "0377"},
      {"Coder.num(255, '%08X')", "000000FF"},
      {"Coder.num(1.5, '%g')", "1.5"},
      {"Coder.num(12, '%-5d') + '|'", "12   |"},
      {"Coder.num(-3, '%+.3d')", "-003"},
      // ECB padding and key normalisation
      {"Coder.sm4e(Bytes.create('0123456789abcdeffedcba9876543210', 'hex'), Bytes.create('0123456789abcdeffedcba9876543210', "
       "'hex')).hex()",
       "681edf34d206965e86b3e94f536e4246"},
      {"Coder.sm4e('0123456789abcdefg', 'k').length", "32"},
      {"Coder.sm4d(Coder.sm4e('0123456789abcdefg', 'k'), 'k').hex()",
       "3031323334353637383961626364656667000000000000000000000000000000"},
      {"Coder.sm4e('', 'k').length", "0"},
      {"Coder.aese('data', '0123456789abcdefXYZW').hex() == Coder.aese('data', '0123456789abcdef').hex()", "true"},
      {"Coder.aese('data', 'abcde').hex() == Coder.aese('data', Bytes.create('61626364650000000000000000000000', "
       "'hex')).hex()",
       "true"},
      {"Coder.aese('data', '').hex() == Coder.aese('data', Bytes.create(16)).hex()", "true"},
      {"Coder.aesd(Coder.aese('secret', 'key'), 'key').hex()", "73656372657400000000000000000000"},
      {"Coder.dese('12345678', 'k').length", "8"},
      {"Coder.dese('123456789', 'k').length", "16"},
      {"Coder.dese(Bytes.create('0123456789abcdef', 'hex'), Bytes.create('133457799bbcdff1', 'hex')).hex()", "85e813540f0ab405"},
      {"Coder.desd(Coder.dese('123456789', 'k'), 'k').hex()", "31323334353637383900000000000000"},
      {"Coder.dese('data', '12345678').hex() == Coder.dese('data', '12345678tail').hex()", "true"},
      // Base64
      {"Coder.base64e(Bytes.create('6162', 'hex'))", "YWI="},
      {"Coder.base64d('YWI=').hex()", "6162"},
      {"Coder.base64e('')", ""},
      {"Coder.base64d('Zm 9v').hex() == Coder.base64d('Zm/9v').hex()", "true"},
      {"Coder.base64d(Coder.base64e('hello, box')).hex()", "68656c6c6f2c20626f78"},
  };
  // Each case runs in its own engine. num without a usable format (none at all, or the number 42)
  // prints the value truncated toward zero, so -7.9 gives -7. A malformed format such as 'd%'
  // gives an empty string.
  for (const auto& [expr, want] : cases) {
    const ScriptRun r = run(std::string("print(") + expr + ");");
    EXPECT_EQ(r.code, 0) << expr << ": " << r.error;
    // print ends its output with a blank and CRLF, hence the suffix on every expected value.
    EXPECT_EQ(r.log, std::string(want) + " \r\n") << expr;
  }
}

// The script must throw at the first call: execute returns TYPE_ERROR, and the engine holds the
// exact message. Some messages name the argument (src, value), others give its position.
TEST(CoderScript, ArgumentErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"Coder.base64d(5)", "src should be a string, number given"},
      {"Coder.base64d()", "missing argument src"},
      {"Coder.md5()", "missing argument 1"},
      {"Coder.sha1(5)", "argument 1 should be a string or bytes."},
      {"Coder.base64e(null)", "argument 1 should be a string or bytes."},
      {"Coder.sm4e('x')", "missing argument 2"},
      {"Coder.aese('x', 7)", "argument 2 should be a string or bytes."},
      {"Coder.crc16('x', 5)", "argument 2 should be a string."},
      {"Coder.hex('5')", "value should be a number, string given"},
      {"Coder.hex(5, 1)", "argument 2 should be a string."},
      {"Coder.num()", "missing argument value"},
  };
  for (const auto& [expr, want] : cases) {
    // The print after the call shows up as "not reached" in the log for any case that fails to
    // throw.
    const ScriptRun r = run(std::string(expr) + "; print('not reached');");
    EXPECT_EQ(r.code, TYPE_ERROR) << expr;
    EXPECT_EQ(r.error, want) << expr;
    EXPECT_EQ(r.log, "") << expr;
  }
}

// The format reaches the C formatter only as one well-formed conversion.
TEST(CoderNumFormat, AcceptsExactlyOneConversion) {
  // The second string is only a label printed when a case fails; every format must give an empty
  // string.
  const std::pair<const char*, const char*> rejected[] = {
      {"%d%d", "two conversions"}, {"%s", "string conversion"}, {"%n", "write-back"},
      {"%*d", "width from an argument"}, {"%.*f", "precision from an argument"}, {"%d ", "trailing text"},
      {"x%d", "leading text"}, {"%5", "no conversion"}, {"%", "bare percent"}, {"", "empty"},
      {"%e", "unlisted conversion"}, {"%1$d", "positional argument"}, {"%-", "flag only"},
      {"%ls", "wide string"}, {"%hn", "narrow write-back"}, {"%hld", "two modifiers"}, {"%lll d", "three ls"},
      {"%l*d", "width after a modifier"}, {"%%%d%d", "two conversions after a percent"},
  };
  for (const auto& [format, why] : rejected) {
    // The length is passed explicitly, so the check covers every byte up to that length and does
    // not stop at a NUL, which the next case relies on.
    EXPECT_EQ(coder_num_format(7, format, std::strlen(format)), "") << format << " (" << why << ")";
  }
  // An embedded NUL is part of the format and makes it invalid.
  EXPECT_EQ(coder_num_format(7, "%d\0d", 4), "");
}

// C length modifiers are accepted; h and hh narrow the integer as C does, the
// others name the argument the conversion gets anyway. "%%" is a percent sign.
TEST(CoderNumFormat, LengthModifiersAndPercentSigns) {
  // h and hh narrow: 300 with %hhd gives 300 - 256 = 44, 70000 with %hd gives 70000 - 65536 =
  // 4464, and -1 with %hx gives ffff. A doubled percent is literal text, so "%%%d" with 7 gives
  // "%7" and "%d%%d" gives "7%d".
  const std::tuple<double, const char*, const char*> cases[] = {
      {42.5, "%lf", "42.500000"}, {42, "%hd", "42"},        {42, "%%d", "%d"},      {7, "%ld", "7"},
      {-7, "%lld", "-7"},         {300, "%hhd", "44"},      {-1, "%hx", "ffff"},    {65, "%lc", "A"},
      {2.5, "%Lg", "2.5"},        {9, "%zd", "9"},          {9, "%jd", "9"},        {9, "%td", "9"},
      {7, "%%%d", "%7"},          {7, "%d%%d", "7%d"},      {70000, "%hd", "4464"}, {1.25, "%+08.2lf", "+0001.25"},
  };
  for (const auto& [value, format, want] : cases)
    EXPECT_EQ(coder_num_format(value, format, std::strlen(format)), want) << format;
}

// Under a comma-decimal locale (a Qt application adopts the user's) the
// floating conversions still write a point.
TEST(CoderNumFormat, CommaLocaleKeepsThePoint) {
  // The string setlocale returns can be overwritten by the next call, so it is copied before the
  // switch and restored at the end.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // On failure setlocale returns null and leaves the locale as it was, so the early return needs
  // no restore.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "the de_DE.UTF-8 locale is missing; scripts/install-deps.sh generates it";
  EXPECT_EQ(coder_num_format(3.75, "%.1f", 4), "3.8");
  EXPECT_EQ(coder_num_format(0.5, "%g", 2), "0.5");
  EXPECT_EQ(coder_num_format(42.5, "%lf", 3), "42.500000");
  // %d gets no grouping separators under this locale either.
  EXPECT_EQ(coder_num_format(1234567, "%d", 2), "1234567");
  char probe[8];
  // The plain C library formats this after the calls; a comma proves the calls did not leave the C
  // locale in force.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale of the thread is back after the call";
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(CoderNumFormat, ResultNeverExceedsNineteenCharacters) {
  // %f of 1e300 prints hundreds of digits, and only the first 19 characters are kept.
  EXPECT_EQ(coder_num_format(1e300, "%f", 2).substr(0, 16), "1000000000000000");
  EXPECT_EQ(coder_num_format(1e300, "%f", 2).size(), 19u);
  // Width 30 would give 30 characters; the cut keeps the sign and 18 zeros.
  EXPECT_EQ(coder_num_format(-2147483648.0, "%030d", 5), "-000000000000000000");
  // Huge widths and precisions do not fail: the padded text is cut to 19 characters, all spaces
  // when right-aligned and the digit then spaces when left-aligned.
  EXPECT_EQ(coder_num_format(1, "%999999999d", 11), std::string(19, ' '));
  EXPECT_EQ(coder_num_format(1, "%-999999999d", 12), "1" + std::string(18, ' '));
  EXPECT_EQ(coder_num_format(0.1, "%.999999f", 9), "0.10000000000000000");
  // Flags that C leaves undefined for a conversion are dropped, not passed on.
  EXPECT_EQ(coder_num_format(65, "%05c", 4), "    A");
  EXPECT_EQ(coder_num_format(5, "%#d", 3), "5");
  // A zero value with %c gives an empty string.
  EXPECT_EQ(coder_num_format(0, "%c", 2), "");
  // Out-of-range integers truncate like every other 32-bit conversion.
  EXPECT_EQ(coder_num_format(4294967296.0 * 4, "%d", 2), "-2147483648");
}
