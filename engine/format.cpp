// The formatter behind the display form: printf-style conversions plus JSON
// quoting, hex and Base64, written into a bounded sink.
#include "engine/format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/sink.h"

namespace corvane {

namespace {

constexpr std::size_t SMALL_CONVERSION = 21;  // most conversions fit here
constexpr std::size_t MAX_SPEC = 18;
constexpr char SPEC_CHARS[] = "sdfFeEgGlhuIcx.*-0123456789";

// Counts every byte handed to the sink, whether or not the sink kept it, so total() is the length
// the whole output would have had; add() credits bytes a %M callback wrote straight to the sink.
class Writer {
 public:
  explicit Writer(Sink& s) : sink_(s) {}
  void write(const char* p, std::size_t n) {
    sink_.write(p, n);
    total_ += n;
  }
  void put(char c) { write(&c, 1); }
  void add(std::size_t counted) { total_ += counted; }
  std::size_t total() const { return total_; }
  Sink& sink() { return sink_; }

 private:
  Sink& sink_;
  std::size_t total_ = 0;
};

// Length of a UTF-8 sequence from its lead byte: below 0xE0 two bytes, below 0xF0 three, otherwise
// four. Only bytes of 128 and up reach it.
std::size_t sequence_length(unsigned char c) { return c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

void quote(Writer& w, const char* p, std::size_t n) {
  static const char hex[] = "0123456789abcdef";
  w.put('"');
  for (std::size_t i = 0; i < n;) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\') {
      char esc[2] = {'\\', static_cast<char>(c)};
      w.write(esc, 2);
      ++i;
    } else if (c >= 8 && c <= 13) {
      // Index c - 8 picks from b, t, n, v, f, r in that order, so 10 gives n.
      char esc[2] = {'\\', "btnvfr"[c - 8]};
      w.write(esc, 2);
      ++i;
    } else if (c >= 32 && c < 127) {
      w.put(static_cast<char>(c));
      ++i;
    } else if (c < 128) {
      char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      w.write(esc, 6);
      ++i;
    } else {
      // A multi-byte sequence goes through whole, but never past the text.
      std::size_t k = sequence_length(c);
      // A sequence cut off by the end of the text is clamped to the bytes left, so the loop never
      // reads past n.
      if (k > n - i) k = n - i;
      w.write(p + i, k);
      i += k;
    }
  }
  w.put('"');
}

// Two lowercase digits per byte inside quotes; a count of zero or less writes just the two quotes.
// Example: bytes 0x0A 0xFF give "0aff".
void hex_bytes(Writer& w, const unsigned char* p, int n) {
  static const char hex[] = "0123456789abcdef";
  w.put('"');
  for (int i = 0; i < n; ++i) {
    char pair[2] = {hex[p[i] >> 4], hex[p[i] & 15]};
    w.write(pair, 2);
  }
  w.put('"');
}

// Turns each group of three bytes into four characters and pads a short last group with '='.
// Example: n = 4 runs two groups; the second has one byte, so it gives two characters and two '='.
void base64(Writer& w, const unsigned char* p, int n) {
  static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  w.put('"');
  for (int i = 0; i < n; i += 3) {
    // Bytes past the end stay zero in v; whether i + 1 and i + 2 are inside n decides only which
    // characters become '='.
    unsigned v = p[i] << 16;
    if (i + 1 < n) v |= p[i + 1] << 8;
    if (i + 2 < n) v |= p[i + 2];
    char quad[4] = {abc[v >> 18 & 63], abc[v >> 12 & 63], i + 1 < n ? abc[v >> 6 & 63] : '=',
                    i + 2 < n ? abc[v & 63] : '='};
    w.write(quad, 4);
  }
  w.put('"');
}

// Formats with the standard formatter: a small buffer first, a heap buffer
// for longer texts. Writes nothing when no buffer can be obtained.
template <typename... Args>
void standard(Writer& w, const char* pattern, Args... args) {
  char small[SMALL_CONVERSION];
  int n = std::snprintf(small, sizeof small, pattern, args...);
  if (n < 0) return;
  // snprintf returns the length the whole text needs, so an n of sizeof small or more means small
  // holds only a cut copy.
  if (static_cast<std::size_t>(n) < sizeof small) {
    w.write(small, static_cast<std::size_t>(n));
    return;
  }
  // n + 1 leaves room for the terminator. The arguments are passed by value, so the text can be
  // formatted a second time into the exact size.
  char* big = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
  if (!big) return;
  std::snprintf(big, static_cast<std::size_t>(n) + 1, pattern, args...);
  w.write(big, static_cast<std::size_t>(n));
  std::free(big);
}

// Passes the values read for '*' ahead of the converted value, in the order they appeared in the
// pattern, because the host formatter reads them from the argument list in that order.
template <typename T>
void standard_with_stars(Writer& w, const char* pattern, int stars, const int* star_args, T value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  if (stars == 0) standard(w, pattern, value);
  else if (stars == 1) standard(w, pattern, star_args[0], value);
  else standard(w, pattern, star_args[0], star_args[1], value);
#pragma GCC diagnostic pop
}

// A generic conversion: pattern is what followed '%'. The host formatter gets it
// with the box's length modifiers spelled the standard way.
void generic(Writer& w, const std::string& taken, va_list* ap) {
  std::string pattern = "%";
  std::size_t i = 0;
  int stars = 0;
  int star_args[2] = {0, 0};
  // Each '*' reads an int from the caller's list when it is met, so the list stays in step with
  // the format.
  auto take_star = [&] {
    int v = va_arg(*ap, int);
    if (stars < 2) star_args[stars] = v;
    ++stars;
  };
  while (i < taken.size() && (taken[i] == '-' || taken[i] == '0')) pattern += taken[i++];
  if (i < taken.size() && taken[i] == '*') {
    take_star();
    pattern += taken[i++];
  } else {
    while (i < taken.size() && taken[i] >= '0' && taken[i] <= '9') pattern += taken[i++];
  }
  if (i < taken.size() && taken[i] == '.') {
    pattern += taken[i++];
    if (i < taken.size() && taken[i] == '*') {
      take_star();
      pattern += taken[i++];
    } else {
      while (i < taken.size() && taken[i] >= '0' && taken[i] <= '9') pattern += taken[i++];
    }
  }
  int longs = 0;
  bool size = false;
  for (;;) {
    if (i < taken.size() && taken[i] == 'l') {
      ++longs;
      pattern += taken[i++];
    } else if (i < taken.size() && taken[i] == 'h') {
      pattern += taken[i++];
    } else if (i < taken.size() && taken[i] == 'I') {
      ++i;
      if (taken.compare(i, 2, "64") == 0) {
        longs = 2;
        pattern += "ll";
        i += 2;
      } else if (taken.compare(i, 2, "32") == 0) {
        i += 2;
      } else {
        size = true;
        pattern += 'z';
      }
    } else {
      break;
    }
  }
  if (i >= taken.size() || stars > 2) {
    // No conversion letter: nothing to format, show the text as it stands.
    w.put('%');
    w.write(taken.data(), taken.size());
    return;
  }
  char conv = taken[i];
  // The conversion letter and anything after it in taken are copied. A span like "d5" passes "%d5"
  // to the host, and the 5 comes out as text.
  pattern.append(taken, i, std::string::npos);
  switch (conv) {
    case 'd':
      if (size) standard_with_stars(w, pattern.c_str(), stars, star_args, va_arg(*ap, long));
      else if (longs >= 2) standard_with_stars(w, pattern.c_str(), stars, star_args, va_arg(*ap, long long));
      else if (longs == 1) standard_with_stars(w, pattern.c_str(), stars, star_args, va_arg(*ap, long));
      else standard_with_stars(w, pattern.c_str(), stars, star_args, va_arg(*ap, int));
      return;
    case 'u':
    case 'x':
      if (size) standard_with_stars(w, pattern.c_str(), stars, star_args, va_arg(*ap, std::size_t));
      else if (longs >= 2) standard_with_stars(w, pattern.c_str(), stars, star_args, va_arg(*ap, unsigned long long));
      else if (longs == 1) standard_with_stars(w, pattern.c_str(), stars, star_args, va_arg(*ap, unsigned long));
      else standard_with_stars(w, pattern.c_str(), stars, star_args, va_arg(*ap, unsigned));
      return;
    // A char argument arrives promoted to int.
    case 'c':
      standard_with_stars(w, pattern.c_str(), stars, star_args, va_arg(*ap, int));
      return;
    case 's': {
      const char* s = va_arg(*ap, const char*);
      // A null pointer prints as (null) and never reaches the host formatter.
      standard_with_stars(w, pattern.c_str(), stars, star_args, s ? s : "(null)");
      return;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      standard_with_stars(w, pattern.c_str(), stars, star_args, va_arg(*ap, double));
      return;
    // A span that ends on a character that is not a conversion letter, such as "5.3.", is written
    // back after '%' as text.
    default:
      w.put('%');
      w.write(taken.data(), taken.size());
      return;
  }
}

bool starts_with(const char* p, const char* prefix) { return std::strncmp(p, prefix, std::strlen(prefix)) == 0; }
// A bare word starts with a letter or '_' and may go on with digits. "x1" is one quoted word,
// while "1x" copies the 1 and then quotes x.
bool is_word_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_word_char(char c) { return is_word_start(c) || (c >= '0' && c <= '9'); }

// One conversion after '%'; returns the format position after it.
const char* conversion(Writer& w, const char* f, va_list* ap) {
  if (starts_with(f, "lld")) {
    standard(w, "%lld", va_arg(*ap, long long));
    return f + 3;
  }
  if (starts_with(f, "llu")) {
    standard(w, "%llu", va_arg(*ap, unsigned long long));
    return f + 3;
  }
  if (starts_with(f, "zu")) {
    standard(w, "%zu", va_arg(*ap, std::size_t));
    return f + 2;
  }
  // B reads an int, so a bool argument arrives promoted and any nonzero value prints true.
  if (*f == 'B') {
    const char* t = va_arg(*ap, int) ? "true" : "false";
    w.write(t, std::strlen(t));
    return f + 1;
  }
  if (*f == 'Q') {
    const char* s = va_arg(*ap, const char*);
    if (s) quote(w, s, std::strlen(s));
    else w.write("null", 4);
    return f + 1;
  }
  // Must be matched here: '.' and '*' are spec characters, so the generic scan would stop before
  // Q.
  if (starts_with(f, ".*Q")) {
    int n = va_arg(*ap, int);
    const char* s = va_arg(*ap, const char*);
    // A negative length quotes nothing and gives just the two quotes.
    if (s) quote(w, s, n > 0 ? static_cast<std::size_t>(n) : 0);
    else w.write("null", 4);
    return f + 3;
  }
  if (*f == 'H') {
    // H takes the length first, V (below) takes the pointer first.
    int n = va_arg(*ap, int);
    const auto* p = va_arg(*ap, const unsigned char*);
    // A null pointer forces the count to zero, so only the quotes are written.
    hex_bytes(w, p, p ? n : 0);
    return f + 1;
  }
  if (*f == 'V') {
    const auto* p = va_arg(*ap, const unsigned char*);
    int n = va_arg(*ap, int);
    base64(w, p, p ? n : 0);
    return f + 1;
  }
  if (*f == 'M') {
    // The callback writes to the sink itself and reads its own arguments from the shared list. Its
    // returned count is added so the total stays the would-be length.
    FormatCallback cb = va_arg(*ap, FormatCallback);
    if (cb) w.add(cb(w.sink(), ap));
    return f + 1;
  }
  if (*f == '%') {
    w.put('%');
    return f + 1;
  }
  // Anything else is a generic conversion over at most MAX_SPEC spec characters. An empty span, as
  // with "%y" or a trailing '%', prints just '%' and leaves the rest to the main loop.
  std::size_t n = 0;
  while (n < MAX_SPEC && f[n] && std::strchr(SPEC_CHARS, f[n])) ++n;
  generic(w, std::string(f, n), ap);
  return f + n;
}

}  // namespace

// Copies args so the caller's list stays where it was; each conversion advances the copy through a
// pointer. Example: the format {id:%d} with 7 writes {"id":7} and returns 8.
std::size_t vformat_to_sink(Sink& sink, const char* format, va_list args) {
  Writer w(sink);
  va_list ap;
  va_copy(ap, args);
  const char* f = format;
  while (*f) {
    char c = *f;
    if (c == '%') {
      f = conversion(w, f + 1, &ap);
    } else if (is_word_start(c)) {
      const char* b = f;
      while (is_word_char(*f)) ++f;
      w.put('"');
      w.write(b, static_cast<std::size_t>(f - b));
      w.put('"');
    } else {
      // Punctuation and every other character go through unchanged.
      w.put(c);
      ++f;
    }
  }
  va_end(ap);
  return w.total();
}

std::size_t format_to_sink(Sink& sink, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::size_t n = vformat_to_sink(sink, format, ap);
  va_end(ap);
  return n;
}

}  // namespace corvane
