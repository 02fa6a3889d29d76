// The manual's entries for the editor, generated from docs/manual at build
// time (make_manual_entries.py): a name, the form the manual writes it in,
// its page and its text.
#pragma once

#include <vector>

namespace corvane {

struct ManualEntry {
  const char* name;       // "UART.open"
  const char* signature;  // "UART.open(port, baud, parity, stopbits, wordlength)"
  const char* page;       // "uart.md"
  const char* text;       // Markdown
};

const std::vector<ManualEntry>& manual_entries();

}  // namespace corvane
