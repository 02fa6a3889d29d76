/*
 * Plays an MQTT broker for TCP peers. Each connection gets an MqttSession that parses packets and
 * keeps the client's subscriptions, QoS 2 receipts, will and keep-alive timer. Every accepted
 * PUBLISH goes to the broker, which keeps the retained messages and the list of live sessions.
 * route() offers each message to every session, which delivers it at the lower of the message's
 * QoS and its best matching subscription's QoS. Sessions add themselves on construction and remove
 * themselves in gone(), which publishes the will unless the end was a DISCONNECT. Changes from the
 * script publish through the same route().
 */
#include "world/mqtt_broker.h"

#include <algorithm>

#include "toolkit/mqtt.h"
#include "world/peer_link.h"
#include "world/world_yaml.h"

namespace corvane {

using namespace world_yaml;

// One client's connection and session. A client that closes its socket, or
// whose keep-alive runs out, loses its session; its will is published then.
class MqttSession : public PeerConnection {
 public:
  MqttSession(MqttBroker& broker, PeerEnd* end)
      : PeerConnection(broker.clock(), end), broker_(broker), parser_(65535) {
    // The session is listed in the broker before any packet can arrive.
    broker_.sessions_.push_back(this);
    broker_.count("connections");
    accept();
  }
  // Destroying a session that has not ended, such as when its link is reset, counts as an
  // unexpected end and publishes the will.
  ~MqttSession() override { gone(true); }

  void from_box(const char* data, std::size_t n) override {
    // Bytes are ignored once the session has ended. The callback returns false once a packet has
    // ended it.
    if (ended_) return;
    parser_.feed(reinterpret_cast<const std::uint8_t*>(data), n, [this](std::uint8_t first, const std::uint8_t* body, std::size_t len) {
      handle(first, std::string(reinterpret_cast<const char*>(body), len));
      return !ended_;
    });
  }

  // A message for this client when one of its filters matches.
  void offer(const MqttBroker::Message& m, bool retained_copy) {
    // Nothing is delivered before CONNECT.
    if (!connected_) return;
    // Overlapping filters give one copy at the highest granted QoS: with a/# at 1 and a/b at 2, a
    // QoS 1 message on a/b goes out at min(2, 1) = 1.
    int granted = -1;
    for (const auto& [filter, qos] : subs_)
      if (MqttBroker::matches(filter, m.topic)) granted = std::max(granted, qos);
    if (granted < 0) return;
    const int qos = std::min(granted, m.qos);
    std::vector<std::uint8_t> out;
    // Packet IDs are used only for QoS 1 and 2. The client's PUBACK and PUBCOMP for them are
    // ignored in handle.
    const std::uint16_t id = qos > 0 ? next_id() : 0;
    mqtt::build_publish(m.topic, reinterpret_cast<const std::uint8_t*>(m.payload.data()), m.payload.size(), qos, id,
                        false, retained_copy, &out);
    send(out);
    broker_.count("delivered");
    broker_.tell("to " + client_ + ": " + m.topic + " (qos " + std::to_string(qos) + ")");
  }

