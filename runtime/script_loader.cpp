#include "runtime/script_loader.h"

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include "toolkit/md5.h"
#include "toolkit/sm4.h"

#ifndef CORVANE_KEY_WORD
#error "CORVANE_KEY_WORD comes from the build (runtime/CMakeLists.txt)"
#endif

namespace corvane {

std::uint16_t check_code(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint16_t code = 0;
  for (std::size_t i = 0; i + 1 < n; i += 2) code ^= static_cast<std::uint16_t>(p[i] | (p[i + 1] << 8));
  return code;
}

bool is_container(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  return n > 2 && p[0] == CONTAINER_MAGIC0 && p[1] == CONTAINER_MAGIC1;
}

namespace {

void container_key(std::string_view word, std::uint32_t rk[SM4_ROUNDS]) {
  const Md5::Digest key = Md5::digest(word.data(), word.size());
  sm4_key_schedule(key.data(), rk);
}

}  // namespace

long decrypt_container(std::uint8_t* data, std::size_t n, std::string_view key_word) {
  if (n % SM4_BLOCK_SIZE != 0) return -1;
  std::uint32_t rk[SM4_ROUNDS];
  container_key(key_word, rk);
  sm4_decrypt_schedule(rk, rk);
  sm4_crypt_blocks(rk, data, data, n / SM4_BLOCK_SIZE);
  const void* zero = std::memchr(data, 0, n);
  return static_cast<long>(zero ? static_cast<const std::uint8_t*>(zero) - data : n);
}

std::vector<std::uint8_t> pack_container(const void* text, std::size_t n, std::string_view key_word) {
  const std::size_t blocks = n / SM4_BLOCK_SIZE + (n % SM4_BLOCK_SIZE != 0 || n == 0 ? 1 : 0);
  std::vector<std::uint8_t> out(2 + blocks * SM4_BLOCK_SIZE, 0);
  out[0] = CONTAINER_MAGIC0;
  out[1] = CONTAINER_MAGIC1;
  if (n > 0) std::memcpy(out.data() + 2, text, n);
  std::uint32_t rk[SM4_ROUNDS];
  container_key(key_word, rk);
  sm4_crypt_blocks(rk, out.data() + 2, out.data() + 2, blocks);
  return out;
}

// ---- key word -----------------------------------------------------------------

namespace {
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
  if (const char* env = std::getenv("CORVANE_KEY_WORD"); env && *env) return env;
  return std::string(built_in_key_word());
}

// ---- files --------------------------------------------------------------------

namespace {

// Text and then nothing but zero padding, as pack_container makes it.
bool decrypted_to_text(const std::uint8_t* p, std::size_t text_n, std::size_t n) {
  for (std::size_t i = 0; i < text_n; ++i) {
    const std::uint8_t c = p[i];
    if ((c < 0x20 && (c < '\t' || c > '\r')) || c == 0x7f) return false;
  }
  for (std::size_t i = text_n; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

}  // namespace

std::vector<std::uint8_t> script_text(std::vector<std::uint8_t> file, std::string_view key_word, bool* wrong_key) {
  if (wrong_key) *wrong_key = false;
  if (!is_container(file.data(), file.size())) return file;
  const long n = decrypt_container(file.data() + 2, file.size() - 2, key_word);
  if (n < 0) {
    // Not whole blocks: not decrypted, taken as stored.
    return file;
  }
  if (wrong_key) *wrong_key = !decrypted_to_text(file.data() + 2, static_cast<std::size_t>(n), file.size() - 2);
  file.erase(file.begin(), file.begin() + 2);
  file.resize(static_cast<std::size_t>(n));
  return file;
}

QString check_code_text(std::uint16_t code) {
  return QStringLiteral("校验码：0x%1").arg(QString::number(code, 16).toUpper(), 4, QLatin1Char('0'));
}

namespace {

// Reads a whole file; the status says why not.
ScriptLoad read_file(const QString& path, std::vector<std::uint8_t>* bytes) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return ScriptLoad::CANNOT_OPEN;
  const qint64 size = f.size();
  try {
    bytes->assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return ScriptLoad::NO_MEMORY;
  } catch (const std::length_error&) {
    return ScriptLoad::NO_MEMORY;
  }
  if (size > 0 && f.read(reinterpret_cast<char*>(bytes->data()), size) != size) return ScriptLoad::SHORT_READ;
  return ScriptLoad::OK;
}

}  // namespace

std::optional<std::uint16_t> script_check_code(const QString& path, std::string_view key_word) {
  std::vector<std::uint8_t> bytes;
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
  if (wrong_key) *wrong_key = false;
  std::vector<std::uint8_t> bytes;
  const ScriptLoad r = read_file(path, &bytes);
  if (r == ScriptLoad::OK) *text = script_text(std::move(bytes), key_word, wrong_key);
  return r;
}

}  // namespace corvane
