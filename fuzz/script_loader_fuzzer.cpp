// Script file bytes, read as Run reads them: plain text or an encrypted
// container, decrypted under a fixed key word. Any bytes must give a text
// (never a read past the file); and a text packed and read back must be the
// same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/script_loader.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view key = "FUZZKEY1";
  bool wrong_key = false;
  const std::vector<std::uint8_t> file(data, data + size);
  const std::vector<std::uint8_t> text = script_text(file, key, &wrong_key);
  check_code(text.data(), text.size());

  // The round trip holds for texts a container can carry: no zero byte (the
  // padding starts at the first one).
  if (size == 0 || std::memchr(data, 0, size)) return 0;
  const std::vector<std::uint8_t> packed = pack_container(data, size, key);
  if (!is_container(packed.data(), packed.size())) {
    std::fprintf(stderr, "a packed script is not taken as a container\n");
    std::abort();
  }
  bool wrong = false;
  if (script_text(packed, key, &wrong) != file) {
    std::fprintf(stderr, "a packed script does not read back as its text\n");
    std::abort();
  }
  return 0;
}