 private:
  static std::uint16_t be16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) << 8 | static_cast<std::uint8_t>(s[at + 1]));
  }
  // A length-prefixed string at *at; false when it runs past the end.
  static bool field(const std::string& s, std::size_t* at, std::string* out) {
    if (*at + 2 > s.size()) return false;
    const std::size_t n = be16(s, *at);
    if (*at + 2 + n > s.size()) return false;
    *out = s.substr(*at + 2, n);
    *at += 2 + n;
    return true;
  }
  std::uint16_t next_id() {
    // Wraps from 65535 to 1, skipping 0.
    if (++id_ == 0) id_ = 1;
    return id_;
  }
  void send(const std::vector<std::uint8_t>& bytes) { say(std::string(bytes.begin(), bytes.end())); }
  void ack(mqtt::Type t, std::uint16_t id) { send(mqtt::build_ack(t, id)); }

  // A protocol error or a missed keep-alive: the broker closes the connection.
  void drop(const std::string& why) {
    broker_.tell((client_.empty() ? std::string("a client") : client_) + " dropped: " + why);
    hang_up();
    // Counted as an unexpected end, so the will is published.
    gone(true);
  }

  void handle(std::uint8_t first, const std::string& b) {
    const int type = first >> 4;
    // Every packet, including one before CONNECT, resets the keep-alive clock.
    heard_ = clock().now_ms();
    if (!connected_ && type != mqtt::CONNECT) return drop("first packet is not CONNECT");
    switch (type) {
      case mqtt::CONNECT: return on_connect(b);
      case mqtt::PUBLISH: return on_publish(first, b);
      // Releasing the ID lets a later QoS 2 message with the same ID be delivered again.
      case mqtt::PUBREL:
        if (b.size() < 2) return drop("short PUBREL");
        inbound_qos2_.erase(be16(b, 0));
        return ack(mqtt::PUBCOMP, be16(b, 0));
      // The client's receipt for a QoS 2 delivery is answered with PUBREL.
      case mqtt::PUBREC:
        if (b.size() < 2) return drop("short PUBREC");
        return ack(mqtt::PUBREL, be16(b, 0));
      case mqtt::PUBACK:
      case mqtt::PUBCOMP: return;
      case mqtt::SUBSCRIBE: return on_subscribe(b);
      // The packet ID takes the first two bytes, then the filters follow. Each filter removes only
      // the subscription with exactly that string, and a filter not held is passed over.
      case mqtt::UNSUBSCRIBE: {
        if (b.size() < 2) return drop("short UNSUBSCRIBE");
        std::string filter;
        for (std::size_t at = 2; at < b.size();) {
          if (!field(b, &at, &filter)) return drop("bad UNSUBSCRIBE");
          std::erase_if(subs_, [&](const auto& s) { return s.first == filter; });
        }
        std::vector<std::uint8_t> out;
        const std::uint8_t id[] = {static_cast<std::uint8_t>(b[0]), static_cast<std::uint8_t>(b[1])};
        mqtt::build_packet(mqtt::first_byte(mqtt::UNSUBACK), id, 2, &out);
        return send(out);
      }
      case mqtt::PINGREQ: {
        std::vector<std::uint8_t> out;
        mqtt::build_packet(mqtt::first_byte(mqtt::PINGRESP), nullptr, 0, &out);
        broker_.count("pings");
        return send(out);
      }
      case mqtt::DISCONNECT:
        broker_.tell(client_ + " disconnected");
        // The will is dropped first, so a clean disconnect never publishes it.
        will_.reset();
        hang_up();
        return gone(false);
      default: return drop("unexpected packet type " + std::to_string(type));
    }
  }

  void on_connect(const std::string& b) {
    if (connected_) return drop("second CONNECT");
    std::size_t at = 0;
    std::string proto;
    // Accepts the protocol names of MQTT 3.1.1 and 3.1. The level byte at `at` is not checked; the
    // flags follow it, then the keep-alive in seconds.
    if (!field(b, &at, &proto) || at + 4 > b.size() || (proto != "MQTT" && proto != "MQIsdp")) return drop("bad CONNECT");
    const auto flags = static_cast<std::uint8_t>(b[at + 1]);
    keep_alive_ms_ = std::int64_t{be16(b, at + 2)} * 1000;
    at += 4;
    std::string user, pass;
    if (!field(b, &at, &client_)) return drop("bad CONNECT");
    // The will flag means a will topic and payload follow the client ID; the will's QoS is in bits
    // 3–4 and its retain flag is 0x20.
    if (flags & 0x04) {
      MqttBroker::Message w;
      if (!field(b, &at, &w.topic) || !field(b, &at, &w.payload)) return drop("bad will in CONNECT");
      w.qos = (flags >> 3) & 3;
      w.retain = flags & 0x20;
      will_ = std::make_unique<MqttBroker::Message>(w);
    }
    // User name and password are read only to keep the position, and are never checked; every
    // well-formed CONNECT is accepted.
    if (((flags & 0x80) && !field(b, &at, &user)) || ((flags & 0x40) && !field(b, &at, &pass))) return drop("bad CONNECT");
    connected_ = true;
    // An empty client ID gets a name from the session count, which includes this session: the
    // third live session becomes client3.
    if (client_.empty()) client_ = "client" + std::to_string(broker_.sessions_.size());
    broker_.tell(client_ + " connected (keep-alive " + std::to_string(keep_alive_ms_ / 1000) + "s" + (will_ ? ", with a will" : "") + ")");
    // CONNACK with no session present and return code 0.
    const std::uint8_t accepted[] = {0, 0};
    std::vector<std::uint8_t> out;
    mqtt::build_packet(mqtt::first_byte(mqtt::CONNACK), accepted, 2, &out);
    send(out);
    watch_keep_alive();
  }

  // Half as long again as the keep-alive without a packet ends the connection.
  void watch_keep_alive() {
    // A keep-alive of 0 turns the watch off.
    if (keep_alive_ms_ == 0) return;
    // With a 10 s keep-alive and the last packet at 4000 ms, the check runs at 19000 ms. If a
    // packet came at 12000 ms meanwhile, the check rearms for 27000 ms.
    at(heard_ + keep_alive_ms_ * 3 / 2, [this] {
      if (ended_) return;
      if (clock().now_ms() - heard_ >= keep_alive_ms_ * 3 / 2) drop("keep-alive ran out");
      else watch_keep_alive();
    });
  }

  void on_publish(std::uint8_t first, const std::string& b) {
    MqttBroker::Message m;
    // QoS is in bits 1–2 of the first byte and retain in bit 0.
    m.qos = (first >> 1) & 3;
    m.retain = first & 1;
    std::size_t at = 0;
    // QoS 3 is invalid, and QoS 1 and 2 need a 2-byte packet ID after the topic.
    if (m.qos == 3 || !field(b, &at, &m.topic) || (m.qos > 0 && at + 2 > b.size())) return drop("bad PUBLISH");
    std::uint16_t id = 0;
    if (m.qos > 0) {
      id = be16(b, at);
      at += 2;
    }
    m.payload = b.substr(at);
    // The acknowledgment goes out before routing.
    if (m.qos == 1) ack(mqtt::PUBACK, id);
    if (m.qos == 2) {
      ack(mqtt::PUBREC, id);
      // A repeat before PUBREL is the same message: delivered once.
      if (!inbound_qos2_.insert(id).second) return;
    }
    broker_.count("received");
    // A counter per topic, next to the total.
    broker_.count("received-on:" + m.topic);
    broker_.tell("from " + client_ + ": " + m.topic + " (qos " + std::to_string(m.qos) + ", " + std::to_string(m.payload.size()) + " bytes" + (m.retain ? ", retained" : "") + ")");
    broker_.route(m);
  }

  void on_subscribe(const std::string& b) {
    // Five bytes is the least a SUBSCRIBE can hold: a packet ID, one empty filter and its QoS
    // byte.
    if (b.size() < 5) return drop("short SUBSCRIBE");
    std::vector<std::uint8_t> payload = {static_cast<std::uint8_t>(b[0]), static_cast<std::uint8_t>(b[1])};
    std::vector<std::string> added;
    for (std::size_t at = 2; at < b.size();) {
      std::string filter;
      if (!field(b, &at, &filter) || at >= b.size()) return drop("bad SUBSCRIBE");
      // The requested QoS is granted as asked, capped at 2.
      const int qos = std::min(2, static_cast<std::uint8_t>(b[at++]) & 3);
      // Subscribing again to the same filter replaces its QoS rather than adding a second entry.
      std::erase_if(subs_, [&](const auto& s) { return s.first == filter; });
      subs_.emplace_back(filter, qos);
      added.push_back(filter);
      payload.push_back(static_cast<std::uint8_t>(qos));
      broker_.count("subscriptions");
      broker_.tell(client_ + " subscribed to " + filter + " (qos " + std::to_string(qos) + ")");
    }
    std::vector<std::uint8_t> out;
    mqtt::build_packet(mqtt::first_byte(mqtt::SUBACK), payload.data(), payload.size(), &out);
    send(out);
    // After SUBACK, each retained topic matched by a newly added filter is offered once, at QoS 2.
    // The QoS actually used then comes from the client's subscriptions. Topics matched only by
    // older filters are not resent.
    for (const auto& [topic, body] : broker_.retained_)
      for (const std::string& f : added)
        if (MqttBroker::matches(f, topic)) {
          offer({topic, body, 2, true}, true);
          break;
        }
  }

  // Leaves the broker; an unexpected end publishes the will.
  void gone(bool unexpected) {
    // Runs once, though drop, DISCONNECT and the destructor may all reach it.
    if (ended_) return;
    ended_ = true;
    // Removed before the will is routed, so the will never goes back to its own session.
    std::erase(broker_.sessions_, this);
    if (unexpected && will_) {
      broker_.tell("will of " + client_ + " published on " + will_->topic);
      broker_.count("wills");
      // Moved out so the will is published at most once.
      const auto w = std::move(will_);
      broker_.route(*w);
    }
  }

  MqttBroker& broker_;
  mqtt::Parser parser_;
  bool connected_ = false, ended_ = false;
  std::string client_;
  std::int64_t keep_alive_ms_ = 0, heard_ = 0;
  std::uint16_t id_ = 0;
  std::unique_ptr<MqttBroker::Message> will_;
  std::vector<std::pair<std::string, int>> subs_;
  std::set<std::uint16_t> inbound_qos2_;
};

