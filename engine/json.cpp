// JSON.stringify and JSON.parse. Both walk nesting with explicit stacks, so
// arbitrarily deep input cannot overflow the C stack.
#include "engine/json.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/members.h"
#include "engine/number_text.h"
#include "engine/sink.h"

namespace corvane {

// ---- stringify ------------------------------------------------------------------

namespace {

// Values that JSON leaves out: an object member holding one is omitted, an array element holding
// one is written as null, and at the root nothing at all is written.
bool skipped_in_json(Value v) {
  ValueType t = type_of(v);
  return t == TYPE_UNDEFINED || t == TYPE_FOREIGN || t == TYPE_FUNCTION;
}

void quote_json(const char* p, std::size_t n, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 8 && c <= 13) {
      out += '\\';
      out += "btnvfr"[c - 8];
    } else if (c < 32) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// One container being written.
struct WriteFrame {
  // Each open container has one frame here, one entry in on_stack_ and one entry on the engine's
  // visited stack, and close() removes all three together.
  Value container;
  bool is_array;
  bool first = true;
  // Arrays read their length once, when they are opened, and step by index up to it.
  std::uint64_t index = 0, length = 0;  // arrays
  PropertyCell* cell = nullptr;          // objects: the next property to look at
};

// Writes JSON without recursion. value() writes a scalar or opens a container, and step() writes
// one member of the innermost open container or closes it. run() alternates the two until no frame
// is left.
class Stringifier {
 public:
  Stringifier(Engine* e, std::string& out) : e_(e), out_(out) {}

  // Leaves the visited stack as it was, after a failure too.
  ~Stringifier() {
    while (!frames_.empty()) close();
  }

  int run(Value root) {
    int rc = value(root);
    // The text grows outside the pools: it counts against the memory cap,
    // and a stop ends the walk of a huge (or sparse) array promptly.
    for (std::uint32_t steps = 1; rc == NO_ERROR && !frames_.empty(); ++steps) {
      // Checked at steps 4096, 8192 and so on, with the text's current size, so a long walk can be
      // stopped. On a stop the engine's error code is returned and the destructor closes the
      // frames still open.
      if (steps % 4096 == 0 && !native_may_go_on(e_, out_.size())) return e_->error.code;
      rc = step();
    }
    return rc;
  }

 private:
  // Writes a scalar, or opens a container (its members follow in step()).
  int value(Value v) {
    if (skipped_in_json(v)) return NO_ERROR;
    ValueType t = type_of(v);
    // on_stack_ holds only the containers still open, so only a real cycle is cut. A container
    // reached twice through sibling members is written out in full both times.
    if ((t == TYPE_OBJECT || t == TYPE_ARRAY) && on_stack_.count(v)) {
      out_ += "[Circular]";
      return NO_ERROR;
    }
    switch (t) {
      case TYPE_STRING: {
        std::size_t n;
        const char* p = get_string(e_, &v, &n);
        quote_json(p, n, out_);
        return NO_ERROR;
      }
      case TYPE_OBJECT:
      case TYPE_ARRAY: {
        // The visited push comes first. If it fails, nothing has been added to on_stack_ or
        // frames_, so later calls to close() stay balanced.
        if (!push_visited(v)) return set_error(e_, OUT_OF_MEMORY, "Out of memory!");
        on_stack_.insert(v);
        WriteFrame f{v, t == TYPE_ARRAY};
        if (f.is_array) {
          f.length = array_length(e_, v);
          out_ += '[';
        } else {
          // Object members are written by walking the property cells in their stored order,
          // starting from the first cell.
          f.cell = cell_first(object_cell(v));
          out_ += '{';
        }
        frames_.push_back(f);
        return NO_ERROR;
      }
      case TYPE_NUMBER: {
        FixedSink<64> s;
        format_number(get_double(v), s);
        out_.append(s.data, s.length);
        return NO_ERROR;
      }
      case TYPE_BOOLEAN:
        out_ += v == VALUE_TRUE ? "true" : "false";
        return NO_ERROR;
      case TYPE_NULL:
        out_ += "null";
        return NO_ERROR;
      case TYPE_BYTES:
        out_ += "\"<bytes>\"";
        return NO_ERROR;
      default:
        return NO_ERROR;
    }
  }

