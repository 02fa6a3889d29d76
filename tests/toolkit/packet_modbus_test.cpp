#include <gtest/gtest.h>

#include "tests/toolkit/packet_test_util.h"
#include "toolkit/crc16.h"
#include "toolkit/modbus.h"

using namespace corvane;
using namespace packet_test;

namespace {

struct Item {
  int addr, cmd;
  Bytes data;
  bool operator==(const Item&) const = default;
};

// Feeds chunks at the given clock seconds and collects the items.
struct Feeder {
  modbus::Parser parser{512};
  std::vector<Item> items;
  void feed(const Bytes& chunk, std::uint32_t now) { feed(chunk.data(), chunk.size(), now); }
  void feed(const std::uint8_t* d, std::size_t n, std::uint32_t now) {
    parser.feed(d, n, now, [this](std::uint8_t a, std::uint8_t c, const std::uint8_t* b, std::size_t len) {
      items.push_back(Item{a, c, Bytes(b, b + len)});
      return true;
    });
  }
};

Bytes with_crc(Bytes f) {
  const std::uint16_t crc = crc16(CRC16_MODBUS, f.data(), f.size());
  f.push_back(static_cast<std::uint8_t>(crc));
  f.push_back(static_cast<std::uint8_t>(crc >> 8));
  return f;
}

}  // namespace

TEST(PacketModbus, BuildsTheFourShapesByteExact) {
  EXPECT_EQ(modbus::build_request(1, 3, 0, 10), hex("01 03 00 00 00 0A C5 CD"));
  EXPECT_EQ(modbus::build_code(1, 0x83, 2), hex("01 83 02 C0 F1"));
  const Bytes data = hex("00 05");
  EXPECT_EQ(modbus::build_data(1, 3, data.data(), data.size()), hex("01 03 02 00 05 78 47"));
  const Bytes regs = hex("00 0A 01 02");
  const Bytes w = modbus::build_write(1, 0x10, 1, 2, regs.data(), regs.size());
  EXPECT_EQ(Bytes(w.begin(), w.end() - 2), hex("01 10 00 01 00 02 04 00 0A 01 02"));
  EXPECT_TRUE(modbus::is_valid(w.data(), w.size()));
  const Bytes full(255, 7);
  EXPECT_EQ(modbus::build_data(1, 3, full.data(), full.size()).size(), 260u);
}

TEST(PacketModbus, ValidatorRejectsEverySingleByteCorruption) {
  const Bytes good = hex("01 03 02 00 05 78 47");
  EXPECT_TRUE(modbus::is_valid(good.data(), good.size()));
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (int v = 0; v < 256; ++v) {
      if (v == good[i]) continue;
      Bytes bad = good;
      bad[i] = static_cast<std::uint8_t>(v);
      EXPECT_FALSE(modbus::is_valid(bad.data(), bad.size())) << "byte " << i << " = " << v;
    }
  }
  const Bytes four = hex("01 83 C0 F1");  // too short even with a matching CRC shape
  EXPECT_FALSE(modbus::is_valid(four.data(), four.size()));
}

TEST(PacketModbus, FrameCutAnywhereWithinOneSecondIsDeliveredOnce) {
  const Bytes f = hex("01 03 02 00 05 78 47");
  for (std::size_t cut = 0; cut <= f.size(); ++cut) {
    Feeder m;
    m.feed(f.data(), cut, 100);
    m.feed(f.data() + cut, f.size() - cut, 101);  // one clock second later still counts
    EXPECT_EQ(m.items, (std::vector<Item>{{1, 3, hex("02 00 05")}})) << "cut " << cut;
    EXPECT_EQ(m.parser.used(), 0u);
  }
}

