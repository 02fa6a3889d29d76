/*
 * Checks the MQTT codec end to end: builders against exact bytes, the remaining-length encoding
 * and its limits, the validator and first-byte check, decode's per-type Item shapes, and the
 * stream Parser. The helpers wrap the builders so a refused build fails the current test, and feed
 * collects each delivered packet as its first byte plus the body after the length field. The
 * parser tests cut one stream at every position, through for_every_cut, and expect the same
 * packets every time. Packets longer than the parser must be skipped by their declared length
 * rather than scanned for packets inside them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/toolkit/packet_test_util.h"
#include "toolkit/mqtt.h"

using namespace corvane;
using namespace packet_test;

namespace {

// Defaults are keep-alive 60, clean session and no credentials; a refused build fails the test
// through EXPECT_TRUE and returns whatever out then holds.
Bytes connect(std::string_view id, int keep = 60, bool clean = true, std::string_view user = "",
              std::string_view pass = "") {
  Bytes out;
  EXPECT_TRUE(mqtt::build_connect(id, static_cast<std::uint16_t>(keep), clean, user, pass, &out));
  return out;
}

// The id is only written when qos is above zero, as the byte-exact checks below show: QoS 0 output
// has no id bytes.
Bytes publish(std::string_view topic, std::string_view payload, int qos = 0, int id = 0, bool dup = false,
              bool retain = false) {
  Bytes out;
  EXPECT_TRUE(mqtt::build_publish(topic, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size(), qos,
                                  static_cast<std::uint16_t>(id), dup, retain, &out));
  return out;
}

// The length bytes are not kept, so two packets compare equal whatever width their remaining
// length was written in.
struct Packet {
  int first;
  Bytes body;
  bool operator==(const Packet&) const = default;
};

// Appends to got, so feeding several chunks into one parser and vector gathers packets that span
// chunk boundaries.
void feed(mqtt::Parser& p, const std::uint8_t* d, std::size_t n, std::vector<Packet>* got) {
  p.feed(d, n, [got](std::uint8_t first, const std::uint8_t* b, std::size_t len) {
    got->push_back(Packet{first, Bytes(b, b + len)});
    return true;
  });
}

}  // namespace

TEST(PacketMqtt, BuildersByteExact) {
  // 0F is 15: two for the protocol name's length, four for MQTT, one level byte, one flags byte
  // (02, clean session), two for keep-alive 3C = 60, and two plus three for the id.
  EXPECT_EQ(connect("abc"), hex("10 0F 00 04 4D 51 54 54 04 02 00 3C 00 03 61 62 63"));
  EXPECT_EQ(connect("", 60, true), hex("10 0C 00 04 4D 51 54 54 04 02 00 3C 00 00"));
  // A password never goes without the user-name flag: an empty user name is sent.
  EXPECT_EQ(connect("c", 10, false, "", "pw"),
            hex("10 13 00 04 4D 51 54 54 04 C0 00 0A 00 01 63 00 00 00 02 70 77"));
  // Flags 80 is the user-name bit alone, C0 adds the password bit, and C2 adds clean session as
  // well.
  EXPECT_EQ(connect("c", 10, false, "u", ""), hex("10 10 00 04 4D 51 54 54 04 80 00 0A 00 01 63 00 01 75"));
  EXPECT_EQ(connect("c", 10, true, "u", "p"),
            hex("10 13 00 04 4D 51 54 54 04 C2 00 0A 00 01 63 00 01 75 00 01 70"));
  EXPECT_EQ(publish("a/b", "hi"), hex("30 07 00 03 61 2F 62 68 69"));
  // 32 is PUBLISH with QoS 1 in bits 1 and 2; the id 00 0A sits between topic and payload.
  EXPECT_EQ(publish("a/b", "hi", 1, 10), hex("32 09 00 03 61 2F 62 00 0A 68 69"));
  // 3D is 30 plus dup 08, QoS 2 as 04 and retain 01; the empty payload leaves the body as topic
  // and id only.
  EXPECT_EQ(publish("t", "", 2, 1, true, true), hex("3D 05 00 01 74 00 01"));
  Bytes out;
  ASSERT_TRUE(mqtt::build_subscribe(1, {{"a", 0}}, &out));
  // 82 is SUBSCRIBE with its fixed flag 2; each topic is followed by one byte of requested QoS.
  EXPECT_EQ(out, hex("82 06 00 01 00 01 61 00"));
  ASSERT_TRUE(mqtt::build_subscribe(0x1234, {{"a", 0}, {"bc", 2}}, &out));
  EXPECT_EQ(out, hex("82 0B 12 34 00 01 61 00 00 02 62 63 02"));
  ASSERT_TRUE(mqtt::build_unsubscribe(1, {"a"}, &out));
  EXPECT_EQ(out, hex("A2 05 00 01 00 01 61"));
  // 258 is 0x0102, written big-endian.
  EXPECT_EQ(mqtt::build_ack(mqtt::PUBACK, 258), hex("40 02 01 02"));
  EXPECT_EQ(mqtt::build_ack(mqtt::PUBREL, 1), hex("62 02 00 01"));
  ASSERT_TRUE(mqtt::build_packet(0xC0, nullptr, 0, &out));
  EXPECT_EQ(out, hex("C0 00"));
}

TEST(PacketMqtt, LongPacketsUseTheVariableLengthEncoding) {
  const struct {
    std::size_t length;
    const char* encoded;
  } cases[] = {{127, "7F"}, {128, "80 01"}, {16383, "FF 7F"}, {16384, "80 80 01"}, {65535, "FF FF 03"},
               {100000, "A0 8D 06"}, {2097152, "80 80 80 01"}, {mqtt::MAX_REMAINING, "FF FF FF 7F"}};
  for (const auto& c : cases) {
    Bytes out;
    ASSERT_TRUE(mqtt::append_remaining(&out, c.length));
    EXPECT_EQ(out, hex(c.encoded)) << c.length;
  }
  Bytes out;
  EXPECT_FALSE(mqtt::append_remaining(&out, mqtt::MAX_REMAINING + 1));

  // A payload beyond 16 bits is encoded whole, never cut to its low bits.
  const std::string big(70000, 'x');
  const Bytes p = publish("t", big);
  // One fixed byte, three length bytes because 70003 is at least 16384, two for the topic length,
  // one topic byte, then the payload.
  EXPECT_EQ(p.size(), 1 + 3 + 2 + 1 + big.size());
  EXPECT_TRUE(mqtt::is_valid(p.data(), p.size()));
  // Strings are counted in 16 bits: longer ones are refused.
  const std::string long_topic(65536, 't');
  EXPECT_FALSE(mqtt::build_publish(long_topic, nullptr, 0, 0, 0, false, false, &out));
  EXPECT_FALSE(mqtt::build_connect(long_topic, 60, true, "", "", &out));
  EXPECT_FALSE(mqtt::build_subscribe(1, {{long_topic, 0}}, &out));
  EXPECT_FALSE(mqtt::build_unsubscribe(1, {long_topic}, &out));
}

TEST(PacketMqtt, Validator) {
  const Bytes good = hex("30 07 00 03 61 2F 62 68 69");
  EXPECT_TRUE(mqtt::is_valid(good.data(), good.size()));
  EXPECT_FALSE(mqtt::is_valid(good.data(), good.size() - 1));
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_FALSE(mqtt::is_valid(longer.data(), longer.size()));
  // In order: reserved type 0, CONNACK with nonzero flags, PUBREL without its flag 2, no length
  // byte, five length bytes, and an unfinished length.
  for (const char* frame : {"00 00", "21 00", "60 02 00 01", "C0", "30 80 80 80 80 01", "30 80"}) {
    const Bytes b = hex(frame);
    EXPECT_FALSE(mqtt::is_valid(b.data(), b.size())) << frame;
  }
  for (const char* frame : {"C0 00", "E0 00", "62 02 00 01", "3F 00"}) {
    const Bytes b = hex(frame);
    EXPECT_TRUE(mqtt::is_valid(b.data(), b.size())) << frame;
  }
}

// Every type but PUBLISH has one first byte (its fixed flags); PUBLISH takes
// any flags.
TEST(PacketMqtt, FirstBytesOfEveryType) {
  std::string fixed;
  char text[4];
  for (int b = 0; b < 256; ++b) {
    if ((b >> 4) == mqtt::PUBLISH) {
      EXPECT_TRUE(mqtt::is_first_byte(static_cast<std::uint8_t>(b))) << b;
    } else if (mqtt::is_first_byte(static_cast<std::uint8_t>(b))) {
      std::snprintf(text, sizeof text, "%02X ", b);
      fixed += text;
    }
  }
  // PUBREL, SUBSCRIBE and UNSUBSCRIBE require flags 2, the others 0; type 0 has no accepted first
  // byte at all.
  EXPECT_EQ(fixed, "10 20 40 50 62 70 82 90 A2 B0 C0 D0 E0 F0 ");
}

TEST(PacketMqtt, ItemShapePerPacketType) {
  using S = mqtt::Item;
  const struct {
    const char* packet;
    S::Shape shape;
    int id;
  } cases[] = {
      {"20 02 01 05", S::CONNACK, 0},   {"20 03 01 05 00", S::DATA, 0},
      {"90 03 00 01 00", S::SUBACK, 1}, {"90 02 00 01", S::DATA, 0},
      {"D0 00", S::PINGRESP, 0},        {"D0 01 07", S::PINGRESP, 0},
      {"40 02 00 05", S::ID, 5},        {"50 02 01 00", S::ID, 256},
      {"62 02 00 07", S::ID, 7},        {"70 02 00 08", S::ID, 8},
      {"B0 02 00 09", S::ID, 9},        {"40 03 00 05 00", S::DATA, 0},
      {"E0 00", S::DATA, 0},            {"C0 00", S::DATA, 0},
      {"10 01 00", S::DATA, 0},         {"30 02 00 00", S::DATA, 0},
      {"30 03 00 05 61", S::DATA, 0},   {"32 05 00 01 61 00 09", S::PUBLISH, 9},
  };
  for (const auto& c : cases) {
    const Bytes b = hex(c.packet);
    // Every case here has a remaining length below 128, so the body starts at offset 2. A CONNACK
    // body of other than two bytes, a SUBACK without a code, or a PUBLISH whose topic length 5
    // overruns its body falls back to DATA.
    const mqtt::Item it = mqtt::decode(b[0], b.data() + 2, b.size() - 2);
    EXPECT_EQ(it.type, b[0] >> 4) << c.packet;
    EXPECT_EQ(it.shape, c.shape) << c.packet;
    EXPECT_EQ(it.id, c.id) << c.packet;
    if (it.shape == S::DATA) {
      EXPECT_EQ(it.rest_n, b.size() - 2) << c.packet;
    }
  }
  const Bytes ack = hex("02 05");
  const mqtt::Item connack = mqtt::decode(0x20, ack.data(), ack.size());
  EXPECT_EQ(connack.present, 2);
  EXPECT_EQ(connack.code, 5);

  const Bytes pub = hex("3B 09 00 03 61 2F 62 00 0A 68 69");  // dup, QoS 1, retain
  const mqtt::Item p = mqtt::decode(pub[0], pub.data() + 2, pub.size() - 2);
  EXPECT_EQ(p.shape, S::PUBLISH);
  EXPECT_EQ(p.qos, 1);
  EXPECT_EQ(p.dup, 1);
  EXPECT_EQ(p.retain, 1);
  // topic_at and rest_at are offsets into the body, hence the 2 added for the fixed header.
  EXPECT_EQ(std::string(pub.begin() + 2 + p.topic_at, pub.begin() + 2 + p.topic_at + p.topic_n), "a/b");
  EXPECT_TRUE(p.has_id);
  EXPECT_EQ(p.id, 10);
  EXPECT_EQ(p.rest_n, 2u);
  EXPECT_EQ(pub[2 + p.rest_at], 'h');

  const Bytes q0 = hex("00 01 74");  // QoS 0, nothing after the topic
  const mqtt::Item p0 = mqtt::decode(0x30, q0.data(), q0.size());
  EXPECT_EQ(p0.shape, S::PUBLISH);
  EXPECT_FALSE(p0.has_id);
  EXPECT_EQ(p0.rest_n, 0u);

  const Bytes codes = hex("00 07 00 01 80");
  const mqtt::Item sub = mqtt::decode(0x90, codes.data(), codes.size());
  // For SUBACK, rest_at skips the two-byte id 00 07 and rest_n counts the three return codes.
  EXPECT_EQ(sub.rest_at, 2u);
  EXPECT_EQ(sub.rest_n, 3u);
}

TEST(PacketMqtt, ParserFindsEveryPacketWhereverTheStreamIsCut) {
  // 125 payload bytes plus two for the topic length and one topic byte make 128, the first length
  // that needs two bytes.
  const Bytes long_pub = publish("t", std::string(125, 'p'));  // remaining length 128: 80 01
  ASSERT_EQ(Bytes(long_pub.begin(), long_pub.begin() + 3), hex("30 80 01"));
  // Bytes 00, 01, FF, 05, 11 and the trailing 00 are not valid first bytes, so the parser must
  // pass over them at every cut.
  const Bytes stream = cat({hex("00 01 FF"), hex("20 02 00 00"), hex("05"), long_pub, hex("D0 00"),
                            hex("90 03 00 01 00"), hex("11 FF"), publish("a/b", "hi", 1, 10), hex("E0 00"), hex("00")});
  const std::vector<Packet> expected = {{0x20, hex("00 00")},
                                        {0x30, Bytes(long_pub.begin() + 3, long_pub.end())},
                                        {0xD0, {}},
                                        {0x90, hex("00 01 00")},
                                        {0x32, hex("00 03 61 2F 62 00 0A 68 69")},
                                        {0xE0, {}}};
  for_every_cut<Packet>(
      stream, [] { return mqtt::Parser(512); }, feed,
      [&](const std::vector<Packet>& got, std::size_t cut) { EXPECT_EQ(got, expected) << "cut " << cut; });
}

TEST(PacketMqtt, ParserSkipsPacketsLargerThanItselfByTheirLength) {
  // The body is full of bytes that would read as packets (PINGRESP D0 00):
  // skipping by the remaining length must not yield any of them.
  Bytes inner;
  for (int i = 0; i < 5000; ++i) inner.insert(inner.end(), {0xD0, 0x00});
  // 10003 is two for the topic length, one topic byte and the 10000-byte body.
  const Bytes big = publish("t", std::string(inner.begin(), inner.end()));  // remaining 10003
  // 30 0A with ten 20 bytes is delivered as is: the parser frames by length and does not check the
  // topic length 2020 inside.
  const Bytes stream = cat({big, publish("a", "after"), hex("30 0A"), Bytes(10, 0x20), hex("E0 00")});
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, stream.size()}) {
    // The buffer is smaller than the big packet, so it goes to the drop callback once with its
    // first byte and length, at each chunk size including single bytes.
    mqtt::Parser p(4096);
    std::vector<Packet> got;
    std::vector<std::uint32_t> dropped;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      p.feed(
          stream.data() + at, std::min(chunk, stream.size() - at),
          [&](std::uint8_t first, const std::uint8_t* b, std::size_t len) {
            got.push_back(Packet{first, Bytes(b, b + len)});
            return true;
          },
          [&](std::uint8_t first, std::uint32_t remaining) {
            EXPECT_EQ(first, 0x30);
            dropped.push_back(remaining);
          });
    }
    EXPECT_EQ(dropped, std::vector<std::uint32_t>{10003}) << "chunk " << chunk;
    const Bytes after = publish("a", "after");
    EXPECT_EQ(got, (std::vector<Packet>{{0x30, Bytes(after.begin() + 2, after.end())},
                                        {0x30, Bytes(10, 0x20)},
                                        {0xE0, {}}}))
        << "chunk " << chunk;
  }
}

TEST(PacketMqtt, ParserLengthEdges) {
  std::vector<Packet> got;
  // Exactly the buffer fits; one byte more is skipped and the next packet found.
  mqtt::Parser p(8);
  // The first publish has remaining length 8, exactly the capacity; the second has 9, is skipped,
  // and C0 00 after it is still found.
  const Bytes edges = cat({publish("t", "12345"), publish("t", "123456"), hex("C0 00")});
  feed(p, edges.data(), edges.size(), &got);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].body.size(), 8u);
  EXPECT_EQ(got[1], (Packet{0xC0, {}}));

  // A length beyond 16 bits is read whole and skipped, not cut short; a
  // zero length written in two bytes is still an empty packet.
  mqtt::Parser q(512);
  got.clear();
  // 85 80 04 is 5 + 0*128 + 4*16384 = 65541, matching the filler; D0 80 00 is a zero length
  // written in two bytes.
  const Bytes huge = cat({hex("30 85 80 04"), Bytes(65541, 0x41), hex("D0 80 00 C0 00")});
  feed(q, huge.data(), huge.size(), &got);
  EXPECT_EQ(got, (std::vector<Packet>{{0xD0, {}}, {0xC0, {}}}));
  got.clear();
  // After five length bytes are refused, a ping fed in a later call on the same parser is still
  // found.
  const Bytes five = cat({hex("30 85 80 80 80 01")});  // five length bytes: not a packet
  feed(q, five.data(), five.size(), &got);
  const Bytes ping = hex("D0 00");
  feed(q, ping.data(), ping.size(), &got);
  EXPECT_EQ(got, (std::vector<Packet>{{0xD0, {}}}));
}
