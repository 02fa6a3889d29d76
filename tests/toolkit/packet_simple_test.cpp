/*
 * Checks the Simple codec without a script engine: simple::build frames a payload behind a head
 * byte, simple::is_valid checks a complete frame, and simple::Parser recovers payloads from a byte
 * stream. The frame helper builds inputs. for_every_cut feeds each test stream, split at every
 * position and once byte by byte, into a fresh parser and compares the payloads collected.
 * Parser::feed calls its callback once per good payload, and a false return ends the current
 * chunk.
 */
#include <gtest/gtest.h>

#include "tests/toolkit/packet_test_util.h"
#include "toolkit/simple.h"

using namespace corvane;
using namespace packet_test;

namespace {

// A refused build is reported but not fatal, returning whatever build left in out.
Bytes frame(const Bytes& payload, std::uint8_t head = 0xEA) {
  Bytes out;
  EXPECT_TRUE(simple::build(payload.data(), payload.size(), head, &out));
  return out;
}

}  // namespace

// Layout as traced: head EA, 16-bit length 00 02, payload, two check bytes. An empty payload
// therefore gives five bytes.
TEST(PacketSimple, BuildsFramesByteExact) {
  EXPECT_EQ(frame(hex("01 02")), hex("EA 00 02 01 02 13 73"));
  EXPECT_EQ(frame({}), hex("EA 00 00 00 00"));
  EXPECT_EQ(frame(hex("01 02"), 0x7E)[0], 0x7E);
  // The length field holds 16 bits: longer payloads are refused, not cut.
  Bytes big(65536, 1);
  Bytes out;
  EXPECT_FALSE(simple::build(big.data(), big.size(), 0xEA, &out));
  big.pop_back();
  ASSERT_TRUE(simple::build(big.data(), big.size(), 0xEA, &out));
  // A 65535-byte payload gives 1 + 2 + 65535 + 2 = 65540 bytes.
  EXPECT_EQ(out.size(), 65540u);
  EXPECT_TRUE(simple::is_valid(out.data(), out.size(), 234));
}

// Replaces each of the 7 bytes with each of its 255 other values; all 1785 variants must be
// rejected.
TEST(PacketSimple, ValidatorRejectsEverySingleByteCorruption) {
  const Bytes good = hex("EA 00 02 01 02 13 73");
  EXPECT_TRUE(simple::is_valid(good.data(), good.size(), 234));
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (int v = 0; v < 256; ++v) {
      if (v == good[i]) continue;
      Bytes bad = good;
      bad[i] = static_cast<std::uint8_t>(v);
      EXPECT_FALSE(simple::is_valid(bad.data(), bad.size(), 234)) << "byte " << i << " = " << v;
    }
  }
  // A truncated frame, a different head, head plus 256 (no low-byte masking here) and one extra
  // trailing byte must all fail, so the length must match exactly.
  EXPECT_FALSE(simple::is_valid(good.data(), 4, 234));
  EXPECT_FALSE(simple::is_valid(good.data(), good.size(), 0x7E));
  EXPECT_FALSE(simple::is_valid(good.data(), good.size(), 234 + 256));
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_FALSE(simple::is_valid(longer.data(), longer.size(), 234));
}

TEST(PacketSimple, ParserFindsEveryGoodFrameWhereverTheStreamIsCut) {
  // Flips the lowest bit of the last check byte.
  const Bytes bad_crc = [] { Bytes f = frame(hex("05 06 07")); f.back() ^= 1; return f; }();
  // Good frames mixed with leading noise, a byte between frames, a corrupted frame and trailing
  // noise; every cut must yield exactly the three good payloads.
  const Bytes stream = cat({hex("00 11 22"), frame(hex("01 02")), hex("33"), bad_crc, frame(text("hello")),
                            frame(hex("AB")), hex("44 55")});
  for_every_cut(
      stream, [] { return simple::Parser(512, 0xEA); },
      [](simple::Parser& p, const std::uint8_t* d, std::size_t n, std::vector<Bytes>* got) {
        p.feed(d, n, [got](const std::uint8_t* b, std::size_t len) { got->emplace_back(b, b + len); return true; });
      },
      [](const std::vector<Bytes>& got, std::size_t cut) {
        EXPECT_EQ(got, (std::vector<Bytes>{hex("01 02"), text("hello"), hex("AB")})) << "cut " << cut;
      });
}

