// responder: text and byte rules heard across sends, answers at their
// delay, unasked sentences at their period, and a silence a scenario asks for.
#include "world/responder.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "runtime/serial_bridge.h"
#include "tests/world/manual_clock.h"

namespace corvane {
namespace {

using world_test::Bench;
using world_test::Wire;

// Rules the responder is built from: plain text, bytes with escapes, hex byte lists, an answer
// with a delay, and a sentence sent unasked every 10 s.
constexpr const char* MODEM = R"(
- {expect: "AT\r", reply: "OK\r\n"}
- {expect: "AT+CSQ\r", reply: "+CSQ: 23,0\r\n", delay: 100ms}
- {expect: "\x01\x03\x00", reply: "\x06\x00"}
- {expect-hex: "FE 01", reply-hex: "06:00:FF"}
- {every: 10s, send: "RING\r\n"}
)";

// A responder on a manual clock, with its wire sharing that clock so each answer is recorded with
// the time it went out.
struct Device {
  Bench bench;
  Wire wire;
  std::unique_ptr<DeviceModel> model;
  Device() {
    model = Responder(YAML::Load(MODEM)).copy();
    model->set_name("modem");
    model->bind(bench.env());
    wire.clock = &bench.clock;
    model->open(SerialSettings{}, &wire);
  }
  // Feeds bytes to the model as if they came from the box.
  void say(const std::string& bytes) { model->from_box(bytes.data(), bytes.size()); }
  // Reads this model's counter from the bench ledger, kept under the name "modem".
  std::int64_t count(const char* key) { return bench.ledger.get("modem", key); }
};

using Heard = std::vector<std::pair<std::int64_t, std::string>>;

TEST(Responder, AnswersTextAndByteRulesAtTheirDelay) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::vector<std::string> sends;  // 10 ms apart
    Heard answers;                   // by 9 s, before the first RING
  };
  const Case cases[] = {
      {"a line", {"AT\r"}, {{0, "OK\r\n"}}},
      {"a delayed answer", {"AT+CSQ\r"}, {{100, "+CSQ: 23,0\r\n"}}},
      {"split across sends", {"A", "T", "\r"}, {{20, "OK\r\n"}}},
      {"two in one send, in their order", {"AT+CSQ\rAT\r"}, {{0, "OK\r\n"}, {100, "+CSQ: 23,0\r\n"}}},
      {"bytes with NUL", {"\x01\x03\0"s}, {{0, "\x06\0"s}}},
      {"bytes in hex, split, noise around them", {"zz\xFE"s, "\x01zz"s}, {{10, "\x06\0\xFF"s}}},
      {"what matches nothing", {"ATX\r", "at\r"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Device d;
    for (std::size_t i = 0; i < c.sends.size(); ++i) {
      // Sends go out at 0, 10, 20 ms, so the split "A", "T", "\r" completes at 20 ms and its OK is
      // heard then.
      d.bench.clock.advance_to(static_cast<std::int64_t>(i) * 10);
      d.say(c.sends[i]);
    }
    // 9 s stays short of the first RING at 10 s, so only answers to sends are heard.
    d.bench.clock.advance_to(9000);
    EXPECT_EQ(d.wire.got, c.answers);
    // One match per expected answer; input that matches no rule counts nothing.
    EXPECT_EQ(d.count("matched"), static_cast<std::int64_t>(c.answers.size()));
  }
}

TEST(Responder, SpeaksUnaskedAndKeepsSilenceWhenTold) {
  Device d;
  // At 25 s the period has fired twice, at 10 s and 20 s.
  d.bench.clock.advance_to(25000);
  EXPECT_EQ(d.wire.got, (Heard{{10000, "RING\r\n"}, {20000, "RING\r\n"}}));

  std::string error;
  auto silent = d.model->parse_change(YAML::Load("{silent: 10s}"), &error);
  ASSERT_TRUE(silent) << error;
  silent(*d.model);  // t = 25 s: silent until 35 s
  d.wire.got.clear();
  d.say("AT\r");
  d.bench.clock.advance_to(34999);
  d.say("AT\r");
  d.bench.clock.advance_to(35000);
  d.say("AT\r");
  d.bench.clock.advance_to(41000);
  // The AT sent at 25 s and the one at 34.999 s get no answer, and the RING due at 30 s is not
  // heard; the AT at 35 s and the RING at 40 s are.
  EXPECT_EQ(d.wire.got, (Heard{{35000, "OK\r\n"}, {40000, "RING\r\n"}}));
  // All three ATs count as matched, including the two that got no answer.
  EXPECT_EQ(d.count("matched"), 3);
  EXPECT_EQ(d.count("sent"), 3);

  // A value that is not a duration is refused, and the error names the line of the change.
  EXPECT_FALSE(d.model->parse_change(YAML::Load("{silent: soon}"), &error));
  EXPECT_NE(error.find("line 1: silent wants a duration"), std::string::npos) << error;
}

}  // namespace
}  // namespace corvane
