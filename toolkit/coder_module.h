// The script-visible Coder object: checksums, digests, block ciphers and
// text encodings. It keeps no state between calls.
#pragma once

#include <cstddef>
#include <string>

#include "engine/api.h"

namespace corvane {

// Builds the Coder object and sets it on the global object.
void register_coder(Engine* e, Value global);

// The formatter behind Coder.num, exposed for tests: formats `value` with a
// script-supplied format of at most one conversion (flags, width, precision
// and C length modifiers allowed; X c d o x take the value as a 32-bit
// integer, f g as a double) and "%%" for a percent sign, in the C locale's
// form. Any other format yields "". The result is at most 19 characters.
std::string coder_num_format(double value, const char* format, std::size_t length);

}  // namespace corvane
