// Known-answer tests of the CRC engine, the digests and the block ciphers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/toolkit/coder_test_util.h"
#include "toolkit/aes128.h"
#include "toolkit/base64.h"
#include "toolkit/crc16.h"
#include "toolkit/des.h"
#include "toolkit/md5.h"
#include "toolkit/sha1.h"
#include "toolkit/sha256.h"
#include "toolkit/sm4.h"

using namespace corvane;
using coder_test::bytes;
using coder_test::tohex;
using coder_test::unhex;

TEST(Crc16, CheckValueAndEmptyDataOfEveryRow) {
  struct Row {
    const char* name;
    std::uint16_t check;
    std::uint16_t empty;
  };
  // The row order must match crc16_row_index's numbering; the ASSERT stops the loop at the first
  // mismatch.
  const Row rows[] = {
      {"xmodem", 0x31C3, 0x0000}, {"x25", 0x906E, 0x0000},   {"ccitt", 0x2189, 0x0000},
      {"ccitt-1", 0x29B1, 0xFFFF}, {"ibm", 0xBB3D, 0x0000},  {"maxim", 0x44C2, 0xFFFF},
      {"modbus", 0x4B37, 0xFFFF}, {"usb", 0xB4C8, 0x0000},   {"ansi", 0x2F80, 0xFFFF},
  };
  const std::string digits = "123456789";
  for (int i = 0; i < CRC16_ROW_COUNT; ++i) {
    SCOPED_TRACE(rows[i].name);
    const int row = crc16_row_index(rows[i].name);
    ASSERT_EQ(row, i);
    EXPECT_EQ(crc16(row, bytes(digits), digits.size()), rows[i].check);
    // With no bytes the register never moves, so, as the reference register below shows, the
    // result is the row's init XOR its xor_out.
    EXPECT_EQ(crc16(row, nullptr, 0), rows[i].empty);
    // The parameter overload with the row's own values must agree with the index overload.
    EXPECT_EQ(crc16(crc16_rows[i], bytes(digits), digits.size()), rows[i].check);
  }
  // Names match case-sensitively, and an empty name finds no row.
  EXPECT_EQ(crc16_row_index("XMODEM"), -1);
  EXPECT_EQ(crc16_row_index(""), -1);
  // An index outside the rows falls back to the first one: 99 gives the xmodem check value 0x31C3.
  EXPECT_EQ(crc16(99, bytes(digits), digits.size()), 0x31C3);
}

TEST(Crc16, AnsiDiffersFromModbusOnlyByMixing) {
  // A single byte: the mixing step only matters once the register's low byte is nonzero.
  const std::uint8_t one[] = {0x42};
  Crc16Params modbus = crc16_rows[CRC16_MODBUS];
  Crc16Params ansi = crc16_rows[CRC16_ANSI];
  EXPECT_NE(crc16(modbus, one, 1), crc16(ansi, one, 1));
  // With init 0xFFFF, the reference at the reflected step XORs 0x42 into 0xFFFF without mixing but
  // into 0x00FF with it; setting mix_high on a copy of the modbus row must then give the ansi
  // result.
  modbus.mix_high = true;
  EXPECT_EQ(crc16(modbus, one, 1), crc16(ansi, one, 1));
}

// The register algorithm step by step, as a reference for the table-driven
// engine: every row over random data of many lengths.
TEST(Crc16, TablesMatchTheBitwiseRegisterOnRandomData) {
  auto reference = [](const Crc16Params& p, const std::vector<std::uint8_t>& data) {
    std::uint16_t poly = p.poly;
    if (p.reflected) {
      std::uint16_t r = 0;
      // Reflected rows use the polynomial bit-reversed, e.g. 0x8005 becomes 0xA001.
      for (int i = 0; i < 16; ++i) r = static_cast<std::uint16_t>(r | (((poly >> i) & 1) << (15 - i)));
      poly = r;
    }
    std::uint16_t c = p.init;
    for (std::uint8_t b : data) {
      if (p.reflected) {
        // Reflected rows take the byte in at the low end and shift right; with mix_high the
        // register's high byte is first shifted down into the low byte.
        c = static_cast<std::uint16_t>((p.mix_high ? c >> 8 : c) ^ b);
        for (int k = 0; k < 8; ++k) c = static_cast<std::uint16_t>((c & 1) ? (c >> 1) ^ poly : c >> 1);
      } else {
        // Other rows take the byte into the high byte and shift left, reducing when bit 15 falls
        // out.
        c = static_cast<std::uint16_t>(c ^ (b << 8));
        for (int k = 0; k < 8; ++k) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ poly : c << 1);
      }
    }
    return static_cast<std::uint16_t>(c ^ p.xor_out);
  };
  std::uint32_t x = 99;
  // Lengths 0, 7, 14 up to 294, so empty data and many partial runs are covered.
  for (std::size_t n = 0; n < 300; n += 7) {
    std::vector<std::uint8_t> data(n);
    // A fixed congruential sequence, its top 8 bits taken, so the data is the same on every run.
    for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1664525 + 1013904223) >> 24);
    for (int row = 0; row < CRC16_ROW_COUNT; ++row) {
      EXPECT_EQ(crc16(row, data.data(), n), reference(crc16_rows[row], data)) << "row " << row << " length " << n;
    }
    // The bit-by-bit path of the engine (a polynomial without a table), mixing included.
    const Crc16Params odd{0x3D65, 0x1234, 0x00FF, true, true};
    EXPECT_EQ(crc16(odd, data.data(), n), reference(odd, data)) << "length " << n;
  }
}