TEST(PacketModbus, PauseRuleAndBufferRules) {
  const Bytes f = hex("01 03 02 00 05 78 47");
  const Bytes head(f.begin(), f.begin() + 3), tail(f.begin() + 3, f.end());

  Feeder pause;  // more than one second between the halves: nothing
  pause.feed(head, 10);
  pause.feed(tail, 12);
  EXPECT_TRUE(pause.items.empty());
  pause.feed(f, 20);  // the whole frame afterwards is found
  EXPECT_EQ(pause.items.size(), 1u);

  Feeder backwards;  // a clock that went back also clears the partial frame
  backwards.feed(head, 10);
  backwards.feed(tail, 9);
  EXPECT_TRUE(backwards.items.empty());

  Feeder junk;  // a whole frame in the chunk wins over unrelated buffered bytes
  junk.feed(hex("55 66"), 5);
  junk.feed(f, 5);
  EXPECT_EQ(junk.items, (std::vector<Item>{{1, 3, hex("02 00 05")}}));
  EXPECT_EQ(junk.parser.used(), 0u);

  // A full buffer without a frame is dropped, so the next frame fits again.
  modbus::Parser small(8);
  int calls = 0;
  auto count = [&](std::uint8_t, std::uint8_t, const std::uint8_t*, std::size_t) { ++calls; return true; };
  const Bytes noise = hex("10 20 30 40 50 60 70 80");
  small.feed(noise.data(), noise.size(), 1, count);
  EXPECT_EQ(small.used(), 0u);
  small.feed(f.data(), 3, 1, count);
  small.feed(f.data() + 3, f.size() - 3, 1, count);
  EXPECT_EQ(calls, 1);
}

TEST(PacketModbus, FindsEveryFrameOnABusWhereverTheStreamIsCut) {
  // What an RS-485 line with several slaves looks like: noise, a request,
  // another slave's reply, a second request right behind, an exception, and
  // a frame of a shape the builders do not make (taken whole by its CRC).
  const Bytes req1 = modbus::build_request(1, 3, 0, 10);
  const Bytes regs = hex("00 05 00 06");
  const Bytes reply2 = modbus::build_data(2, 3, regs.data(), regs.size());
  const Bytes req3 = modbus::build_write(3, 0x10, 1, 2, regs.data(), regs.size());
  const Bytes mask = with_crc(hex("04 16 00 01 00 F2 00 25"));  // mask write: ten bytes
  const Bytes exception = modbus::build_code(5, 0x83, 2);
  const std::vector<Item> expected = {{1, 3, hex("00 00 00 0A")},
                                      {2, 3, hex("04 00 05 00 06")},
                                      {3, 0x10, hex("00 01 00 02 04 00 05 00 06")},
                                      {4, 0x16, hex("00 01 00 F2 00 25")},
                                      {5, 0x83, hex("02")}};
  const Bytes stream = cat({hex("FF 00 13"), req1, reply2, req3, mask, exception});
  for_every_cut<Item>(
      stream, [] { return Feeder(); },
      [](Feeder& m, const std::uint8_t* d, std::size_t n, std::vector<Item>* got) {
        m.feed(d, n, 7);
        *got = m.items;
      },
      [&](const std::vector<Item>& got, std::size_t cut) { EXPECT_EQ(got, expected) << "cut " << cut; });

  // Each case in one chunk.
  const struct {
    const char* name;
    Bytes chunk;
    std::vector<Item> items;
  } cases[] = {
      {"two requests", cat({req1, req1}), {expected[0], expected[0]}},
      {"request then another slave's reply", cat({req1, reply2}), {expected[0], expected[1]}},
      {"noise then a request", cat({hex("55"), req1}), {expected[0]}},
      {"a frame then trailing noise", cat({req1, hex("11")}), {expected[0]}},
  };
  for (const auto& c : cases) {
    Feeder m;
    m.feed(c.chunk, 3);
    EXPECT_EQ(m.items, c.items) << c.name;
  }
}

TEST(PacketModbus, FramesOfOtherShapesAreTakenWholeAndNothingIsWrittenPastTheBuffer) {
  // Function 0x2B's shape is not among the lengths tried: alone, it is found by its CRC.
  Feeder m;
  m.feed(with_crc(hex("01 2B 0E 01 00 11 22")), 1);
  EXPECT_EQ(m.items, (std::vector<Item>{{1, 0x2B, hex("0E 01 00 11 22")}}));

  for (std::uint16_t cap : {1, 2, 3, 6}) {
    modbus::Parser tiny(cap);
    const Bytes f = hex("01 03 02 00 05 78 47");
    int calls = 0;
    tiny.feed(f.data(), f.size(), 1, [&](std::uint8_t, std::uint8_t, const std::uint8_t*, std::size_t) {
      ++calls;
      return true;
    });
    EXPECT_EQ(calls, 0) << cap;  // longer than the parser: never delivered, never written past it
    EXPECT_LE(tiny.used(), cap);
  }
}
