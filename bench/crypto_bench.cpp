// Throughput of the toolkit's digests and ciphers next to OpenSSL's libcrypto
// on the same machine, in one run. Prints MB/s (10^6 bytes per second) and
// the ratio ours / OpenSSL.
//
//   bench_crypto_bench [buffer_kib] [seconds_per_case]
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "toolkit/aes128.h"
#include "toolkit/des.h"
#include "toolkit/md5.h"
#include "toolkit/sha1.h"
#include "toolkit/sha256.h"
#include "toolkit/sm4.h"

using namespace corvane;

namespace {

// Each benchmark lambda writes one byte of its result here. Writes to a volatile cannot be
// dropped, so the work that produced the byte must be kept.
volatile std::uint8_t g_sink;  // keeps results alive

// MB/s of one side: the best of its rounds.
struct Pair {
  // A value of 0 means the side was never measured; report() shows that as not available.
  double ours = 0;
  double theirs = 0;
};

// Runs `once` for about `seconds`, returning MB/s.
double timed(std::size_t bytes, double seconds, const std::function<void()>& once) {
  using Clock = std::chrono::steady_clock;
  std::size_t done = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  // A do-while, so `once` runs at least once even when `seconds` is 0 and elapsed is never 0 at
  // the division.
  do {
    once();
    done += bytes;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  // For example, a 65,536-byte buffer processed 3,000 times in 0.125 s gives 196,608,000 / 0.125 /
  // 10^6 = 1,572.9 MB/s.
  return static_cast<double>(done) / elapsed / 1e6;
}

// Alternates short rounds of both sides and keeps each side's best, so a
// change in machine load during the run affects both alike.
Pair measure(std::size_t bytes, double seconds, const std::function<void()>& ours,
             const std::function<void()>& theirs) {
  constexpr int kRounds = 6;
  Pair p;
  for (int round = 0; round < kRounds; ++round) {
    // Each side gets seconds / 12 per round. With the default 1.5 s that is 0.125 s per side per
    // round, about 1.5 s per case in all.
    p.ours = std::max(p.ours, timed(bytes, seconds / (2 * kRounds), ours));
    // An empty `theirs` (DES without the legacy provider) is skipped, so p.theirs stays 0.
    if (theirs) p.theirs = std::max(p.theirs, timed(bytes, seconds / (2 * kRounds), theirs));
  }
  return p;
}

struct CipherCtx {
  // The context is allocated in the member initializer, before the body runs. The destructor
  // therefore frees it even when a null cipher skips initialization.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  CipherCtx(const EVP_CIPHER* c, const std::uint8_t* key) {
    if (c == nullptr) return;
    EVP_EncryptInit_ex(ctx, c, nullptr, key, nullptr);
    // With padding off, no EncryptFinal call is needed. Buffer sizes are multiples of 1024, so
    // they hold whole 16- and 8-byte blocks.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
  }
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
  void run(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    int n = 0;
    // The same context is reused on every call; in ECB each call encrypts the buffer on its own.
    // `out` has 32 spare bytes beyond the input.
    EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    g_sink = out[0];
  }
};

void report(const char* name, const Pair& p) {
  if (p.theirs > 0) {
    // A ratio above 1 means the toolkit's side is faster.
    std::printf("%-8s %10.1f %10.1f %8.2f\n", name, p.ours, p.theirs, p.ours / p.theirs);
  } else {
    std::printf("%-8s %10.1f %10s   (not available in this OpenSSL)\n", name, p.ours, "-");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A missing, zero or unparsable size becomes 64 KiB on the line below, e.g. 64 * 1024 = 65,536
  // bytes.
  const std::size_t kib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 1.5;
  const std::size_t size = (kib == 0 ? 64 : kib) * 1024;
  // Loading "default" explicitly keeps it in use, because explicitly loading a provider stops
  // OpenSSL from loading the default one on its own. DES is only in the legacy provider.
  OSSL_PROVIDER_load(nullptr, "default");
  const bool legacy = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;

  std::vector<std::uint8_t> in(size), out(size + 32);
  // A fixed varying pattern, so every run and both sides process identical input.
  for (std::size_t i = 0; i < size; ++i) in[i] = static_cast<std::uint8_t>(i * 131 + 7);
  std::uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(0x10 + i);
  std::uint8_t md[EVP_MAX_MD_SIZE];
  unsigned md_len = 0;

  std::printf("buffer %zu KiB, %.1f s per case\n", size / 1024, seconds);
  std::printf("%-8s %10s %10s %8s\n", "", "ours MB/s", "OpenSSL", "ratio");

  report("MD5", measure(size, seconds, [&] { g_sink = Md5::digest(in.data(), size)[0]; },
                        [&] { EVP_Digest(in.data(), size, md, &md_len, EVP_md5(), nullptr); g_sink = md[0]; }));
  report("SHA-1", measure(size, seconds, [&] { g_sink = Sha1::digest(in.data(), size)[0]; },
                          [&] { EVP_Digest(in.data(), size, md, &md_len, EVP_sha1(), nullptr); g_sink = md[0]; }));
  report("SHA-256", measure(size, seconds, [&] { g_sink = Sha256::digest(in.data(), size)[0]; },
                            [&] { EVP_Digest(in.data(), size, md, &md_len, EVP_sha256(), nullptr); g_sink = md[0]; }));

  std::uint32_t rk[SM4_ROUNDS];
  // Key schedules and the EVP contexts are set up here, once and outside the timed calls, for both
  // sides alike.
  sm4_key_schedule(key, rk);
  CipherCtx sm4(EVP_sm4_ecb(), key);
  report("SM4", measure(size, seconds, [&] { sm4_ecb(rk, in.data(), size, out.data()); g_sink = out[0]; },
                        [&] { sm4.run(in, out); }));

  Aes128Schedule aes_ks;
  aes128_key_schedule(key, &aes_ks);
  CipherCtx aes(EVP_aes_128_ecb(), key);
  // The calls are counted in 16-byte blocks: 65,536 / 16 = 4,096 blocks.
  report("AES-128", measure(size, seconds,
                            [&] { aes128_encrypt_blocks(aes_ks, in.data(), out.data(), size / 16); g_sink = out[0]; },
                            [&] { aes.run(in, out); }));

  DesSchedule des_ks;
  des_key_schedule(key, &des_ks);
  CipherCtx des(legacy ? EVP_des_ecb() : nullptr, key);
  std::function<void()> theirs_des;
  // Left empty without the legacy provider, so measure() times only the toolkit's DES.
  if (legacy) theirs_des = [&] { des.run(in, out); };
  report("DES", measure(size, seconds,
                        [&] { des_crypt_blocks(des_ks, false, in.data(), out.data(), size / 8); g_sink = out[0]; },
                        theirs_des));
  return 0;
}
