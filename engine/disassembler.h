// Readable listing of compiled code: one instruction per line with its
// decoded operands, used by tests and by `corvane-run --disassemble`.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

struct Engine;
struct EngineHost;

// Lists the instructions of the part that holds absolute offset `start`, from
// `start` up to `end` (clipped to that part's instructions). Each line is
// "<offset relative to the first instruction>: NAME operands".
std::string disassemble(Engine* e, std::uint32_t start, std::uint32_t end);
// Lists a whole unit: header, instructions and line map.
std::string disassemble_part(Engine* e, std::uint32_t part_start);
// Compiles the text in a throwaway engine and lists it; on a syntax error
// returns "" and puts the message into *error (when given).
std::string disassemble_script(const char* file_name, const char* text, std::size_t length, std::string* error);
// The same in an engine made from `host`: case labels such as `case Event.X:`
// are resolved against the globals its modules register.
std::string disassemble_script(const EngineHost& host, const char* file_name, const char* text, std::size_t length,
                               std::string* error);

}  // namespace corvane