// A 7-byte payload needs 9 bytes and is dropped, the 6-byte one fits exactly, an empty payload is
// dropped, and the 7E frame is ignored.
TEST(PacketSimple, ParserDropsEmptyAndOverlongPayloads) {
  // Capacity 8 leaves room for 6 payload bytes and the two CRC bytes.
  simple::Parser p(8, 0xEA);
  std::vector<Bytes> got;
  auto deliver = [&got](const std::uint8_t* b, std::size_t n) { got.emplace_back(b, b + n); return true; };
  const Bytes stream = cat({frame({}), frame(hex("01 02 03 04 05 06 07")), frame(hex("01 02 03 04 05 06")),
                            frame(hex("09"), 0x7E)});
  p.feed(stream.data(), stream.size(), deliver);
  EXPECT_EQ(got, (std::vector<Bytes>{hex("01 02 03 04 05 06")}));

  // A parser with another head byte sees only its own frames.
  simple::Parser q(64, 0x7E);
  got.clear();
  q.feed(stream.data(), stream.size(), deliver);
  // Capacity 64 would fit the EA frames, so head byte alone decides what this parser sees.
  EXPECT_EQ(got, (std::vector<Bytes>{hex("09")}));
}

// The false return after the first frame means the second frame of the same chunk is never
// delivered.
TEST(PacketSimple, ParserStopsTheChunkWhenTheCallbackFails) {
  simple::Parser p(64, 0xEA);
  const Bytes two = cat({frame(hex("01")), frame(hex("02"))});
  int calls = 0;
  p.feed(two.data(), two.size(), [&](const std::uint8_t*, std::size_t) { ++calls; return false; });
  EXPECT_EQ(calls, 1);
}

TEST(PacketSimple, TinyCapacitiesNeverWritePastTheBuffer) {
  // Under the sanitizers this shows every write stays inside the buffer.
  for (std::uint16_t cap : {1, 2, 3}) {
    simple::Parser p(cap, 0xEA);
    const Bytes f = cat({frame(hex("01")), frame(hex("01 02 03"))});
    int calls = 0;
    p.feed(f.data(), f.size(), [&](const std::uint8_t*, std::size_t) { ++calls; return true; });
    // A 1-byte payload needs 3 bytes of capacity and a 3-byte payload needs 5, so only capacity 3
    // delivers anything, and only once.
    EXPECT_EQ(calls, cap == 3 ? 1 : 0) << cap;
  }
}

TEST(PacketSimple, ParserResynchronisesAfterNoiseThatLooksLikeAHead) {
  const Bytes three = cat({frame(hex("01 02")), frame(text("hello")), frame(hex("AB"))});
  const std::vector<Bytes> expected = {hex("01 02"), text("hello"), hex("AB")};
  // The false start claims a 9-byte payload; the parser must pick up the real frames inside those
  // bytes rather than consume them as its payload.
  const struct {
    const char* name;
    Bytes noise;
  } cases[] = {
      {"a stray head byte", hex("EA")},
      {"a whole false frame start", hex("EA 00 09 EA EA")},
      {"a frame with a bad CRC", [] { Bytes f = frame(hex("05 06 07")); f.back() ^= 1; return f; }()},
  };
  for (const auto& c : cases) {
    for_every_cut(
        cat({c.noise, three}), [] { return simple::Parser(512, 0xEA); },
        [](simple::Parser& p, const std::uint8_t* d, std::size_t n, std::vector<Bytes>* got) {
          p.feed(d, n, [got](const std::uint8_t* b, std::size_t len) { got->emplace_back(b, b + len); return true; });
        },
        [&](const std::vector<Bytes>& got, std::size_t cut) { EXPECT_EQ(got, expected) << c.name << ", cut " << cut; });
  }
}

// The inner frame sits inside the outer payload after AA and must never be delivered on its own.
TEST(PacketSimple, AFrameWhosePayloadHoldsAFrameIsDeliveredWhole) {
  // However the stream is cut (right after the inner frame too), the outer
  // frame is the one delivered.
  const Bytes inner = frame(hex("01 02"));
  const Bytes outer = frame(cat({hex("AA"), inner}));
  for_every_cut(
      cat({outer, frame(hex("03"))}), [] { return simple::Parser(512, 0xEA); },
      [](simple::Parser& p, const std::uint8_t* d, std::size_t n, std::vector<Bytes>* got) {
        p.feed(d, n, [got](const std::uint8_t* b, std::size_t len) { got->emplace_back(b, b + len); return true; });
      },
      [&](const std::vector<Bytes>& got, std::size_t cut) {
        EXPECT_EQ(got, (std::vector<Bytes>{cat({hex("AA"), inner}), hex("03")})) << "cut " << cut;
      });
}