  // Writes the next member of the innermost container, or closes it.
  int step() {
    // This is a reference into frames_. value() may push_back onto the vector and invalidate it,
    // so f is not touched after that call.
    WriteFrame& f = frames_.back();
    if (f.is_array) {
      // An empty array closes on its first step and writes "[]".
      if (f.index >= f.length) {
        out_ += ']';
        close();
        return NO_ERROR;
      }
      // Arrays place commas by index rather than with the first flag. Skipped elements still write
      // null, so no position is ever dropped.
      if (f.index > 0) out_ += ',';
      Value v = array_get(e_, f.container, f.index++);
      if (skipped_in_json(v)) {
        out_ += "null";
        return NO_ERROR;
      }
      return value(v);  // may push a frame: f is not used after this
    }
    while (f.cell && skipped_in_json(f.cell->value)) f.cell = cell_next(f.cell);
    // The skipped cells are passed over before the comma is decided. For example, {a: undefined,
    // b: 1} is written as {"b":1}, with no stray comma.
    if (!f.cell) {
      out_ += '}';
      close();
      return NO_ERROR;
    }
    PropertyCell* cell = f.cell;
    // The cursor moves on before value() runs, because a nested container's members are written by
    // later steps before this object's next cell.
    f.cell = cell_next(cell);
    if (!f.first) out_ += ',';
    f.first = false;
    // Names are written as stored, without escaping.
    Value name = cell->name;
    std::size_t n;
    const char* p = get_string(e_, &name, &n);
    out_ += '"';
    out_.append(p, n);
    out_ += "\":";
    return value(cell->value);
  }

  bool push_visited(Value v) { return e_->stacks.visited.push(e_, v); }

  void close() {
    on_stack_.erase(frames_.back().container);
    frames_.pop_back();
    e_->stacks.visited.pop();
  }

