/*
 * Reads script files whole and turns them into text, decrypting the encrypted container when one
 * is found. read_script_file fills a byte buffer, and is_container recognises the two-byte header.
 * script_text strips that header, decrypts the rest in place with decrypt_container, trims to the
 * plaintext length and flags a likely wrong key word. pack_container builds the same layout the
 * other way, and check_code gives a short XOR value over the text.
 */
#include "toolkit/script_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "toolkit/md5.h"
#include "toolkit/sm4.h"
#include "toolkit/unique_fd.h"

namespace corvane {

std::uint16_t check_code(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint16_t code = 0;
  // The test i + 1 < n stops before a lone last byte, so for bytes 01 02 03 the code is 0x0201.
  for (std::size_t i = 0; i + 1 < n; i += 2) code ^= static_cast<std::uint16_t>(p[i] | (p[i + 1] << 8));
  return code;
}

bool is_container(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  return n > 2 && p[0] == CONTAINER_MAGIC0 && p[1] == CONTAINER_MAGIC1;
}

namespace {

// The 16-byte MD5 digest of the word is the SM4 key, so packing and decrypting derive the same
// round keys from the same word.
void container_key(std::string_view word, std::uint32_t rk[SM4_ROUNDS]) {
  const Md5::Digest key = Md5::digest(word.data(), word.size());
  sm4_key_schedule(key.data(), rk);
}

// Text and then nothing but zero padding, as pack_container makes it.
bool decrypted_to_text(const std::uint8_t* p, std::size_t text_n, std::size_t n) {
  for (std::size_t i = 0; i < text_n; ++i) {
    const std::uint8_t c = p[i];
    // Tab through carriage return (9 to 13) pass; every other byte below 0x20, and DEL, fails.
    if ((c < 0x20 && (c < '\t' || c > '\r')) || c == 0x7f) return false;
  }
  for (std::size_t i = text_n; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

}  // namespace

long decrypt_container(std::uint8_t* data, std::size_t n, std::string_view key_word) {
  if (n % SM4_BLOCK_SIZE != 0) return -1;
  std::uint32_t rk[SM4_ROUNDS];
  container_key(key_word, rk);
  // Turns the encryption round keys into decryption ones, writing the result back into rk before
  // any block is processed.
  sm4_decrypt_schedule(rk, rk);
  sm4_crypt_blocks(rk, data, data, n / SM4_BLOCK_SIZE);
  const void* zero = std::memchr(data, 0, n);
  return static_cast<long>(zero ? static_cast<const std::uint8_t*>(zero) - data : n);
}

std::vector<std::uint8_t> pack_container(const void* text, std::size_t n, std::string_view key_word) {
  // There is always at least one block: 16 bytes give 1, 17 give 2 and 0 gives 1, so the output is
  // longer than the two header bytes and is_container accepts it.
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

ScriptLoad read_script_file(const char* path, std::vector<std::uint8_t>* bytes) {
  const UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || S_ISDIR(st.st_mode)) return ScriptLoad::CANNOT_OPEN;
  // What the file system says the size is; a pipe or device says 0.
  const auto size = static_cast<std::size_t>(st.st_size);
  try {
    bytes->assign(size, 0);
  } catch (const std::bad_alloc&) {
    return ScriptLoad::NO_MEMORY;
  } catch (const std::length_error&) {
    return ScriptLoad::NO_MEMORY;
  }
  std::size_t got = 0;
  // EINTR retries the read; a zero or failed read before size bytes arrive ends as SHORT_READ.
  while (got < size) {
    const ssize_t n = ::read(file.get(), bytes->data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ScriptLoad::SHORT_READ;
    got += static_cast<std::size_t>(n);
  }
  return ScriptLoad::OK;
}

}  // namespace corvane
