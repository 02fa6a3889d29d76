#include "cli/front/plain_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/front/exit_status.h"
#include "engine/api.h"
#include "engine/lexer.h"
#include "toolkit/log_text.h"
#include "toolkit/program_folder.h"
#include "toolkit/script_file.h"

namespace corvane {

const std::vector<std::string_view>& hand_over_names() {
  static const std::vector<std::string_view> names = {
      "Box", "Event", "Timer", "Math", "Coder", "Packet", "Date", "Net", "GPIO", "ADC", "UART", "File", "SMS", "Reg",
      "global", "mem"};
  return names;
}

bool names_a_hand_over_global(const char* text, std::size_t length) {
  const std::vector<std::string_view>& names = hand_over_names();
  Lexer lx;
  lexer_init(&lx, text, length);
  for (int kind = next_token(&lx); kind != TK_END; kind = next_token(&lx)) {
    if (kind != TK_NAME) continue;
    const std::string_view name(lx.current.text, static_cast<std::size_t>(lx.current.length));
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  }
  return false;
}

namespace {

// Bytes the Qt runner would read back through its own text encoding.
bool plain_ascii(const char* path) {
  for (const char* p = path; *p; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

void write_log(const char* bytes, std::size_t length) {
  if (length == 0) return;
  std::string text;
  append_escaped_log_text(&text, bytes, length);
  // Each print as it comes, as the Qt runner's view writes it.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// A path Qt would take as it stands: absolute, plain ASCII, already clean
// (no empty, "." or ".." component, no slash at the end).
bool clean_absolute(const char* path) {
  if (!path || path[0] != '/' || path[1] == '\0') return false;
  if (!plain_ascii(path)) return false;
  const std::string_view p(path);
  if (p.back() == '/') return false;
  for (std::size_t start = 1; start <= p.size();) {
    const std::size_t end = std::min(p.find('/', start), p.size());
    const std::string_view part = p.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The user's data folder an installed copy keeps the box's files under, as
// the Qt runner finds it ($XDG_DATA_HOME, else $HOME/.local/share); empty
// when only Qt's own rules could say (an unusual path, no home).
std::string user_data_folder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return clean_absolute(data) ? std::string(data) : std::string();
  const char* home = std::getenv("HOME");
  return clean_absolute(home) ? std::string(home) + "/.local/share" : std::string();
}

}  // namespace

std::optional<PlainRun> plain_run_of(int argc, char** argv) {
  if (argc != 2) return std::nullopt;
  if (const char* full = std::getenv(FULL_RUNNER_VARIABLE); full && *full) return std::nullopt;
  const char* path = argv[1];
  if (path[0] == '\0' || path[0] == '-' || std::strcmp(path, "test") == 0 || !plain_ascii(path)) return std::nullopt;
  // An installed copy tells the user in the log where the box's files are.
  PlainRun run;
  const char* storage = std::getenv("CORVANE_STORAGE");
  if ((!storage || !*storage) && !program_folder_takes_user_data(program_folder())) {
    const std::string data = user_data_folder();
    if (data.empty()) return std::nullopt;
    run.storage_note = "storage folders are in " + data + "/corvane (the program's folder is not for user data)\r\n";
  }
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // An encrypted script brings the key word and its notice: the Qt runner's.
  if (read_script_file(path, &run.text) != ScriptLoad::OK || is_container(run.text.data(), run.text.size()))
    return std::nullopt;
  if (names_a_hand_over_global(reinterpret_cast<const char*>(run.text.data()), run.text.size())) return std::nullopt;
  const char* slash = std::strrchr(path, '/');
  run.file_name = slash ? slash + 1 : path;
  // The box knows a script by at most 259 bytes of its name.
  if (run.file_name.size() > 259) run.file_name.resize(259);
  return run;
}

int run_plain(const PlainRun& run) {
  write_log("SCRIPT BEGIN\r\n", 14);
  write_log(run.storage_note.data(), run.storage_note.size());
  EngineHost host;
  host.log = write_log;
  const int code = run_script(host, reinterpret_cast<const char*>(run.text.data()), run.text.size(),
                              run.file_name.c_str());
  write_log("SCRIPT END\r\n", 12);
  return stdout_checked(script_exit_status(code));
}

}  // namespace corvane
