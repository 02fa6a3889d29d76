/*
 * Checks the hj212 envelope: "##", a four-digit data length, the data, four check digits and CRLF.
 * It covers how the envelope is built, how it is validated and how data is found in a byte stream.
 * envelope() builds one around given data, valid() runs the validator, and feed() collects each
 * data segment the parser hands back. The parser tests use for_every_cut to split the stream at
 * every position, each time with a fresh parser, and require the same segments every time.
 */
#include <gtest/gtest.h>

#include "tests/toolkit/packet_test_util.h"
#include "toolkit/hj212.h"

using namespace corvane;
using namespace packet_test;

namespace {

const std::string kData = "QN=1;ST=32";

Bytes envelope(const std::string& data) {
  const std::string e = hj212::build(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  return Bytes(e.begin(), e.end());
}

bool valid(const Bytes& b) { return hj212::is_valid(b.data(), b.size()); }

void feed(hj212::Parser& p, const std::uint8_t* d, std::size_t n, std::vector<Bytes>* got) {
  // The callback copies each segment into got and returns true for every one.
  p.feed(d, n, [got](const std::uint8_t* b, std::size_t len) { got->emplace_back(b, b + len); return true; });
}

}  // namespace

TEST(PacketHj212, BuildsTheEnvelope) {
  // For empty data the length is 0000 and the check digits are FFFF.
  EXPECT_EQ(envelope(kData), text("##0010QN=1;ST=325780\r\n"));
  EXPECT_EQ(envelope(""), text("##0000FFFF\r\n"));
}

TEST(PacketHj212, ValidatorChecksEveryField) {
  const Bytes good = envelope(kData);
  EXPECT_TRUE(valid(good));
  EXPECT_FALSE(valid(text("##0010QN=1;ST=32578a\r\n")));
  EXPECT_FALSE(valid(text("##0011QN=1;ST=325780\r\n")));
  // Lower-case hex digits make an otherwise good envelope invalid.
  EXPECT_TRUE(valid(text("##0007CN=2011A3C1\r\n")));
  EXPECT_FALSE(valid(text("##0007CN=2011a3c1\r\n")));
  // Every byte of the good envelope is replaced in turn by each of the 255 other values. All must
  // fail, except the case worked out below.
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (int v = 0; v < 256; ++v) {
      if (v == good[i]) continue;
      Bytes bad = good;
      bad[i] = static_cast<std::uint8_t>(v);
      // The length reads like a text-to-number conversion: a leading blank or
      // plus sign in place of the first zero still reads as 10.
      const bool same_length = i == 2 && (v == ' ' || v == '+' || (v >= '\t' && v <= '\r'));
      EXPECT_EQ(valid(bad), same_length) << "byte " << i << " = " << v;
    }
  }
  EXPECT_FALSE(valid(text("##00")));
  EXPECT_FALSE(valid(text("##-001QN=1;ST=325780\r\n")));
}

TEST(PacketHj212, ParserFindsEveryGoodEnvelopeWhereverTheStreamIsCut) {
  Bytes bad = envelope("ST=21");
  // The envelope ends with CRLF, so size - 3 is the last check digit; flipping its low bit breaks
  // the check.
  bad[bad.size() - 3] ^= 1;  // last check digit
  std::string lower_check(reinterpret_cast<const char*>(envelope("CN=2011").data()), envelope("CN=2011").size());
  // Indices size - 6 to size - 3 are the four check digits, and A to F become a to f. The expected
  // list shows the parser still delivers this envelope, though valid() rejects lower-case digits.
  for (std::size_t i = lower_check.size() - 6; i < lower_check.size() - 2; ++i) {
    if (lower_check[i] >= 'A' && lower_check[i] <= 'F') lower_check[i] = static_cast<char>(lower_check[i] + 32);
  }
  const Bytes stream = cat({text("xyz\r\n"), envelope(kData), text("\r\n"), bad, text(lower_check),
                            envelope("a"), text("tail")});
  for_every_cut(
      stream, [] { return hj212::Parser(1024 + 2); }, feed,
      [](const std::vector<Bytes>& got, std::size_t cut) {
        // The noise, the broken check and the tail give nothing.
        EXPECT_EQ(got, (std::vector<Bytes>{text(kData), text("CN=2011"), text("a")})) << "cut " << cut;
      });
}

TEST(PacketHj212, ParserDropsEmptyAndOverlongEnvelopes) {
  hj212::Parser p(8 + 2);  // data segments of at most 8 bytes
  std::vector<Bytes> got;
  const Bytes stream = cat({envelope(""), envelope("123456789"), envelope("12345678")});
  feed(p, stream.data(), stream.size(), &got);
  // The empty envelope and the 9-byte one are dropped; the 8-byte one, exactly at the limit, comes
  // through.
  EXPECT_EQ(got, (std::vector<Bytes>{text("12345678")}));
}

TEST(PacketHj212, ParserResynchronisesAfterNoise) {
  const Bytes two = cat({envelope(kData), envelope("CN=2011")});
  const std::vector<Bytes> expected = {text(kData), text("CN=2011")};
  // No noise prefix, not even a full header with a wrong check, may swallow the two envelopes
  // after it.
  for (const char* noise : {"#", "##12", "##", "###", "##0003ab", "##0010QN=1;ST=32FFFF\r\n", "#\r\n##00"}) {
    for_every_cut(
        cat({text(noise), two}), [] { return hj212::Parser(1024 + 2); }, feed,
        [&](const std::vector<Bytes>& got, std::size_t cut) { EXPECT_EQ(got, expected) << noise << ", cut " << cut; });
  }
}
