// Every digest and cipher against OpenSSL's libcrypto, for many random
// lengths, keys and update splits.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <random>
#include <vector>

#include "tests/toolkit/coder_test_util.h"
#include "toolkit/aes128.h"
#include "toolkit/des.h"
#include "toolkit/ecb.h"
#include "toolkit/md5.h"
#include "toolkit/sha1.h"
#include "toolkit/sha256.h"
#include "toolkit/sm4.h"

using namespace corvane;
using Buf = std::vector<std::uint8_t>;

namespace {

// Asks EVP_Digest for the one-shot digest into a buffer of the largest digest size, then trims it
// to the length OpenSSL reports: 16 bytes for MD5, 20 for SHA-1, 32 for SHA-256.
Buf openssl_digest(const EVP_MD* md, const Buf& data) {
  Buf out(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr), 1);
  out.resize(len);
  return out;
}

// ECB without OpenSSL's own padding, over the input zero-completed to whole blocks.
Buf openssl_ecb(const EVP_CIPHER* cipher, bool encrypt, const Buf& key, Buf data) {
  const std::size_t block = static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher));
  data.resize(ecb_length(data.size(), block), 0);
  // One block of room beyond the input, which the EVP update call may need; the buffer is cut to
  // n1 + n2 at the end.
  Buf out(data.size() + block);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n1 = 0, n2 = 0;
  // No IV is passed, as ECB takes none.
  EXPECT_EQ(EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0), 1);
  // Padding goes off after init, so the final call neither adds a block on encrypt nor checks one
  // on decrypt; with it on, the output would be a block longer than the toolkit's zero-completed
  // result.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n1, data.data(), static_cast<int>(data.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n1, &n2), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

class OpenSslCrossCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Loading any provider by hand stops the default one from loading by
    // itself, so both are loaded; single DES lives in the legacy provider.
    default_provider_ = OSSL_PROVIDER_load(nullptr, "default");
    legacy_provider_ = OSSL_PROVIDER_load(nullptr, "legacy");
    // Single DES is tested only when the legacy provider loaded; the Des test skips otherwise.
    legacy_ = legacy_provider_ != nullptr;
  }
  static void TearDownTestSuite() {
    if (legacy_provider_ != nullptr) OSSL_PROVIDER_unload(legacy_provider_);
    if (default_provider_ != nullptr) OSSL_PROVIDER_unload(default_provider_);
    legacy_provider_ = default_provider_ = nullptr;
  }

  Buf random_bytes(std::size_t n) {
    Buf b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng_());
    return b;
  }
  // Inclusive on both ends: a draw can be 0 or max.
  std::size_t random_length(std::size_t max) { return std::uniform_int_distribution<std::size_t>(0, max)(rng_); }

  // Lengths: every length up to 140 (all padding and block boundaries), then random ones.
  std::vector<std::size_t> lengths() {
    std::vector<std::size_t> v;
    for (std::size_t n = 0; n <= 140; ++n) v.push_back(n);
    // The random lengths come from rng_, which has a fixed seed and is fresh in each test's
    // fixture, so every run sees the same lengths.
    for (int i = 0; i < 150; ++i) v.push_back(random_length(5000));
    return v;
  }

  static bool legacy_;
  static OSSL_PROVIDER* default_provider_;
  static OSSL_PROVIDER* legacy_provider_;
  std::mt19937 rng_{20261215};
};

bool OpenSslCrossCheck::legacy_ = false;
OSSL_PROVIDER* OpenSslCrossCheck::default_provider_ = nullptr;
OSSL_PROVIDER* OpenSslCrossCheck::legacy_provider_ = nullptr;

// Feeds the hash chunks of 1 to 200 bytes drawn from rng, the last cut to what remains; empty data
// makes no update call and goes straight to final.
template <typename Hash>
Buf our_digest_split(const Buf& data, std::mt19937& rng) {
  Hash h;
  std::size_t off = 0;
  while (off < data.size()) {
    const std::size_t take = std::min(data.size() - off, std::uniform_int_distribution<std::size_t>(1, 200)(rng));
    h.update(data.data() + off, take);
    off += take;
  }
  const auto d = h.final();
  return Buf(d.begin(), d.end());
}

}  // namespace

TEST_F(OpenSslCrossCheck, Digests) {
  for (std::size_t n : lengths()) {
    SCOPED_TRACE(n);
    const Buf data = random_bytes(n);
    const auto m = Md5::digest(data.data(), n);
    const auto s1 = Sha1::digest(data.data(), n);
    const auto s2 = Sha256::digest(data.data(), n);
    EXPECT_EQ(Buf(m.begin(), m.end()), openssl_digest(EVP_md5(), data));
    EXPECT_EQ(Buf(s1.begin(), s1.end()), openssl_digest(EVP_sha1(), data));
    EXPECT_EQ(Buf(s2.begin(), s2.end()), openssl_digest(EVP_sha256(), data));
    // The split runs draw from the same rng_ as random_bytes, so chunk sizes depend on the order
    // of draws.
    EXPECT_EQ(our_digest_split<Md5>(data, rng_), openssl_digest(EVP_md5(), data));
    EXPECT_EQ(our_digest_split<Sha1>(data, rng_), openssl_digest(EVP_sha1(), data));
    EXPECT_EQ(our_digest_split<Sha256>(data, rng_), openssl_digest(EVP_sha256(), data));
  }
}

