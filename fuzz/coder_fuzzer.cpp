// Coder primitives on odd lengths and keys. Oracles: the CPU-instruction and
// portable paths of SHA-1, SHA-256 and AES agree; every cipher decrypts what
// it encrypted (zero-padded to its block); Base64 decodes what it encoded;
// incremental digests equal one-shot digests however the input is split.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "toolkit/aes128.h"
#include "toolkit/base64.h"
#include "toolkit/des.h"
#include "toolkit/md5.h"
#include "toolkit/sha1.h"
#include "toolkit/sha256.h"
#include "toolkit/sm4.h"

using namespace corvane;
using namespace corvane::aes_detail;
using namespace corvane::sha_detail;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Aborting turns a failed oracle into a crash that the fuzzer records with its input.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "coder oracle failed: %s\n", what);
  std::abort();
}

template <typename Encrypt, typename Decrypt>
void round_trip(const char* name, const Bytes& text, std::size_t block, Encrypt enc, Decrypt dec) {
  // The ciphertext must be a whole number of blocks and no shorter than the plaintext. Decrypting
  // it must give the plaintext with zeros appended to that length, so 5 bytes under a 16-byte
  // block decrypt to those 5 plus 11 zeros.
  Bytes sealed = enc(text.data(), text.size());
  if (sealed.size() % block != 0 || sealed.size() < text.size()) fail(name);
  Bytes opened = dec(sealed.data(), sealed.size());
  Bytes padded = text;
  padded.resize(sealed.size(), 0);
  if (opened != padded) fail(name);
}

// The cut must be at most text.size(); the caller's at keeps it there.
template <typename Digest>
void split_digest(const char* name, const Bytes& text, std::size_t cut) {
  Digest whole;
  whole.update(text.data(), text.size());
  Digest parts;
  parts.update(text.data(), cut);
  parts.update(text.data() + cut, text.size() - cut);
  if (whole.final() != parts.final()) fail(name);
}

template <typename Blocks, std::size_t Words>
void same_blocks(const char* name, Blocks portable, Blocks accelerated, const Bytes& text) {
  // The check is skipped when no accelerated function is returned. Both paths start from the same
  // state: the five listed words and, for Words 8, zeros after them. Only whole 64-byte blocks are
  // fed to either path.
  if (!accelerated) return;
  std::uint32_t a[Words] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  std::uint32_t b[Words];
  for (std::size_t i = 0; i < Words; ++i) b[i] = a[i];
  portable(a, text.data(), text.size() / 64);
  accelerated(b, text.data(), text.size() / 64);
  for (std::size_t i = 0; i < Words; ++i)
    if (a[i] != b[i]) fail(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Bytes key = in.ConsumeBytes<std::uint8_t>(16);
  // A key shorter than 16 bytes is padded with 0x5a, so every cipher always gets 16 key bytes.
  key.resize(16, 0x5a);
  const std::size_t cut = in.ConsumeIntegral<std::uint16_t>();
  Bytes text = in.ConsumeRemainingBytes<std::uint8_t>();
  // The split point reduces to 0..size. Example: a cut of 70 over 30 bytes gives 70 % 31 = 8.
  // Empty text splits at 0.
  const std::size_t at = text.empty() ? 0 : cut % (text.size() + 1);

  round_trip("AES-128", text, AES_BLOCK_SIZE, [&](const std::uint8_t* p, std::size_t n) { return aes128_ecb_encrypt(key.data(), p, n); },
             [&](const std::uint8_t* p, std::size_t n) { return aes128_ecb_decrypt(key.data(), p, n); });
  round_trip("DES", text, 8, [&](const std::uint8_t* p, std::size_t n) { return des_ecb_encrypt(key.data(), p, n); },
             [&](const std::uint8_t* p, std::size_t n) { return des_ecb_decrypt(key.data(), p, n); });
  round_trip("SM4", text, SM4_BLOCK_SIZE, [&](const std::uint8_t* p, std::size_t n) { return sm4_ecb_encrypt(key.data(), p, n); },
             [&](const std::uint8_t* p, std::size_t n) { return sm4_ecb_decrypt(key.data(), p, n); });

  Aes128Schedule ks;
  aes128_key_schedule(key.data(), &ks);
  const std::size_t blocks = text.size() / AES_BLOCK_SIZE;
  // The two AES paths are compared only when an accelerated function exists and the text holds at
  // least one whole block; trailing bytes are left out.
  if (AesBlocks fast = encrypt_accelerated(); fast && blocks) {
    Bytes a(blocks * AES_BLOCK_SIZE), b(blocks * AES_BLOCK_SIZE);
    encrypt_portable(ks, text.data(), a.data(), blocks);
    fast(ks, text.data(), b.data(), blocks);
    if (a != b) fail("AES paths");
  }
  same_blocks<Sha1Blocks, 5>("SHA-1 paths", sha1_blocks_portable, sha1_blocks_accelerated(), text);
  same_blocks<Sha256Blocks, 8>("SHA-256 paths", sha256_blocks_portable, sha256_blocks_accelerated(), text);

  split_digest<Md5>("MD5 split", text, at);
  split_digest<Sha1>("SHA-1 split", text, at);
  split_digest<Sha256>("SHA-256 split", text, at);

  std::string encoded = base64_encode(text.data(), text.size());
  // Base64 must decode exactly what it encoded, including empty input.
  if (base64_decode_lenient(encoded.data(), encoded.size()) != text) fail("Base64");
  // The raw input is fed as Base64 text and the result is dropped, so only a crash counts here.
  base64_decode_lenient(reinterpret_cast<const char*>(text.data()), text.size());
  return 0;
}
