// The single-pass compiler: one script text becomes one CodePart appended to
// the engine's code space.
#pragma once

#include <cstddef>

namespace corvane {

struct Engine;

// Compiles text[0..length) (it also ends at a NUL byte). Returns 0 and appends
// one part whose start is the engine's code length before the call, or
// SYNTAX_ERROR with the reason in the engine's error message and the code
// space unchanged.
int compile_script(Engine* e, const char* file_name, const char* text, std::size_t length);

// Where a failed compilation stopped: the line of the token it could not
// take and that token's byte offset in the text (for a string, after its
// quote). Editors underline it; the message stays in the engine's error.
struct CompileStop {
  int line = 0;
  std::size_t offset = 0;
};
// As above; on SYNTAX_ERROR also fills *stop.
int compile_script(Engine* e, const char* file_name, const char* text, std::size_t length, CompileStop* stop);

// Nesting limit of blocks, operator levels, prefix chains and conditionals.
constexpr int MAX_PARSE_DEPTH = 512;

}  // namespace corvane
