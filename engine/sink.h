// A bounded output buffer: keeps what fits, drops the rest, and always stays
// NUL-terminated. The display form, print, join and the formatter write here.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace corvane {

struct Sink {
  char* data;
  std::size_t capacity;  // bytes of data, the terminator included
  std::size_t length = 0;  // bytes kept, without the terminator
  bool truncated = false;  // something did not fit

  Sink(char* buffer, std::size_t cap) : data(buffer), capacity(cap) {
    if (capacity > 0) data[0] = '\0';
  }

  std::size_t room() const { return capacity > length + 1 ? capacity - length - 1 : 0; }
  bool full() const { return room() == 0; }

  void write(const char* p, std::size_t n) {
    std::size_t k = n < room() ? n : room();
    if (k < n) truncated = true;
    if (k > 0) {
      std::memcpy(data + length, p, k);
      length += k;
    }
    if (capacity > 0) data[length] = '\0';
  }
  void put(char c) { write(&c, 1); }
  void puts(const char* s) { write(s, std::strlen(s)); }

  void vprintf(const char* format, va_list ap) {
    if (capacity == 0) {
      truncated = true;
      return;
    }
    int n = std::vsnprintf(data + length, capacity - length, format, ap);
    if (n < 0) {
      data[length] = '\0';
      return;
    }
    if (static_cast<std::size_t>(n) > room()) {
      truncated = true;
      length = capacity - 1;
    } else {
      length += static_cast<std::size_t>(n);
    }
    data[length] = '\0';
  }
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, format);
    vprintf(format, ap);
    va_end(ap);
  }
};

// A sink with its own fixed buffer.
template <std::size_t N>
struct FixedSink : Sink {
  char storage[N];
  FixedSink() : Sink(storage, N) {}
};

}  // namespace corvane