TEST(Crc16, ParametersOutsideTheRows) {
  // Catalogued check values; DECT-R and DNP use polynomials without a
  // prepared table and so take the bit-by-bit path.
  const Crc16Params genibus{0x1021, 0xFFFF, 0xFFFF, false, false};  // CRC-16/GENIBUS
  const Crc16Params dect{0x0589, 0x0000, 0x0001, false, false};     // CRC-16/DECT-R
  const std::string digits = "123456789";
  EXPECT_EQ(crc16(genibus, bytes(digits), 9), 0xD64E);
  EXPECT_EQ(crc16(dect, bytes(digits), 9), 0x007E);
  const Crc16Params dnp{0x3D65, 0x0000, 0xFFFF, true, false};  // CRC-16/DNP
  EXPECT_EQ(crc16(dnp, bytes(digits), 9), 0xEA82);
}

TEST(Bcc, XorOfBytes) {
  const std::uint8_t a[] = {1, 2, 3};
  const std::uint8_t b[] = {0xF0, 0x0F, 0x01};
  // 1 ^ 2 ^ 3 = 0, and 0xF0 ^ 0x0F ^ 0x01 = 0xFE; no bytes give 0.
  EXPECT_EQ(bcc(a, 3), 0);
  EXPECT_EQ(bcc(b, 3), 0xFE);
  EXPECT_EQ(bcc(nullptr, 0), 0);
}

TEST(Md5, Rfc1321Vectors) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [msg, want] : cases) {
    EXPECT_EQ(tohex(Md5::digest(msg.data(), msg.size())), want) << msg;
  }
}

TEST(Md5, PiecewiseUpdatesMatchOneShotAcrossBlockBoundaries) {
  std::string msg;
  for (int i = 0; i < 300; ++i) msg += static_cast<char>(i * 31 + 7);
  // 55 is the longest message whose padding fits in one 64-byte block, 56 forces a second; 63, 64,
  // 65 and 119, 120, 128 probe the same edges one block on.
  for (std::size_t len : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
    const auto want = Md5::digest(msg.data(), len);
    for (std::size_t cut : {1u, 3u, 17u, 64u}) {
      Md5 m;
      // Pieces of cut bytes, the last one shorter when cut does not divide len.
      for (std::size_t off = 0; off < len; off += cut) m.update(msg.data() + off, std::min(cut, len - off));
      EXPECT_EQ(m.final(), want) << "len " << len << " cut " << cut;
    }
  }
}

