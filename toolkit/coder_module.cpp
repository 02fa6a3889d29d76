#include "toolkit/coder_module.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

#include "toolkit/aes128.h"
#include "toolkit/base64.h"
#include "toolkit/crc16.h"
#include "toolkit/des.h"
#include "toolkit/md5.h"
#include "toolkit/sha1.h"
#include "toolkit/sha256.h"
#include "toolkit/sm4.h"

namespace corvane {

namespace {

// The result buffer of num holds 19 characters and the terminator.
constexpr std::size_t kNumResultSize = 20;
// Widths and precisions beyond this cannot change the first 19 characters of
// any result (the longest %f of a double is about 410 characters), so they
// are clamped to keep the formatter's work bounded.
constexpr unsigned kMaxFieldWidth = 512;

// ---- checksums and digests ---------------------------------------------------

void coder_crc16(Engine* e) {
  std::size_t n = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(get_data_arg(e, 0, &n));
  if (data == nullptr) return;
  const int row = get_choice_arg(e, 1, crc16_row_names, CRC16_XMODEM);
  if (row < 0) return;
  set_return(e, make_number(crc16(row, data, n)));
}

void coder_bcc(Engine* e) {
  std::size_t n = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(get_data_arg(e, 0, &n));
  if (data == nullptr) return;
  set_return(e, make_number(bcc(data, n)));
}

template <typename Hash>
void coder_digest(Engine* e) {
  std::size_t n = 0;
  const char* data = get_data_arg(e, 0, &n);
  if (data == nullptr) return;
  const auto d = Hash::digest(data, n);
  set_return(e, make_bytes(e, d.data(), d.size()));
}

// ---- hex and num -------------------------------------------------------------

const char* const kHexWidths[] = {"fix", "FIX", "1b", "1B", "2b", "2B", "4b", "4B", "", nullptr};

void coder_hex(Engine* e) {
  Value v;
  if (!check_arg(e, 0, "value", TYPE_NUMBER, &v)) return;
  const int width = get_choice_arg(e, 1, kHexWidths, 0);
  if (width < 0) return;
  const std::uint32_t x = get_uint(v);
  char buf[16];
  switch (width) {
    case 0: std::snprintf(buf, sizeof buf, "%x", x); break;
    case 1: std::snprintf(buf, sizeof buf, "%X", x); break;
    case 2: std::snprintf(buf, sizeof buf, "%02x", x & 0xFFu); break;
    case 3: std::snprintf(buf, sizeof buf, "%02X", x & 0xFFu); break;
    case 4: std::snprintf(buf, sizeof buf, "%04x", x & 0xFFFFu); break;
    case 5: std::snprintf(buf, sizeof buf, "%04X", x & 0xFFFFu); break;
    case 6: std::snprintf(buf, sizeof buf, "%08x", x); break;
    default: std::snprintf(buf, sizeof buf, "%08X", x); break;
  }
  set_return(e, make_string(e, buf));
}

void coder_num(Engine* e) {
  Value v;
  if (!check_arg(e, 0, "value", TYPE_NUMBER, &v)) return;
  std::size_t len = 0;
  const char* format = get_string_arg(e, 1, "%d", &len);
  const std::string text = coder_num_format(get_double(v), format, len);
  set_return(e, make_string(e, text));
}

// ---- block ciphers -----------------------------------------------------------

enum class Cipher { sm4, aes, des };

// Reads data and key, normalises the key (cut or zero-extended to the
// cipher's key size) and runs ECB with zero completion.
void cipher_member(Engine* e, Cipher cipher, bool decrypt) {
  std::size_t n = 0, key_len = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(get_data_arg(e, 0, &n));
  if (data == nullptr) return;
  const auto* key = reinterpret_cast<const std::uint8_t*>(get_data_arg(e, 1, &key_len));
  if (key == nullptr) return;
  const std::size_t key_size = cipher == Cipher::des ? DES_KEY_SIZE : 16;
  std::uint8_t k[16] = {};
  std::memcpy(k, key, key_len < key_size ? key_len : key_size);
  std::vector<std::uint8_t> out;
  switch (cipher) {
    case Cipher::sm4: out = decrypt ? sm4_ecb_decrypt(k, data, n) : sm4_ecb_encrypt(k, data, n); break;
    case Cipher::aes: out = decrypt ? aes128_ecb_decrypt(k, data, n) : aes128_ecb_encrypt(k, data, n); break;
    case Cipher::des: out = decrypt ? des_ecb_decrypt(k, data, n) : des_ecb_encrypt(k, data, n); break;
  }
  set_return(e, make_bytes(e, out.data(), out.size()));
}

void coder_sm4e(Engine* e) { cipher_member(e, Cipher::sm4, false); }
void coder_sm4d(Engine* e) { cipher_member(e, Cipher::sm4, true); }
void coder_aese(Engine* e) { cipher_member(e, Cipher::aes, false); }
void coder_aesd(Engine* e) { cipher_member(e, Cipher::aes, true); }
void coder_dese(Engine* e) { cipher_member(e, Cipher::des, false); }
void coder_desd(Engine* e) { cipher_member(e, Cipher::des, true); }

// ---- Base64 ------------------------------------------------------------------

void coder_base64e(Engine* e) {
  std::size_t n = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(get_data_arg(e, 0, &n));
  if (data == nullptr) return;
  const std::string text = base64_encode(data, n);
  set_return(e, make_string(e, text));
}

void coder_base64d(Engine* e) {
  Value src;
  if (!check_arg(e, 0, "src", TYPE_STRING, &src)) return;
  std::size_t n = 0;
  const char* text = get_string(e, &src, &n);
  const std::vector<std::uint8_t> out = base64_decode_lenient(text, n);
  set_return(e, make_bytes(e, out.data(), out.size()));
}

}  // namespace

namespace {

// printf's f and g conversions in the C locale's form whatever locale the
// process adopted (a Qt application takes the user's LC_NUMERIC).
class CNumericLocale {
 public:
  CNumericLocale() : previous_(c_locale() ? uselocale(c_locale()) : static_cast<locale_t>(0)) {}
  ~CNumericLocale() {
    if (previous_) uselocale(previous_);
  }
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  static locale_t c_locale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
  }
  locale_t previous_;
};

// Reads one conversion at format[0] == '%': flags, width digits, an optional
// '.' and precision digits, a C length modifier, then the conversion letter.
// Appends it to *pattern rebuilt from those parts, keeping only the flags and
// modifiers the C library defines for the argument it will get (an int or a
// double), and returns the bytes read; 0 for anything else ('*', n, s ...).
std::size_t read_conversion(const char* format, std::size_t length, std::string* pattern, char* conversion) {
  std::size_t i = 1;
  bool minus = false, plus = false, space = false, hash = false, zero = false;
  for (; i < length; ++i) {
    const char c = format[i];
    if (c == '-') minus = true;
    else if (c == '+') plus = true;
    else if (c == ' ') space = true;
    else if (c == '#') hash = true;
    else if (c == '0') zero = true;
    else break;
  }
  unsigned width = 0;
  for (; i < length && format[i] >= '0' && format[i] <= '9'; ++i) {
    width = std::min(kMaxFieldWidth, width * 10 + static_cast<unsigned>(format[i] - '0'));
  }
  int precision = -1;
  if (i < length && format[i] == '.') {
    precision = 0;
    for (++i; i < length && format[i] >= '0' && format[i] <= '9'; ++i) {
      precision = static_cast<int>(std::min<unsigned>(kMaxFieldWidth, precision * 10u + static_cast<unsigned>(format[i] - '0')));
    }
  }
  // h and hh narrow the int argument before printing, as C defines; every
  // other modifier names the argument the conversion already gets (long is
  // 32 bits on the box).
  const char* narrowing = "";
  const auto at = [&](std::size_t k) { return i + k < length ? format[i + k] : '\0'; };
  if (at(0) == 'h') {
    narrowing = at(1) == 'h' ? "hh" : "h";
    i += std::strlen(narrowing);
  } else if (at(0) == 'l') {
    i += at(1) == 'l' ? 2 : 1;
  } else if (at(0) == 'L' || at(0) == 'j' || at(0) == 'z' || at(0) == 't') {
    ++i;
  }
  if (i >= length) return 0;
  const char c = format[i];
  const bool integer = c != '\0' && std::strchr("Xcdox", c) != nullptr;
  const bool floating = c == 'f' || c == 'g';
  if (!integer && !floating) return 0;

  const bool is_c = c == 'c';
  const bool is_signed = c == 'd' || floating;
  *pattern += '%';
  if (minus) *pattern += '-';
  if (plus && is_signed) *pattern += '+';
  if (space && is_signed) *pattern += ' ';
  if (hash && !is_c && c != 'd') *pattern += '#';
  if (zero && !is_c) *pattern += '0';
  if (width > 0) *pattern += std::to_string(width);
  if (precision >= 0 && !is_c) *pattern += '.' + std::to_string(precision);
  if (integer && !is_c) *pattern += narrowing;
  *pattern += c;
  *conversion = c;
  return i + 1;
}

}  // namespace

