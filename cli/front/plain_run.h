// The runs corvane-run does itself, without loading Qt: a script path and
// nothing else on the command line, and a script that names nothing the
// runtime serves. Every other run goes to the Qt runner (hand_over.h). The
// decision is static and errs towards handing over: a plain run must print,
// fail and exit byte for byte as the Qt runner would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Set (to anything but empty) in the environment, it sends every run to the
// Qt runner: the tests compare the two paths with it.
inline constexpr const char* FULL_RUNNER_VARIABLE = "CORVANE_FULL_RUNNER";

// The names a plain run cannot serve: every global the runtime adds to the
// engine's (its device modules), and the engine's own globals that would
// show the runtime is missing ("global" lists them, "mem" weighs them).
const std::vector<std::string_view>& hand_over_names();

// Whether the engine's lexer finds a name of hand_over_names() in the text.
bool names_a_hand_over_global(const char* text, std::size_t length);

struct PlainRun {
  std::vector<std::uint8_t> text;
  std::string file_name;  // as the box knows it: without its folder
  std::string storage_note;  // an installed copy's line on where the box's files are, or empty
};

// The plain run this command line asks for, or none when the Qt runner must
// take it (options, a subcommand, an unreadable or encrypted script, an
// installed copy whose storage folder only Qt's rules could name, ...).
std::optional<PlainRun> plain_run_of(int argc, char** argv);

// Runs it as the Qt runner would: the log on standard output, the exit status.
int run_plain(const PlainRun& run);

}  // namespace corvane
