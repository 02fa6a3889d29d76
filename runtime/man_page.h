// A man page (troff, man macros) written from a program's option table, so
// `--help` and the installed page cannot tell different stories.
#pragma once

#include <string>
#include <vector>

namespace corvane {

struct ManOption {
  std::string name;      // "--timeout"
  std::string argument;  // "SECONDS"; empty for a flag
  std::string help;
};

struct ManSection {
  std::string title;  // "EXIT STATUS"
  std::string text;   // paragraphs separated by blank lines
};

struct ManPage {
  std::string program;   // "corvane-run"
  std::string summary;   // one line for NAME
  std::string synopsis;  // "[options] SCRIPT"
  std::string description;
  std::vector<ManOption> options;
  std::vector<ManSection> sections;  // after OPTIONS
};

std::string man_page_text(const ManPage& page, const std::string& version);

// The FILES section both programs share: where the box's storages live.
ManSection storage_man_section();

}  // namespace corvane