std::string coder_num_format(double value, const char* format, std::size_t length) {
  // Text with at most one conversion ("%%" is a percent sign) that begins
  // with '%' and ends with a conversion letter; a second conversion would
  // read an argument that is not there.
  if (format == nullptr || length < 2 || format[0] != '%') return "";
  if (!std::strchr("Xcdoxfg", format[length - 1]) || format[length - 1] == '\0') return "";
  std::string pattern;
  char conversion = 0;
  for (std::size_t i = 0; i < length;) {
    const char c = format[i];
    if (c == '\0') return "";
    if (c != '%') {
      pattern += c;
      ++i;
    } else if (i + 1 < length && format[i + 1] == '%') {
      pattern += "%%";
      i += 2;
    } else {
      if (conversion) return "";
      const std::size_t used = read_conversion(format + i, length - i, &pattern, &conversion);
      if (used == 0) return "";
      i += used;
    }
  }

  char buf[kNumResultSize];
  int written;
  if (conversion == 'f' || conversion == 'g') {
    CNumericLocale c_numbers;
    written = std::snprintf(buf, sizeof buf, pattern.c_str(), value);
  } else {
    // Truncation toward zero to a signed 32-bit integer, as everywhere else.
    written = std::snprintf(buf, sizeof buf, pattern.c_str(), static_cast<int>(get_int(make_number(value))));
  }
  if (written < 0) return "";
  // The text up to its terminator ("%c" of 0 gives the empty string).
  return std::string(buf, std::strlen(buf));
}

void register_coder(Engine* e, Value global) {
  Value coder = make_module_object(e,
                                   {{"crc16", coder_crc16}, {"bcc", coder_bcc}, {"md5", coder_digest<Md5>},
                                    {"sha1", coder_digest<Sha1>}, {"sha256", coder_digest<Sha256>}, {"hex", coder_hex},
                                    {"num", coder_num}, {"sm4e", coder_sm4e}, {"sm4d", coder_sm4d},
                                    {"aese", coder_aese}, {"aesd", coder_aesd}, {"dese", coder_dese},
                                    {"desd", coder_desd}, {"base64e", coder_base64e}, {"base64d", coder_base64d}});
  set_property(e, global, "Coder", coder);
}

}  // namespace corvane
