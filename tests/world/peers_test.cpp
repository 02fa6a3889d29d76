// The peer kinds against scripted clients: what each answers, when, and
// what it counts.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "tests/world/manual_clock.h"
#include "toolkit/hj212.h"
#include "toolkit/mqtt.h"
#include "world/mqtt_broker.h"
#include "world/world_kinds.h"

namespace corvane {
namespace {

using world_test::Bench;

// The box's socket as a peer sees it: everything said, and the close.
struct Socket : PeerEnd {
  bool connected = false, refused = false, closed = false;
  std::string got;
  void peer_connected() override { connected = true; }
  void peer_refused() override { refused = true; }
  void peer_data(const char* d, std::size_t n) override { got.append(d, n); }
  void peer_closed() override { closed = true; }
  // Returns everything said so far and empties it, so each check sees only the new bytes.
  std::string take() { return std::exchange(got, {}); }
};

struct Peer {
  Bench bench;
  std::unique_ptr<PeerModel> model;
  // Picks the kind whose key matches, reads the YAML through it and keeps the model copy()
  // returns; counters are then filed under the name p.
  Peer(const char* kind, const char* yaml) {
    for (const PeerKind& k : peer_kinds())
      if (std::string(k.key) == kind) model = k.read(YAML::Load(yaml))->copy();
    model->set_name("p");
    model->bind(bench.env());
  }
  std::int64_t count(const std::string& key) { return bench.ledger.get("p", key); }
};

std::string str(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }
void send(PeerLink& link, const std::string& s) { link.from_box(s.data(), s.size()); }
void send(PeerLink& link, const std::vector<std::uint8_t>& v) { send(link, str(v)); }

// Without a will the toolkit builds CONNECT. With one, the body is built here: protocol name MQTT,
// level 4, flags 0x06 (clean session plus will, will QoS 0, not retained), big-endian keep-alive,
// then client id, will topic and will message "gone".
std::string connect_packet(const std::string& id, std::uint16_t keep_alive, const std::string& will_topic = {}) {
  std::vector<std::uint8_t> out;
  if (will_topic.empty()) {
    mqtt::build_connect(id, keep_alive, true, "", "", &out);
    return str(out);
  }
  // With a will (QoS 0, not retained): written by hand.
  auto s16 = [](const std::string& s) { return std::string{char(s.size() >> 8), char(s.size())} + s; };
  const std::string body = s16("MQTT") + "\x04" + "\x06" + std::string{char(keep_alive >> 8), char(keep_alive)} + s16(id) +
                           s16(will_topic) + s16("gone");
  mqtt::build_packet(0x10, reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), &out);
  return str(out);
}

std::string publish(const std::string& topic, const std::string& body, int qos, std::uint16_t id, bool retain = false) {
  std::vector<std::uint8_t> out;
  mqtt::build_publish(topic, reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), qos, id, false, retain, &out);
  return str(out);
}

