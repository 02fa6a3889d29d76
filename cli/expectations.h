// What the expectations of a run look at: the log so far, searched from a
// point on, and the one-line renderings that failure messages quote.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

class LogRecord {
 public:
  void append(std::string_view text) { text_.append(text); }
  const std::string& text() const { return text_; }
  std::size_t size() const { return text_.size(); }
  // Finds `what` at or after `from`; the end of the match in *end.
  bool find(std::string_view what, std::size_t from, std::size_t* end = nullptr) const;
  // The last `lines` lines, quoted on one line ("" when the log is empty).
  std::string tail(int lines = 3) const;
  // The log from its last line starting with `start` on, quoted on one line,
  // or tail() when no line starts so: a script's error is quoted whole,
  // however many lines its call stack takes.
  std::string tail_from(std::string_view start) const;

 private:
  std::string text_;
};

// `bytes` in double quotes with C escapes for anything not printable.
std::string quoted(std::string_view bytes);
// "01 03 0a".
std::string hex_text(std::string_view bytes);

}  // namespace corvane