  Engine* e_;
  std::string& out_;
  std::vector<WriteFrame> frames_;
  // Mirrors the visited stack for constant-time cycle checks at any depth.
  std::unordered_set<Value> on_stack_;
};

// Growing the std::string, vector or set can throw. Unwinding runs the Stringifier destructor,
// which brings the visited stack back to its depth before the call.
int stringify_to(Engine* e, Value v, std::string& out) {
  try {
    return Stringifier(e, out).run(v);
  } catch (const std::bad_alloc&) {
    return set_error(e, OUT_OF_MEMORY, "Out of memory!");
  }
}

}  // namespace

// needed gets the full text length, without the terminator. The buffer gets a prefix that is
// always NUL-terminated. For example, "[1,2]" with size 4 stores "[1," and sets needed to 5. With
// a null buffer or size 0, only the length is reported.
int json_stringify(Engine* e, Value v, char* buffer, std::size_t size, std::size_t* needed) {
  std::string text;
  int rc = stringify_to(e, v, text);
  if (needed) *needed = text.size();
  if (buffer && size > 0) {
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return rc;
}

// ---- scanner --------------------------------------------------------------------------

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Used for bare object keys, which must begin with a letter.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the multi-byte sequence a byte of 128 or more starts.
std::size_t sequence_length(unsigned char c) { return c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

// The scanner's two failures: malformed text, and text that ends in the middle of a value.
constexpr long WALK_INVALID = -1;
constexpr long WALK_TRUNCATED = -2;

// How a value is named inside its container.
struct Name {
  // For an object member, text and length are set and index stays -1. For an array element, index
  // is 0 or more. The root keeps the defaults, so its events carry a null name.
  const char* text = nullptr;  // object member: the key text
  std::size_t length = 0;
  std::int64_t index = -1;     // array element
};

struct ScanFrame {
  bool object;
  // This is the offset of the opening bracket, so the END event can span the whole container.
  std::size_t start;
  std::int64_t count = 0;  // elements seen (arrays)
  Name name;               // the container's own name
};

// A push scanner. It checks the syntax and hands every scalar, and every container start and end,
// to the handler, without building anything. Nesting is kept in frames_ and not on the C stack.
class Walker {
 public:
  Walker(const char* text, std::size_t length, JsonHandler handler, void* user)
      : s_(text), n_(length), handler_(handler), user_(user) {}

  // The outer loop reads one value. The inner loop then climbs out of any containers that are
  // closing and names the next member. The walk ends once the root value is complete, and the
  // result is the offset just past it.
  long run() {
    Name name;
    for (;;) {
      // A value is expected at pos_.
      long rc = value(name);
      if (rc < 0) return rc;
      // rc == 1: a container opened; 0: a scalar completed.
      bool completed = rc == 0;
      for (;;) {
        if (frames_.empty()) return static_cast<long>(pos_);
        ScanFrame& f = frames_.back();
        if (completed) {
          skip_blanks();
          // A comma after a completed value is consumed when present, and the next iteration looks
          // for a closing bracket or the next member.
          if (pos_ < n_ && s_[pos_] == ',') ++pos_;
        }
        skip_blanks();
        if (pos_ >= n_) return WALK_TRUNCATED;
        char c = s_[pos_];
        if (c == (f.object ? '}' : ']')) {
          ++pos_;
          // The frame is copied before pop_back, because f refers into the vector. The END event
          // then covers the text from the opening bracket through the closing one.
          ScanFrame done = f;
          frames_.pop_back();
          emit(done.object ? JSON_OBJECT_END : JSON_ARRAY_END, s_ + done.start, pos_ - done.start, done.name);
          completed = true;
          continue;
        }
        if (f.object) {
          long k = key(&name);
          if (k < 0) return k;
          skip_blanks();
          if (pos_ >= n_) return WALK_TRUNCATED;
          if (s_[pos_] != ':') return WALK_INVALID;
          ++pos_;
        } else {
          // Elements are numbered by the count of elements seen so far, so the third element gets
          // index 2.
          name = Name{};
          name.index = f.count++;
        }
        break;
      }
    }
  }

 private:
  void skip_blanks() {
    while (pos_ < n_ && is_blank(s_[pos_])) ++pos_;
  }

  // An array index is turned into decimal text in a local buffer, so index 42 gives "42". ev.name
  // then points into that buffer and is valid only during the handler call. The 24 bytes hold any
  // 64-bit value, which has at most 20 digits.
  void emit(JsonEventKind kind, const char* text, std::size_t length, const Name& name) {
    JsonEvent ev{kind, text, length, name.text, name.length, name.index};
    char digits[24];
    if (name.index >= 0) {
      // Decimal by hand: this runs once per array element.
      char* end = digits + sizeof digits;
      char* p = end;
      std::uint64_t v = static_cast<std::uint64_t>(name.index);
      do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v);
      ev.name = p;
      ev.name_length = static_cast<std::size_t>(end - p);
    }
    handler_(ev, user_);
  }

  // Scans a string body starting after the opening quote; pos_ ends after the
  // closing quote. The body is [*begin, *end).
  long string_body(std::size_t* begin, std::size_t* end) {
    *begin = pos_;
    while (pos_ < n_) {
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        *end = pos_++;
        return 0;
      }
      // Raw control bytes are not allowed inside a string.
      if (c < 32) return WALK_INVALID;
      if (c == '\\') {
        if (pos_ + 1 >= n_) return WALK_TRUNCATED;
        char x = s_[pos_ + 1];
        if (x == 'u') {
          for (int i = 0; i < 4; ++i) {
            if (pos_ + 2 + i >= n_) return WALK_TRUNCATED;
            if (!is_hex(s_[pos_ + 2 + i])) return WALK_INVALID;
          }
          pos_ += 6;
          continue;
        }
        // The x == '\0' test is needed because strchr also matches the terminator of the set.
        if (!std::strchr("\"\\/bfnrt", x) || x == '\0') return WALK_INVALID;
        pos_ += 2;
        continue;
      }
      // Multi-byte text is skipped by the length its lead byte gives: below 0xE0 gives 2, below
      // 0xF0 gives 3, and anything higher gives 4. If this runs past n_, the loop ends as
      // truncated.
      pos_ += c >= 128 ? sequence_length(c) : 1;
    }
    return WALK_TRUNCATED;
  }

  // pos_ < n_ holds here, because run() checked it just before. Quoted keys are handed on as raw
  // text with their escapes not decoded. Bare keys run from a letter over letters, digits and '_',
  // as in a_1.
  long key(Name* name) {
    *name = Name{};
    char c = s_[pos_];
    if (c == '"') {
      ++pos_;
      std::size_t b, e;
      long rc = string_body(&b, &e);
      if (rc < 0) return rc;
      name->text = s_ + b;
      name->length = e - b;
      return 0;
    }
    if (!is_letter(c)) return WALK_INVALID;
    std::size_t b = pos_;
    while (pos_ < n_ && (is_letter(s_[pos_]) || is_digit(s_[pos_]) || s_[pos_] == '_')) ++pos_;
    name->text = s_ + b;
    name->length = pos_ - b;
    return 0;
  }

  // Needs at least one digit of the given kind at pos_.
  long digits(bool (*accept)(char)) {
    if (pos_ >= n_) return WALK_TRUNCATED;
    if (!accept(s_[pos_])) return WALK_INVALID;
    while (pos_ < n_ && accept(s_[pos_])) ++pos_;
    return 0;
  }

  // Accepts an optional minus sign, then either 0x and hex digits, or digits with an optional
  // fraction and an optional signed exponent, as in -1.5e+3.
  long number() {
    if (s_[pos_] == '-') ++pos_;
    if (pos_ + 1 < n_ && s_[pos_] == '0' && s_[pos_ + 1] == 'x') {
      pos_ += 2;
      return digits(is_hex);
    }
    long rc = digits(is_digit);
    if (rc < 0) return rc;
    if (pos_ < n_ && s_[pos_] == '.') {
      ++pos_;
      if ((rc = digits(is_digit)) < 0) return rc;
    }
    if (pos_ < n_ && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < n_ && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if ((rc = digits(is_digit)) < 0) return rc;
    }
    return 0;
  }

  // Input that ends inside the literal, such as "tru" at the end of the text, is reported as
  // truncated rather than invalid.
  long word(const char* w) {
    std::size_t len = std::strlen(w);
    for (std::size_t i = 0; i < len; ++i) {
      if (pos_ + i >= n_) return WALK_TRUNCATED;
      if (s_[pos_ + i] != w[i]) return WALK_INVALID;
    }
    pos_ += len;
    return 0;
  }

  // Returns 0 after a scalar, 1 after opening a container, or an error.
  long value(const Name& name) {
    skip_blanks();
    if (pos_ >= n_) return WALK_TRUNCATED;
    std::size_t start = pos_;
    char c = s_[pos_];
    long rc;
    switch (c) {
      case '{':
      case '[': {
        bool object = c == '{';
        ++pos_;
        // START carries no text, because the container's span is known only when END comes. The
        // name is also kept in the frame so that END reports the same name.
        emit(object ? JSON_OBJECT_START : JSON_ARRAY_START, nullptr, 0, name);
        frames_.push_back(ScanFrame{object, start, 0, name});
        return 1;
      }
      case '"': {
        ++pos_;
        std::size_t b, e;
        if ((rc = string_body(&b, &e)) < 0) return rc;
        emit(JSON_STRING, s_ + b, e - b, name);
        return 0;
      }
      case 't':
        if ((rc = word("true")) < 0) return rc;
        emit(JSON_TRUE, s_ + start, pos_ - start, name);
        return 0;
      case 'f':
        if ((rc = word("false")) < 0) return rc;
        emit(JSON_FALSE, s_ + start, pos_ - start, name);
        return 0;
      case 'n':
        if ((rc = word("null")) < 0) return rc;
        emit(JSON_NULL, s_ + start, pos_ - start, name);
        return 0;
      default:
        if (c != '-' && !is_digit(c)) return WALK_INVALID;
        if ((rc = number()) < 0) return rc;
        emit(JSON_NUMBER, s_ + start, pos_ - start, name);
        return 0;
    }
  }

  const char* s_;
  std::size_t n_;
  std::size_t pos_ = 0;
  JsonHandler handler_;
  void* user_;
  std::vector<ScanFrame> frames_;
};

}  // namespace