TEST(MqttBroker, RoutesByFilterWithEveryQosRetainedAndWill) {
  Peer b("mqtt-broker", "{host: localhost, port: 1883, retained: {cfg/rate: '10'}}");
  Socket s1, s2;
  auto c1 = b.model->accept(&s1);
  auto c2 = b.model->accept(&s2);
  EXPECT_FALSE(s1.connected);  // never inside accept
  // advance(0) runs the calls already due, which is where the connections are announced.
  b.bench.clock.advance(0);
  ASSERT_TRUE(s1.connected && s2.connected);

  send(*c1, connect_packet("sub", 0));
  send(*c2, connect_packet("pub", 10, "dev/state"));
  b.bench.clock.advance(0);
  // CONNACK: type 0x20, length 2, no session present, code 0, accepted.
  EXPECT_EQ(s1.take(), std::string("\x20\x02\x00\x00", 4));
  EXPECT_EQ(s2.take(), std::string("\x20\x02\x00\x00", 4));

  std::vector<std::uint8_t> sub;
  // Packet id 7 with three filters; the SUBACK grants 1, 0, 0 as asked, and retained cfg/rate
  // matches cfg/# so it follows with its retain flag set.
  mqtt::build_subscribe(7, {{"tele/+/temp", 1}, {"cfg/#", 0}, {"dev/state", 0}}, &sub);
  send(*c1, sub);
  b.bench.clock.advance(0);
  // SUBACK with the granted levels, then the retained message.
  EXPECT_EQ(s1.take(), std::string("\x90\x05\x00\x07\x01\x00\x00", 7) + publish("cfg/rate", "10", 0, 0, true));

  send(*c2, publish("tele/a/temp", "21.5", 1, 3));   // QoS 1: PUBACK, delivered at QoS 1
  send(*c2, publish("tele/a/hum", "40", 0, 0));      // no subscriber
  send(*c2, publish("tele/b/temp", "22", 2, 4));     // QoS 2: PUBREC; granted 1
  send(*c2, publish("tele/b/temp", "22", 2, 4));     // repeated before PUBREL: once
  send(*c2, str(mqtt::build_ack(mqtt::PUBREL, 4)));  // PUBCOMP
  b.bench.clock.advance(0);
  EXPECT_EQ(s2.take(), str(mqtt::build_ack(mqtt::PUBACK, 3)) + str(mqtt::build_ack(mqtt::PUBREC, 4)) +
                           str(mqtt::build_ack(mqtt::PUBREC, 4)) + str(mqtt::build_ack(mqtt::PUBCOMP, 4)));
  // The broker numbers its own deliveries 1 and 2, and the QoS 2 message goes out at the granted
  // 1. received is 3 because the repeated QoS 2 publish counts once.
  EXPECT_EQ(s1.take(), publish("tele/a/temp", "21.5", 1, 1) + publish("tele/b/temp", "22", 1, 2));
  EXPECT_EQ(b.count("received-on:tele/b/temp"), 1);
  EXPECT_EQ(b.count("received"), 3);

  // The publisher goes without DISCONNECT: its will reaches the subscriber.
  c2.reset();
  b.bench.clock.advance(0);
  EXPECT_EQ(s1.take(), publish("dev/state", "gone", 0, 0));
  EXPECT_EQ(b.count("wills"), 1);
}

TEST(MqttBroker, KeepAliveAndProtocolErrorsCloseTheConnection) {
  Peer b("mqtt-broker", "{host: h, port: 1}");
  Socket s;
  auto c = b.model->accept(&s);
  send(*c, connect_packet("x", 10));
  // With keep-alive 10 the connection closes 15 s after the last packet; the ping at 14 s restarts
  // that wait.
  b.bench.clock.advance(14000);
  send(*c, std::string("\xC0\x00", 2));  // PINGREQ at 14 s
  b.bench.clock.advance(0);
  // substr(4) drops the 4-byte CONNACK, leaving PINGRESP D0 00.
  EXPECT_EQ(s.take().substr(4), std::string("\xD0\x00", 2));
  // Now is 14000, so this moves to 28999, 1 ms short of 15 s after the ping.
  b.bench.clock.advance(14999 + 14000 - b.bench.clock.now_ms());
  EXPECT_FALSE(s.closed);
  b.bench.clock.advance(1);  // 15 s after the last packet
  EXPECT_TRUE(s.closed);

  Socket t;
  auto d = b.model->accept(&t);
  send(*d, publish("a", "b", 0, 0));  // before CONNECT
  b.bench.clock.advance(0);
  EXPECT_TRUE(t.closed);
}

