/*
 * Builds a man page in troff with the man macros: a .TH header, then NAME, SYNOPSIS and
 * DESCRIPTION, an OPTIONS list of .TP entries only when there are options, and each extra section
 * in the given order. All caller text passes through escaped, and the description and section
 * bodies are first split into .PP paragraphs.
 */
#include "runtime/man_page.h"

namespace corvane {
namespace {

// Text as troff reads it: backslashes doubled, hyphens kept literal, and a
// leading dot or quote escaped so it cannot become a request.
std::string escaped(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    // line_start is true at the text's start and after each newline, so a dot or quote that opens
    // any line gets the zero-width escape before it.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    line_start = c == '\n';
  }
  return out;
}

// Paragraphs separated by blank lines become .PP blocks.
std::string paragraphs(const std::string& text) {
  std::string out, para;
  std::size_t start = 0;
  // The <= lets an empty text or a last paragraph run once; text ending in a blank line leaves an
  // empty piece, which is skipped, and start then passes the end.
  while (start <= text.size()) {
    std::size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    para = text.substr(start, end - start);
    if (!para.empty()) out += ".PP\n" + escaped(para) + "\n";
    start = end + 2;
  }
  return out;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

ManSection storage_man_section() {
  return {"files",
          "The box's storages INNER and FLASH are folders next to the program when it runs from a writable folder "
          "outside /usr, otherwise in $XDG_DATA_HOME/corvane (by default ~/.local/share/corvane). corvane-run "
          "--storage DIR or the environment variable CORVANE_STORAGE choose another folder."};
}

std::string man_page_text(const ManPage& page, const std::string& version) {
  std::string s = ".TH " + upper(page.program) + " 1 \"\" \"Corvane " + version + "\" \"User Commands\"\n";
  s += ".SH NAME\n" + escaped(page.program) + " \\- " + escaped(page.summary) + "\n";
  s += ".SH SYNOPSIS\n.B " + escaped(page.program) + "\n" + escaped(page.synopsis) + "\n";
  s += ".SH DESCRIPTION\n" + paragraphs(page.description);
  if (!page.options.empty()) {
    s += ".SH OPTIONS\n";
    for (const ManOption& o : page.options) {
      if (o.argument.empty()) s += ".TP\n.B " + escaped(o.name) + "\n";
      else s += ".TP\n.BI \"" + escaped(o.name) + " \" \"" + escaped(o.argument) + "\"\n";
      s += escaped(o.help) + "\n";
    }
  }
  for (const ManSection& sec : page.sections) s += ".SH " + upper(sec.title) + "\n" + paragraphs(sec.text);
  return s;
}

}  // namespace corvane
