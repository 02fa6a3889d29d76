/*
 * Picks the key word for script files and reads those files by a Qt path. key_word() decides on
 * every call: a word given to set_key_word wins, then a non-empty CORVANE_KEY_WORD environment
 * variable, then the word compiled in. Both script_check_code and load_script read the whole file
 * with read_script_file and turn it into script text with script_text under the given word.
 * load_script also reports a wrong word through `wrong_key`.
 */
#include "runtime/script_loader.h"

#include <QFile>

#include <cstdlib>
#include <mutex>
#include <optional>

#ifndef CORVANE_KEY_WORD
#error "CORVANE_KEY_WORD comes from the build (runtime/CMakeLists.txt)"
#endif

namespace corvane {

// ---- key word -----------------------------------------------------------------

namespace {
// Guards only key_override. The environment and the built-in word are read outside the lock.
std::mutex key_mutex;
std::optional<std::string> key_override;
}  // namespace

std::string_view built_in_key_word() { return CORVANE_KEY_WORD; }

void set_key_word(std::string word) {
  std::lock_guard lock(key_mutex);
  key_override = std::move(word);
}

std::string key_word() {
  {
    std::lock_guard lock(key_mutex);
    if (key_override) return *key_override;
  }
  // An environment variable that is set but empty falls through to the built-in word.
  if (const char* env = std::getenv("CORVANE_KEY_WORD"); env && *env) return env;
  return std::string(built_in_key_word());
}

// ---- files --------------------------------------------------------------------

QString check_code_text(std::uint16_t code) {
  // Pads the upper-case hex to four digits on the left, so code 0xAB gives "0x00AB".
  return QStringLiteral("校验码：0x%1").arg(QString::number(code, 16).toUpper(), 4, QLatin1Char('0'));
}

namespace {

ScriptLoad read_file(const QString& path, std::vector<std::uint8_t>* bytes) {
  return read_script_file(QFile::encodeName(path).constData(), bytes);
}

}  // namespace

std::optional<std::uint16_t> script_check_code(const QString& path, std::string_view key_word) {
  std::vector<std::uint8_t> bytes;
  // Any read result other than OK yields no code, so the file's text is never decoded.
  if (read_file(path, &bytes) != ScriptLoad::OK) return std::nullopt;
  const std::vector<std::uint8_t> text = script_text(std::move(bytes), key_word);
  return check_code(text.data(), text.size());
}

QString inspect_script(const QString& path, std::string_view key_word) {
  const std::optional<std::uint16_t> code = script_check_code(path, key_word);
  return code ? check_code_text(*code) : QString();
}

ScriptLoad load_script(const QString& path, std::string_view key_word, std::vector<std::uint8_t>* text,
                       bool* wrong_key) {
  // Cleared first so it reads false when the file cannot be read. On that path `*text` is left
  // untouched.
  if (wrong_key) *wrong_key = false;
  std::vector<std::uint8_t> bytes;
  const ScriptLoad r = read_file(path, &bytes);
  if (r == ScriptLoad::OK) *text = script_text(std::move(bytes), key_word, wrong_key);
  return r;
}

}  // namespace corvane