TEST(MqttBroker, TopicFilters) {
  // '+' takes exactly one level, an empty one too; '#' also matches its parent, so a/# takes a; a
  // filter starting with a wildcard skips topics starting with $; levels compare whole, so a/b
  // does not take a/bc.
  const struct {
    const char* filter;
    const char* topic;
    bool match;
  } cases[] = {
      {"a/b", "a/b", true},   {"a/+", "a/b", true},     {"a/+", "a/b/c", false}, {"a/#", "a", true},
      {"a/#", "a/b/c", true}, {"+/+", "a/b", true},     {"+", "a/b", false},     {"#", "$SYS/x", false},
      {"a/b", "a/bc", false}, {"a/+/c", "a//c", true},  {"a", "a/b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MqttBroker::matches(c.filter, c.topic), c.match) << c.filter << " ~ " << c.topic;
}

TEST(RuleServers, TcpRulesGreetingAndUdpEcho) {
  Peer tcp("tcp-server", "{host: 10.1.2.3, port: 9000, greeting: \"hi\\n\", rules: [{expect: ping, reply: pong, delay: 50ms}]}");
  Socket s;
  auto c = tcp.model->accept(&s);
  tcp.bench.clock.advance(0);
  EXPECT_EQ(s.take(), "hi\n");
  send(*c, "pi");
  send(*c, "ngping");  // a rule may span sends; two matches
  // Both replies wait their 50 ms and arrive together.
  tcp.bench.clock.advance(49);
  EXPECT_EQ(s.take(), "");
  tcp.bench.clock.advance(1);
  EXPECT_EQ(s.take(), "pongpong");
  EXPECT_EQ(tcp.count("matched"), 2);

  Peer udp("udp-server", "{host: 10.1.2.3, port: 9001, echo: true}");
  // udp() marks the kind as datagram-based; echo sends each datagram back as it came.
  EXPECT_TRUE(udp.model->udp());
  auto u = udp.model->accept(&s);
  send(*u, "datagram");
  udp.bench.clock.advance(0);
  EXPECT_EQ(s.take(), "datagram");
}

TEST(HttpServer, RoutesDefaultsAndClose) {
  Peer h("http-server", "{host: api, port: 80, routes: {\"GET /v1/cfg\": {code: 200, body: \"{}\"}, \"POST /v1/data\": {code: 201}}}");
  Socket s;
  auto c = h.model->accept(&s);
  // Two pipelined requests in one send. The query string is left out when matching the route and
  // when counting, and the POST has 2 of its 4 body bytes, so only the GET is answered until the
  // rest comes.
  send(*c, "GET /v1/cfg?x=1 HTTP/1.1\r\nHost: api\r\n\r\nPOST /v1/data HTTP/1.1\r\nContent-Length: 4\r\n\r\nab");
  h.bench.clock.advance(0);
  EXPECT_EQ(s.take(), "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
  send(*c, "cd");  // the rest of the POST body
  send(*c, "GET /none HTTP/1.1\r\nConnection: close\r\n\r\n");
  h.bench.clock.advance(0);
  const std::string rest = s.take();
  EXPECT_EQ(rest.find("HTTP/1.1 201 Created\r\n"), 0u) << rest;
  EXPECT_NE(rest.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos) << rest;
  // Connection: close ends the connection after the 404 for the unrouted path.
  EXPECT_TRUE(s.closed);
  EXPECT_EQ(h.count("requests:GET /v1/cfg"), 1);
}

TEST(Hj212Platform, AcknowledgesWhatAsksForIt) {
  Peer p("hj212-platform", "{host: 10.1.2.4, port: 5000}");
  Socket s;
  auto c = p.model->accept(&s);
  auto env = [](const std::string& d) { return hj212::build(reinterpret_cast<const std::uint8_t*>(d.data()), d.size()); };
  // Flag 5 and Flag 4 differ only in the lowest bit: only the first packet, with it set, is
  // acknowledged, by ST=91 CN=9014 carrying its QN; both count as received.
  send(*c, env("QN=20240101000000001;ST=22;CN=2011;PW=123456;MN=M1;Flag=5;CP=&&a01-Rtd=1.0&&") +
               env("QN=20240101000000002;ST=22;CN=2051;PW=123456;MN=M1;Flag=4;CP=&&&&"));
  p.bench.clock.advance(0);
  EXPECT_EQ(s.take(), env("ST=91;CN=9014;PW=123456;MN=M1;Flag=4;CP=&&QN=20240101000000001&&"));
  EXPECT_EQ(p.count("received"), 2);
  EXPECT_EQ(p.count("received-cn:2051"), 1);
}

}  // namespace
}  // namespace corvane