// Retained messages from the file map topic to payload and are offered to later subscribers like
// published ones.
MqttBroker::MqttBroker(const YAML::Node& config) {
  for_each_key(config, "mqtt-broker", {"host", "port", "retained"}, [&](const std::string& key, const YAML::Node& v) {
    if (key == "host") host = text(v, key);
    else if (key == "port") port = static_cast<std::uint16_t>(integer(v, key, 1, 65535));
    else for_each_key(v, "retained", {}, [&](const std::string& topic, const YAML::Node& body) { retained_[topic] = text(body, topic); });
  });
}

// Each connection gets its own session, owned by the returned link.
std::unique_ptr<PeerLink> MqttBroker::accept(PeerEnd* end) { return std::make_unique<MqttSession>(*this, end); }

// A change publishes a message as if a client had: {publish: {topic, payload, qos, retain}}.
WorldModel::Change MqttBroker::parse_change(const YAML::Node& change, std::string* error) const {
  try {
    Message m;
    // "peer" is accepted and skipped. qos and retain keep Message's defaults when omitted.
    for_each_key(change, "mqtt-broker change", {"peer", "publish"}, [&](const std::string& key, const YAML::Node& v) {
      if (key == "publish")
        for_each_key(v, "publish", {"topic", "payload", "qos", "retain"}, [&](const std::string& k, const YAML::Node& x) {
          if (k == "topic") m.topic = text(x, k);
          else if (k == "payload") m.payload = text(x, k);
          else if (k == "qos") m.qos = static_cast<int>(integer(x, k, 0, 2));
          else m.retain = flag(x, k);
        });
    });
    if (m.topic.empty()) fail(change, "mqtt-broker change wants publish: {topic: ..., payload: ...}");
    // When applied, the message is routed with no session as sender; a retain flag updates the
    // store as a client's publish would.
    return [m](WorldModel& w) {
      auto& b = static_cast<MqttBroker&>(w);
      b.tell("publishes " + m.topic);
      b.route(m);
    };
  } catch (const Fault& f) {
    *error = "line " + std::to_string(f.line) + ": " + f.what;
    return {};
  }
}

