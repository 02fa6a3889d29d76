// A printf-style formatter with JSON-friendly conversions, writing into a
// bounded output sink.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace corvane {

struct Sink;

// Called by %M with the sink and the remaining arguments; consumes what it
// needs from *args and returns the count it meant to write.
using FormatCallback = std::size_t (*)(Sink& sink, va_list* args);

// Walks the format and returns the total count meant to be written (what did
// not fit the sink is still counted).
//   %lld %llu %zu   64-bit signed/unsigned, size
//   %B              int: true/false
//   %Q, %.*Q        C string / (int length, pointer) as a JSON string, null for a null pointer
//   %H              (int length, pointer) as quoted lowercase hex
//   %V              (pointer, int length) as quoted Base64
//   %M              FormatCallback
//   other %...      the standard conversion of up to 18 characters of "sdfFeEgGlhuIcx.*-0123456789"
// Outside conversions, a letter or '_' starts a bare word that is written
// quoted; every other character is copied.
std::size_t format_to_sink(Sink& sink, const char* format, ...);
std::size_t vformat_to_sink(Sink& sink, const char* format, va_list args);

}  // namespace corvane