// Returns the offset just past the root value, or WALK_INVALID or WALK_TRUNCATED.
long json_walk(const char* text, std::size_t length, JsonHandler handler, void* user) {
  return Walker(text, length, handler, user).run();
}

// Decodes the backslash escapes listed in from into the bytes at the same position in to, so the
// three bytes a\n become two. The result is never longer than the input. It returns -2 for a final
// lone backslash, and -1 for any other escape or when out is full.
long json_unescape(const char* text, std::size_t length, char* out, std::size_t out_size) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 >= length) return -2;
      const char* from = "\"\\/bfnrt";
      const char* to = "\"\\/\b\f\n\r\t";
      const char* hit = text[i + 1] != '\0' ? std::strchr(from, text[i + 1]) : nullptr;
      if (!hit) return -1;
      c = to[hit - from];
      ++i;
    }
    if (n >= out_size) return -1;
    out[n++] = c;
  }
  return static_cast<long>(n);
}

// ---- parse: the builder -----------------------------------------------------------------

namespace {

// No roots: parsing runs no script code, so no collection moves or frees
// what is being built.
struct Builder {
  Engine* e;
  Value result = VALUE_UNDEFINED;
  // These are the containers still open, innermost last. New values are attached to the one on
  // top.
  std::vector<Value> stack;  // the objects and arrays still open
  bool failed = false;

