/*
 * Drives the ModbusSlave model on a hand-moved clock: RTU frames built with the toolkit codec go
 * in through from_box, the clock is advanced so the slave's scheduled answers run, and the bytes
 * the Wire recorded, each with its box time, are compared with frames built the same way. Counters
 * come from the bench's ledger under the model's name.
 */
#include "world/modbus_slave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <yaml-cpp/yaml.h>

#include "runtime/serial_bridge.h"
#include "tests/world/manual_clock.h"
#include "toolkit/modbus.h"

namespace corvane {
namespace {

using world_test::Bench;
using world_test::Wire;

std::string frame(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A slave from YAML, bound to a bench and opened on a wire.
struct Slave {
  Bench bench;
  Wire wire;
  std::unique_ptr<DeviceModel> model;
  // The model kept is the one copy() returns; it is bound before it is opened, and the wire gets
  // the clock first because to_box stamps each write with the time.
  explicit Slave(const char* yaml) {
    ModbusSlave proto(YAML::Load(yaml));
    model = proto.copy();
    model->set_name("modbus1");
    model->bind(bench.env());
    wire.clock = &bench.clock;
    model->open(SerialSettings{}, &wire);
  }
  // Sends a request and returns what came back within a second.
  std::string ask(const std::string& request) {
    wire.got.clear();
    model->from_box(request.data(), request.size());
    bench.clock.advance(1000);
    return wire.all();
  }
  std::int64_t count(const char* key) { return bench.ledger.get("modbus1", key); }
};

constexpr const char* METER = R"(
address: 7
holding: {0: 230, 1: 50, 2: 1234, 3: 7}
input: {10: 65535}
coils: {0: 1, 1: 0, 2: true}
discrete: {5: 1}
delay: 20ms
)";

TEST(ModbusSlave, AnswersEveryFunctionFromItsMaps) {
  Slave s(METER);
  struct Case {
    std::vector<std::uint8_t> request, answer;
  };
  // Holding 230, 50, 1234, 7 as big-endian pairs; coils 1, 0, 1 packed lowest bit first into 0x05;
  // `two` writes 1 and 2; `on` turns coils 0 and 1 on.
  const std::uint8_t regs[] = {0x00, 0xE6, 0x00, 0x32, 0x04, 0xD2, 0x00, 0x07};
  const std::uint8_t in10[] = {0xFF, 0xFF};
  const std::uint8_t coils[] = {0x05};
  const std::uint8_t disc[] = {0x01};
  const std::uint8_t two[] = {0x00, 0x01, 0x00, 0x02};
  const std::uint8_t on[] = {0x03};
  // The writes change the maps the read after the loop checks. Single writes are answered by an
  // echo, multiple writes by start and quantity; refusals carry the function plus 0x80, with code
  // 2 for a range reaching unmapped register 4 and code 3 for 126 registers or a coil value other
  // than FF00 and 0000.
  const Case cases[] = {
      {modbus::build_request(7, 3, 0, 4), modbus::build_data(7, 3, regs, 8)},
      {modbus::build_request(7, 4, 10, 1), modbus::build_data(7, 4, in10, 2)},
      {modbus::build_request(7, 1, 0, 3), modbus::build_data(7, 1, coils, 1)},
      {modbus::build_request(7, 2, 5, 1), modbus::build_data(7, 2, disc, 1)},
      {modbus::build_request(7, 6, 1, 99), modbus::build_request(7, 6, 1, 99)},
      {modbus::build_request(7, 5, 1, 0xFF00), modbus::build_request(7, 5, 1, 0xFF00)},
      {modbus::build_write(7, 16, 2, 2, two, 4), modbus::build_request(7, 16, 2, 2)},
      {modbus::build_write(7, 15, 0, 2, on, 1), modbus::build_request(7, 15, 0, 2)},
      // Unknown function, unmapped register, bad quantity, bad coil value.
      {modbus::build_request(7, 8, 0, 0), modbus::build_code(7, 0x88, 1)},
      {modbus::build_request(7, 3, 3, 2), modbus::build_code(7, 0x83, 2)},
      {modbus::build_request(7, 3, 0, 126), modbus::build_code(7, 0x83, 3)},
      {modbus::build_request(7, 5, 0, 0x1234), modbus::build_code(7, 0x85, 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(s.ask(frame(c.request)), frame(c.answer)) << testing::PrintToString(c.request);
  // The writes stuck.
  const std::uint8_t after[] = {0x00, 0x63, 0x00, 0x01, 0x00, 0x02};
  EXPECT_EQ(s.ask(frame(modbus::build_request(7, 3, 1, 3))), frame(modbus::build_data(7, 3, after, 6)));
  // Seven read requests in all, the two refused function-3 requests included.
  EXPECT_EQ(s.count("reads"), 7);
  EXPECT_EQ(s.count("writes"), 6);
  EXPECT_EQ(s.count("exceptions"), 4);
}

TEST(ModbusSlave, AnswersAfterItsDelayAndOnlyItsOwnAddress) {
  Slave s(METER);
  const std::string req = frame(modbus::build_request(7, 3, 0, 1));
  s.model->from_box(req.data(), req.size());
  s.bench.clock.advance(19);
  EXPECT_TRUE(s.wire.got.empty());
  s.bench.clock.advance(1);
  ASSERT_EQ(s.wire.got.size(), 1u);
  EXPECT_EQ(s.wire.got[0].first, 20);
  // Address 8 is ignored; address 0 is broadcast, so register 0 becomes 5 with no reply, as the
  // next read shows.
  EXPECT_EQ(s.ask(frame(modbus::build_request(8, 3, 0, 1))), "");
  // A broadcast write is done but never answered.
  EXPECT_EQ(s.ask(frame(modbus::build_request(0, 6, 0, 5))), "");
  const std::uint8_t five[] = {0x00, 0x05};
  EXPECT_EQ(s.ask(frame(modbus::build_request(7, 3, 0, 1))), frame(modbus::build_data(7, 3, five, 2)));
}

// Jitter: each answer comes between delay and delay + jitter, drawn from
// the run's seed and the slave's name.
TEST(ModbusSlave, JitterSpreadsAnswersByTheSeed) {
  // Each run gets its own bench, so only seed and name vary. A request goes out each second and
  // the clock moves 999 ms, far past the 50 ms an answer can take at most, so each window holds at
  // most one answer.
  auto answer_times = [](std::uint64_t seed, const char* name) {
    Bench bench;
    Wire wire;
    wire.clock = &bench.clock;
    auto slave = ModbusSlave(YAML::Load("{holding: {0: 1}, delay: 20ms, jitter: 30ms}")).copy();
    slave->set_name(name);
    slave->bind(WorldEnv{&bench.clock, &bench.ledger, seed});
    slave->open(SerialSettings{}, &wire);
    const std::string req = frame(modbus::build_request(1, 3, 0, 1));
    std::vector<std::int64_t> after;
    for (std::int64_t start = 0; start < 40000; start += 1000) {
      bench.clock.advance_to(start);
      wire.got.clear();
      slave->from_box(req.data(), req.size());
      bench.clock.advance(999);
      if (wire.got.size() == 1) after.push_back(wire.got[0].first - start);
    }
    return after;
  };
  const auto times = answer_times(7, "meter");
  ASSERT_EQ(times.size(), 40u);
  EXPECT_GE(*std::min_element(times.begin(), times.end()), 20);
  EXPECT_LE(*std::max_element(times.begin(), times.end()), 50);
  EXPECT_GT(std::set<std::int64_t>(times.begin(), times.end()).size(), 10u);
  EXPECT_EQ(answer_times(7, "meter"), times);
  EXPECT_NE(answer_times(8, "meter"), times);
  EXPECT_NE(answer_times(7, "meter2"), times);
}

TEST(ModbusSlave, JoinsPiecesButNotAcrossAPause) {
  Slave s(METER);
  const std::string req = frame(modbus::build_request(7, 3, 0, 1));
  // A 10 ms pause between pieces still joins them; after a 100 ms pause the first piece is dropped
  // and the rest alone gets no answer.
  s.model->from_box(req.data(), 3);
  s.bench.clock.advance(10);
  EXPECT_NE(s.ask(req.substr(3)), "");
  s.model->from_box(req.data(), 3);
  s.bench.clock.advance(100);
  EXPECT_EQ(s.ask(req.substr(3)), "");
  // A garbled request is ignored and counted, the next one answered.
  std::string bad = req;
  bad[7] ^= 1;
  EXPECT_EQ(s.ask(bad), "");
  // The count of 1 also shows the pieces dropped above were not counted as CRC errors.
  EXPECT_EQ(s.count("crc-errors"), 1);
  EXPECT_NE(s.ask(req), "");
}

TEST(ModbusSlave, FaultsEveryNthAndForAWhile) {
  Slave s("{address: 1, holding: {0: 1}, delay: 0ms, faults: {silent-every: 3, bad-crc-every: 2}}");
  const std::string req = frame(modbus::build_request(1, 3, 0, 1));
  std::string seen;
  for (int i = 0; i < 6; ++i) {
    const std::string a = s.ask(req);
    // S for silence, A for a frame whose CRC checks, C otherwise. The spoiling counts answers, not
    // requests: answers 1, 2, 4, 5 go good, bad, good, bad.
    seen += a.empty() ? 'S' : modbus::is_valid(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()) ? 'A' : 'C';
  }
  // Requests 3 and 6 unanswered; of the answers, every second spoiled.
  EXPECT_EQ(seen, "ACSACS");

  Slave t("{address: 1, holding: {0: 1}}");
  std::string error;
  // The change hits the running model: silent for 5 s from now, t = 0, with register 0 set to 42
  // at once.
  auto change = t.model->parse_change(YAML::Load("{silent: 5s, holding: {0: 42}}"), &error);
  ASSERT_TRUE(change) << error;
  change(*t.model);
  EXPECT_EQ(t.ask(req), "");               // t = 0..1s
  t.bench.clock.advance(4000);             // t = 5s: silence over
  const std::uint8_t v42[] = {0x00, 42};
  EXPECT_EQ(t.ask(req), frame(modbus::build_data(1, 3, v42, 2)));
  EXPECT_FALSE(t.model->parse_change(YAML::Load("{holding: {0: big}}"), &error));
  EXPECT_NE(error.find("line 1: holding value wants a whole number"), std::string::npos) << error;
}

}  // namespace
}  // namespace corvane