TEST(Sha, Fips180Vectors) {
  const std::string million(1000000, 'a');
  const std::string two_block = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string four_block =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
  struct Case {
    const std::string* msg;
    const char* sha1;
    const char* sha256;
  };
  const std::string empty, abc = "abc";
  const Case cases[] = {
      {&empty, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {&abc, "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {&two_block, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {&four_block, "a49b2446a02c645bf419f995b67091253a04a259",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {&million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // The first 20 characters are enough to tell the cases apart in a failure.
    SCOPED_TRACE(c.msg->substr(0, 20));
    EXPECT_EQ(tohex(Sha1::digest(c.msg->data(), c.msg->size())), c.sha1);
    EXPECT_EQ(tohex(Sha256::digest(c.msg->data(), c.msg->size())), c.sha256);
  }
}

TEST(Sha, PortableAndAcceleratedCompressionAgree) {
  const auto sha1_fast = sha_detail::sha1_blocks_accelerated();
  const auto sha256_fast = sha_detail::sha256_blocks_accelerated();
  // Either accelerated function is null where the processor lacks the instructions.
  if (sha1_fast == nullptr || sha256_fast == nullptr) GTEST_SKIP() << "no SHA instructions on this processor";
  std::vector<std::uint8_t> data(64 * 37);
  std::uint32_t x = 12345;
  for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  for (std::size_t blocks : {1u, 2u, 37u}) {
    // Arbitrary start states: the two compressions must agree as functions of any state, not only
    // from the initial values.
    std::uint32_t a1[5] = {1, 2, 3, 4, 5}, b1[5] = {1, 2, 3, 4, 5};
    sha_detail::sha1_blocks_portable(a1, data.data(), blocks);
    sha1_fast(b1, data.data(), blocks);
    EXPECT_TRUE(std::equal(a1, a1 + 5, b1)) << blocks;
    std::uint32_t a2[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b2[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    sha_detail::sha256_blocks_portable(a2, data.data(), blocks);
    sha256_fast(b2, data.data(), blocks);
    EXPECT_TRUE(std::equal(a2, a2 + 8, b2)) << blocks;
  }
}

TEST(Sm4, StandardVectorAndMillionRounds) {
  const auto key = unhex("0123456789abcdeffedcba9876543210");
  std::uint32_t rk[SM4_ROUNDS];
  // The first and last round keys are checked before any block is encrypted.
  sm4_key_schedule(key.data(), rk);
  EXPECT_EQ(rk[0], 0xf12186f9u);
  EXPECT_EQ(rk[31], 0x9124a012u);
  std::uint8_t block[16];
  // The key itself is the plaintext block.
  sm4_crypt_blocks(rk, key.data(), block, 1);
  EXPECT_EQ(tohex(block, 16), "681edf34d206965e86b3e94f536e4246");

  std::uint32_t drk[SM4_ROUNDS];
  // The decryption schedule is derived from rk, and the same block function run with it decrypts,
  // here in place.
  sm4_decrypt_schedule(rk, drk);
  sm4_crypt_blocks(drk, block, block, 1);
  EXPECT_EQ(tohex(block, 16), "0123456789abcdeffedcba9876543210");

  std::memcpy(block, key.data(), 16);
  // A million in-place encryptions with one schedule; any drift in a round would spread through
  // every later one.
  for (int i = 0; i < 1000000; ++i) sm4_crypt_blocks(rk, block, block, 1);
  EXPECT_EQ(tohex(block, 16), "595298c7c6fd271f0402f804c33d3f66");
}

TEST(Sm4, EcbZeroCompletesAndDecryptKeepsThePadding) {
  const auto key = unhex("0123456789abcdeffedcba9876543210");
  std::vector<std::uint8_t> data(17);
  for (int i = 0; i < 17; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  const auto enc = sm4_ecb_encrypt(key.data(), data.data(), data.size());
  // 17 bytes are zero-completed to two 16-byte blocks.
  ASSERT_EQ(enc.size(), 32u);
  // Each block alone: the second block is the encryption of byte 17 and 15 zeros.
  std::vector<std::uint8_t> tail(16, 0);
  tail[0] = 17;
  EXPECT_EQ(tohex(sm4_ecb_encrypt(key.data(), tail.data(), 16)), tohex(enc.data() + 16, 16));
  const auto dec = sm4_ecb_decrypt(key.data(), enc.data(), enc.size());
  std::vector<std::uint8_t> want = data;
  // Decryption returns the completed length, so the expected bytes are the input followed by 15
  // zeros.
  want.resize(32, 0);
  EXPECT_EQ(dec, want);
  // Empty input yields no blocks at all.
  EXPECT_TRUE(sm4_ecb_encrypt(key.data(), nullptr, 0).empty());
  // Odd block counts take the single-block path after the paired one.
  std::vector<std::uint8_t> three(48, 0x5A);
  const auto e3 = sm4_ecb_encrypt(key.data(), three.data(), 48);
  // In ECB equal plaintext blocks give equal cipher blocks, so the third block, from the
  // single-block path, must match the first, from the paired one.
  EXPECT_EQ(tohex(e3.data(), 16), tohex(e3.data() + 32, 16));
}

TEST(Aes128, Fips197VectorsBothWays) {
  const std::pair<const char*, std::pair<const char*, const char*>> cases[] = {
      {"000102030405060708090a0b0c0d0e0f", {"00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"}},
      {"2b7e151628aed2a6abf7158809cf4f3c", {"3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"}},
  };
  for (const auto& [key, io] : cases) {
    const auto k = unhex(key);
    const auto plain = unhex(io.first);
    const auto enc = aes128_ecb_encrypt(k.data(), plain.data(), plain.size());
    EXPECT_EQ(tohex(enc), io.second);
    // Each vector is checked both ways: decrypting the ciphertext must give the plaintext back.
    EXPECT_EQ(tohex(aes128_ecb_decrypt(k.data(), enc.data(), enc.size())), io.first);
  }
  // Zero completion: 17 bytes become two blocks, the second being byte 17 and zeros.
  const auto k = unhex("000102030405060708090a0b0c0d0e0f");
  std::vector<std::uint8_t> msg(17, 0x33);
  const auto enc = aes128_ecb_encrypt(k.data(), msg.data(), msg.size());
  ASSERT_EQ(enc.size(), 32u);
  std::vector<std::uint8_t> tail(16, 0);
  tail[0] = 0x33;
  EXPECT_EQ(tohex(enc.data() + 16, 16), tohex(aes128_ecb_encrypt(k.data(), tail.data(), 16)));
}

TEST(Des, PublishedVectorsParityAndPadding) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  // DES ignores the low bit of each key byte, so the second key gives the same ciphertext as the
  // first.
  const Case cases[] = {
      {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      {"123556789abddef0", "0123456789abcdef", "85e813540f0ab405"},  // same key, parity bits flipped
      {"0e329232ea6d0d73", "8787878787878787", "0000000000000000"},
      {"0101010101010101", "95f8a5e5dd31d900", "8000000000000000"},  // variable-plaintext table, first row
      {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},  // variable-key table, first row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto k = unhex(c.key);
    const auto p = unhex(c.plain);
    const auto e = des_ecb_encrypt(k.data(), p.data(), p.size());
    EXPECT_EQ(tohex(e), c.cipher);
    EXPECT_EQ(tohex(des_ecb_decrypt(k.data(), e.data(), e.size())), c.plain);
  }
  const auto k = unhex("133457799bbcdff1");
  std::vector<std::uint8_t> nine(9, 1);
  // Exactly one block of input gives no extra block.
  EXPECT_EQ(des_ecb_encrypt(k.data(), nine.data(), 8).size(), 8u);
  const auto e = des_ecb_encrypt(k.data(), nine.data(), 9);
  ASSERT_EQ(e.size(), 16u);
  std::vector<std::uint8_t> want = nine;
  // Nine bytes become 16, and decryption keeps the seven zeros.
  want.resize(16, 0);
  EXPECT_EQ(des_ecb_decrypt(k.data(), e.data(), e.size()), want);
}

TEST(Base64, Rfc4648VectorsAndRoundTrips) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"ab", "YWI="},
  };
  for (const auto& [plain, enc] : cases) {
    EXPECT_EQ(base64_encode(bytes(plain), plain.size()), enc);
    const auto dec = base64_decode_lenient(enc.data(), enc.size());
    EXPECT_EQ(std::string(dec.begin(), dec.end()), plain);
  }
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // 254, 255 and 256 leave remainders 2, 0 and 1 mod 3; for 254 the length is (254 + 2) / 3 * 4 =
  // 340.
  for (std::size_t n : {254u, 255u, 256u}) {
    const std::string e = base64_encode(all.data(), n);
    EXPECT_EQ(e.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(base64_decode_lenient(e.data(), e.size()), std::vector<std::uint8_t>(all.begin(), all.begin() + n));
  }
}

TEST(Base64, LenientDecoding) {
  auto dec = [](const std::string& s) {
    const auto v = base64_decode_lenient(s.data(), s.size());
    return std::string(v.begin(), v.end());
  };
  // Unknown characters (blank, line break, '-', NUL) read as 63 and still count.
  EXPECT_EQ(dec("Zm 9v"), dec("Zm/9v"));
  EXPECT_EQ(dec(std::string("Zm\n9v")), dec("Zm/9v"));
  EXPECT_EQ(dec(std::string("Zm\0" "9v", 5)), dec("Zm/9v"));
  EXPECT_EQ(dec("-"), dec("/"));
  // Four characters make three bytes, because the blank counts as a sextet.
  EXPECT_EQ(dec("Zm 9").size(), 3u);
  // The top bit is ignored.
  EXPECT_EQ(dec(std::string("\xDAm9v")), "foo");
  // Decoding stops at the first '='.
  EXPECT_EQ(dec("Zg==Zm9v"), "f");
  // A leading '=' ends decoding before any byte.
  EXPECT_EQ(dec("=Zm9v"), "");
  // Trailing groups: one character gives nothing, two give one byte, three give two.
  EXPECT_EQ(dec("Zm9vY"), "foo");
  EXPECT_EQ(dec("Zm9vYm"), "foob");
  EXPECT_EQ(dec("Zm9vYmE"), "fooba");
}