  explicit Builder(Engine* engine) : e(engine) {}

  void on_event(const JsonEvent& ev) {
    // After one failure the rest of the events are ignored, but the walk itself runs on to its
    // end.
    if (failed) return;
    Value v = VALUE_UNDEFINED;
    switch (ev.kind) {
      case JSON_STRING: {
        if (ev.length == 0) {
          v = VALUE_EMPTY_STRING;
          break;
        }
        // The input length is enough room, because unescaping only ever shrinks the text.
        std::string buf(ev.length, '\0');
        long n = json_unescape(ev.text, ev.length, buf.data(), buf.size());
        if (n < 0) {
          set_error(e, TYPE_ERROR, "invalid JSON string");
          failed = true;
          return;
        }
        v = make_string(e, {buf.data(), static_cast<std::size_t>(n)});
        break;
      }
      case JSON_NUMBER: {
        // The scanner stops at the number's end; numbers in the 0x form
        // convert as hexadecimal.
        double d = 0;
        read_number(ev.text, ev.length, &d);
        v = make_number(d);
        break;
      }
      case JSON_TRUE:
        v = VALUE_TRUE;
        break;
      case JSON_FALSE:
        v = VALUE_FALSE;
        break;
      case JSON_NULL:
        v = VALUE_NULL;
        break;
      case JSON_OBJECT_START:
        v = make_object(e);
        break;
      case JSON_ARRAY_START:
        v = make_array(e);
        break;
      case JSON_OBJECT_END:
      case JSON_ARRAY_END:
        // END needs no value of its own. The container was already attached when it started.
        if (!stack.empty()) stack.pop_back();
        return;
    }
    // A value with a name goes into the open container. Arrays take it by index, and objects take
    // it under the key text exactly as scanned. A value without a name is the root.
    if (ev.name && !stack.empty()) {
      Value target = stack.back();
      if (ev.index >= 0 && is_array(target)) array_set(e, target, static_cast<std::uint64_t>(ev.index), v);
      else set_property(e, target, {ev.name, ev.name_length}, v);
    } else if (!ev.name) {
      result = v;
    }
    // A container is pushed only after it has been attached to its parent, so its own members land
    // in it.
    if (ev.kind == JSON_OBJECT_START || ev.kind == JSON_ARRAY_START) {
      stack.push_back(v);
    }
  }

  static void handler(const JsonEvent& ev, void* user) { static_cast<Builder*>(user)->on_event(ev); }
};

// On a stringify error, the error that stringify_to set is left in place and no return value is
// set.
void json_stringify_native(Engine* e) {
  if (arg_count(e) < 1) {
    set_error(e, TYPE_ERROR, "missing a value to stringify");
    return;
  }
  std::string text;
  if (stringify_to(e, get_arg(e, 0), text) != NO_ERROR) return;
  set_return(e, make_string(e, text.c_str()));
}

void json_parse_native(Engine* e) {
  Value arg = get_arg(e, 0);
  // The argument is read before the count is checked. A missing argument or one that is not a
  // string fails the same way.
  if (arg_count(e) < 1 || !is_string(arg)) {
    set_error(e, TYPE_ERROR, "string argument required");
    return;
  }
  std::size_t n;
  const char* p = get_string(e, &arg, &n);
  std::string text(p, n);  // a private copy: building strings may move the pool
  Builder b(e);
  long rc = json_walk(text.c_str(), text.size(), Builder::handler, &b);
  // The return value is set only when the scan succeeded and the builder did not fail.
  if (rc >= 0 && !b.failed) set_return(e, b.result);
}

}  // namespace

// Builds a JSON object holding the two natives and installs it on the given global object.
void register_json(Engine* e, Value global) {
  Value json = make_object(e);
  set_method(e, json, "stringify", json_stringify_native);
  set_method(e, json, "parse", json_parse_native);
  set_property(e, global, "JSON", json);
}

}  // namespace corvane
