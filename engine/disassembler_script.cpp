// Kept apart from the disassembler so that linking the listing alone does not
// pull in engine creation.
#include <string>

#include "engine/api.h"
#include "engine/compiler.h"
#include "engine/disassembler.h"
#include "engine/engine.h"

namespace corvane {

std::string disassemble_script(const char* file_name, const char* text, std::size_t length, std::string* error) {
  return disassemble_script(EngineHost{}, file_name, text, length, error);
}

std::string disassemble_script(const EngineHost& host, const char* file_name, const char* text, std::size_t length,
                               std::string* error) {
  EngineOwner owner(create_engine(host));
  Engine* e = owner.get();
  if (!e) {
    if (error) *error = "Out of memory!";
    return {};
  }
  std::uint32_t start = e->code.length;
  std::string out;
  if (compile_script(e, file_name, text, length) == 0) {
    out = disassemble_part(e, start);
    if (error) error->clear();
  } else if (error) {
    const char* msg = error_text(e);
    *error = msg ? msg : "";
  }
  return out;
}

}  // namespace corvane