void MqttBroker::route(const Message& m) {
  if (m.retain) {
    // A retained message with an empty payload clears that topic.
    if (m.payload.empty()) retained_.erase(m.topic);
    else retained_[m.topic] = m.payload;
  }
  // Walks a copy of the list, so sessions that join or leave during delivery do not alter the
  // loop.
  for (MqttSession* s : std::vector<MqttSession*>(sessions_)) s->offer(m, false);
}

bool MqttBroker::matches(const std::string& filter, const std::string& topic) {
  // Walks filter and topic one level at a time. "a/+/c" matches "a/b/c", since "+" takes any one
  // level, and a "#" level matches the rest.
  std::size_t f = 0, t = 0;
  // System topics are not matched by a leading wildcard.
  if (!topic.empty() && topic[0] == '$' && (filter.empty() || filter[0] == '+' || filter[0] == '#')) return false;
  while (f < filter.size()) {
    const std::size_t fe = std::min(filter.find('/', f), filter.size());
    const std::string level = filter.substr(f, fe - f);
    if (level == "#") return true;
    if (t > topic.size()) return false;
    const std::size_t te = std::min(topic.find('/', t), topic.size());
    if (level != "+" && level != topic.substr(t, te - t)) return false;
    f = fe + 1;
    t = te + 1;
    // On the filter's last level the topic must end too, so "a/b" does not match "a/b/c".
    if (fe == filter.size()) return te == topic.size();
    // "a/#" also matches "a".
    if (te == topic.size() && filter.substr(f) == "#") return true;
    // When the topic has ended but the filter has more levels, it fails: "a/b" does not match "a".
    if (te == topic.size()) return false;
  }
  // An empty filter never enters the loop and matches nothing.
  return false;
}

}  // namespace corvane
