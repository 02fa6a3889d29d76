// JSON text: the stringifier, the event-driven scanner for the tolerant
// dialect scripts read, and the string unescaper.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/value.h"

namespace corvane {

struct Engine;

enum JsonEventKind : int {
  JSON_STRING,
  JSON_NUMBER,
  JSON_TRUE,
  JSON_FALSE,
  JSON_NULL,
  JSON_OBJECT_START,
  JSON_OBJECT_END,
  JSON_ARRAY_START,
  JSON_ARRAY_END,
};

// One scanner event. Texts point into the scanned input, except the name of
// an array element, which is its index in decimal (valid during the call).
struct JsonEvent {
  JsonEventKind kind;
  const char* text;  // scalar: its source text (strings without quotes, escapes kept);
  std::size_t length;  // container end: the whole container; start: none
  const char* name;  // member name, or nullptr for the outermost value
  std::size_t name_length;
  std::int64_t index;  // element index within an array, else -1
};

using JsonHandler = void (*)(const JsonEvent& event, void* user);

// Scans the first value of text. Returns the bytes consumed, -1 for invalid
// text, -2 for text that ends too early. Nesting is handled without recursion.
long json_walk(const char* text, std::size_t length, JsonHandler handler, void* user);

// Decodes the escapes of a JSON string body into out. Returns the decoded
// length, -1 for an unsupported escape (\u included), -2 for a trailing
// backslash. Never writes more than out_size bytes.
long json_unescape(const char* text, std::size_t length, char* out, std::size_t out_size);

// Writes v as JSON text: at most size bytes (NUL-terminated when size > 0);
// *needed receives the full length the text needs. Returns an error code.
int json_stringify(Engine* e, Value v, char* buffer, std::size_t size, std::size_t* needed);

}  // namespace corvane
