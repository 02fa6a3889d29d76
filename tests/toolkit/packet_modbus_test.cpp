#include <gtest/gtest.h>

#include "tests/toolkit/packet_test_util.h"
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
    EXPECT_EQ(m.parser.used(), 0);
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
  EXPECT_EQ(junk.parser.used(), 0);

  Feeder trailing;  // bytes after a frame in the same chunk spoil the check
  trailing.feed(cat({f, hex("11")}), 5);
  EXPECT_TRUE(trailing.items.empty());

  // A full buffer without a frame is dropped, so the next frame fits again.
  modbus::Parser small(8);
  int calls = 0;
  auto count = [&](std::uint8_t, std::uint8_t, const std::uint8_t*, std::size_t) { ++calls; return true; };
  const Bytes noise = hex("10 20 30 40 50 60 70 80 90");
  small.feed(noise.data(), noise.size(), 1, count);
  EXPECT_EQ(small.used(), 0);
  small.feed(f.data(), 3, 1, count);
  small.feed(f.data() + 3, f.size() - 3, 1, count);
  EXPECT_EQ(calls, 1);
}

TEST(PacketModbus, ChunksLargerThanTheBufferAreSafe) {
  modbus::Parser tiny(2);
  const Bytes f = hex("01 03 02 00 05 78 47");
  int calls = 0;
  tiny.feed(f.data(), f.size(), 1, [&](std::uint8_t, std::uint8_t, const std::uint8_t*, std::size_t n) {
    ++calls;
    EXPECT_EQ(n, 3u);
    return true;
  });
  EXPECT_EQ(calls, 1);  // found in the chunk itself
  EXPECT_EQ(tiny.used(), 0);
}