TEST_F(OpenSslCrossCheck, PortableShaCompressionAgainstOpenSsl) {
  // The classes take the instruction path where the processor has one; this
  // checks the portable compression on its own, over whole padded blocks.
  for (int i = 0; i < 50; ++i) {
    // One to 21 blocks.
    const std::size_t blocks = 1 + random_length(20);
    // Nine bytes short of whole blocks, the tightest fit: with 55 bytes, 0x80 makes 56, no zeros
    // are added and the 8-byte length ends exactly at 64.
    const Buf data = random_bytes(blocks * 64 - 9);
    Buf padded = data;
    padded.push_back(0x80);
    while (padded.size() % 64 != 56) padded.push_back(0);
    const std::uint64_t bits = data.size() * 8;
    // The message length in bits, written big-endian as the last 8 bytes.
    for (int k = 7; k >= 0; --k) padded.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
    ASSERT_EQ(padded.size() % 64, 0u);
    // Both states start from these values; after the padded blocks each state word is written out
    // big-endian to form a digest compared with OpenSSL's.
    std::uint32_t st1[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    sha_detail::sha1_blocks_portable(st1, padded.data(), padded.size() / 64);
    std::uint32_t st2[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    sha_detail::sha256_blocks_portable(st2, padded.data(), padded.size() / 64);
    Buf d1, d2;
    for (std::uint32_t w : st1)
      for (int k = 3; k >= 0; --k) d1.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    for (std::uint32_t w : st2)
      for (int k = 3; k >= 0; --k) d2.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    EXPECT_EQ(d1, openssl_digest(EVP_sha1(), data));
    EXPECT_EQ(d2, openssl_digest(EVP_sha256(), data));
  }
}

TEST_F(OpenSslCrossCheck, Sm4AndAes128) {
  for (std::size_t n : lengths()) {
    SCOPED_TRACE(n);
    const Buf data = random_bytes(n);
    // A fresh random key for every length.
    const Buf key = random_bytes(16);
    const Buf sm4 = sm4_ecb_encrypt(key.data(), data.data(), n);
    EXPECT_EQ(sm4, openssl_ecb(EVP_sm4_ecb(), true, key, data));
    // Decryption is given the plaintext as ciphertext; both sides accept any block-sized input, so
    // no encrypt round trip is needed.
    EXPECT_EQ(sm4_ecb_decrypt(key.data(), data.data(), n), openssl_ecb(EVP_sm4_ecb(), false, key, data));
    const Buf aes = aes128_ecb_encrypt(key.data(), data.data(), n);
    EXPECT_EQ(aes, openssl_ecb(EVP_aes_128_ecb(), true, key, data));
    EXPECT_EQ(aes128_ecb_decrypt(key.data(), data.data(), n), openssl_ecb(EVP_aes_128_ecb(), false, key, data));
  }
}

TEST_F(OpenSslCrossCheck, Des) {
  if (!legacy_) GTEST_SKIP() << "OpenSSL's legacy provider (single DES) is not available here";
  for (std::size_t n : lengths()) {
    SCOPED_TRACE(n);
    const Buf data = random_bytes(n);
    const Buf key = random_bytes(8);
    EXPECT_EQ(des_ecb_encrypt(key.data(), data.data(), n), openssl_ecb(EVP_des_ecb(), true, key, data));
    EXPECT_EQ(des_ecb_decrypt(key.data(), data.data(), n), openssl_ecb(EVP_des_ecb(), false, key, data));
  }
}

TEST_F(OpenSslCrossCheck, PortableAesAgainstOpenSsl) {
  // The public functions take the instruction path where there is one; the
  // table-driven path is checked here on its own.
  for (int i = 0; i < 100; ++i) {
    // Zero to 40 blocks, so empty input is included.
    const std::size_t blocks = random_length(40);
    const Buf data = random_bytes(blocks * 16);
    const Buf key = random_bytes(16);
    Aes128Schedule ks;
    // One schedule serves both encrypt_portable and decrypt_portable.
    aes128_key_schedule(key.data(), &ks);
    Buf enc(data.size()), dec(data.size());
    aes_detail::encrypt_portable(ks, data.data(), enc.data(), blocks);
    // Decryption runs on the same random data, not on enc, so each direction is checked on its
    // own.
    aes_detail::decrypt_portable(ks, data.data(), dec.data(), blocks);
    EXPECT_EQ(enc, openssl_ecb(EVP_aes_128_ecb(), true, key, data));
    EXPECT_EQ(dec, openssl_ecb(EVP_aes_128_ecb(), false, key, data));
  }
}
