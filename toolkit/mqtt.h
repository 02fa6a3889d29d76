// MQTT 3.1.1 control packets: builders for what a client sends, a validator,
// and a stream parser that yields one item per received packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace corvane::mqtt {

constexpr int DEFAULT_SIZE = 512;
// The variable-length encoding holds at most four groups of seven bits.
constexpr std::size_t MAX_REMAINING = 268435455;
// Strings and packet identifiers are counted in 16 bits.
constexpr std::size_t MAX_STRING = 0xFFFF;

enum Type : int {
  CONNECT = 1, CONNACK, PUBLISH, PUBACK, PUBREC, PUBREL, PUBCOMP,
  SUBSCRIBE, SUBACK, UNSUBSCRIBE, UNSUBACK, PINGREQ, PINGRESP, DISCONNECT,
};

// The first byte of a packet of type `t` other than PUBLISH: the type in the
// high four bits, then the flags the protocol fixes (0b0010 for PUBREL,
// SUBSCRIBE and UNSUBSCRIBE, 0 for the rest).
constexpr std::uint8_t first_byte(Type t) {
  return static_cast<std::uint8_t>(t << 4 | (t == PUBREL || t == SUBSCRIBE || t == UNSUBSCRIBE ? 0x02 : 0));
}
// PUBLISH's first byte, whose flags are the message's own.
constexpr std::uint8_t publish_first_byte(bool dup, int qos, bool retain) {
  return static_cast<std::uint8_t>(PUBLISH << 4 | (dup ? 0x08 : 0) | (qos & 3) << 1 | (retain ? 0x01 : 0));
}

// A byte that can begin a packet.
bool is_first_byte(std::uint8_t b);

// Appends the remaining length; false when it exceeds MAX_REMAINING.
bool append_remaining(std::vector<std::uint8_t>* out, std::size_t length);

// Every builder returns false (out untouched) when a length does not fit its field.
bool build_packet(std::uint8_t first, const std::uint8_t* payload, std::size_t n, std::vector<std::uint8_t>* out);
bool build_connect(std::string_view client_id, std::uint16_t keep_alive, bool clean_session,
                   std::string_view username, std::string_view password, std::vector<std::uint8_t>* out);
struct Subscription {
  std::string_view topic;
  std::uint8_t qos;
};
bool build_subscribe(std::uint16_t packet_id, const std::vector<Subscription>& topics, std::vector<std::uint8_t>* out);
bool build_unsubscribe(std::uint16_t packet_id, const std::vector<std::string_view>& topics,
                       std::vector<std::uint8_t>* out);
// qos > 0 writes the packet identifier.
bool build_publish(std::string_view topic, const std::uint8_t* payload, std::size_t n, int qos, std::uint16_t packet_id,
                   bool dup, bool retain, std::vector<std::uint8_t>* out);
// PUBACK, PUBREC, PUBREL, PUBCOMP: the type and the identifier.
std::vector<std::uint8_t> build_ack(Type type, std::uint16_t packet_id);

bool is_valid(const std::uint8_t* frame, std::size_t n);

// A received packet as the callback sees it. Offsets point into the body.
struct Item {
  enum Shape { DATA, CONNACK, PUBLISH, ID, SUBACK, PINGRESP };
  int type = 0;
  Shape shape = DATA;
  int present = 0, code = 0;          // CONNACK
  int qos = 0, dup = 0, retain = 0;   // PUBLISH
  std::size_t topic_at = 0, topic_n = 0;
  bool has_id = false;
  int id = 0;                         // PUBLISH with QoS, acks, SUBACK
  std::size_t rest_at = 0, rest_n = 0;  // PUBLISH body, SUBACK codes, DATA body
};
// Sorts a packet into its item shape.
Item decode(std::uint8_t first, const std::uint8_t* body, std::size_t n);

// One packet: its first byte and body. False stops the rest of the chunk.
using Deliver = std::function<bool(std::uint8_t first, const std::uint8_t* body, std::size_t n)>;
// A packet longer than the buffer: told once, when its length is known.
using Dropped = std::function<void(std::uint8_t first, std::uint32_t remaining)>;

class Parser {
 public:
  explicit Parser(std::uint16_t capacity);
  // A packet that does not fit is skipped by its remaining length, across
  // chunks, so its body is never mistaken for packets of its own.
  void feed(const std::uint8_t* data, std::size_t n, const Deliver& deliver, const Dropped& dropped = {});
  std::uint16_t capacity() const { return static_cast<std::uint16_t>(buffer_.size()); }

 private:
  std::uint8_t first_ = 0;
  // Where the next byte goes: the first byte, one of up to four length
  // bytes, the
  // body, or skipping the body of a packet that does not fit.
  enum class State : std::uint8_t { FIRST, LENGTH1, LENGTH2, LENGTH3, LENGTH4, BODY, SKIP };
  State state_ = State::FIRST;
  // Held whole so a length beyond the buffer is never cut to a smaller one.
  std::uint32_t remaining_ = 0;
  // Body bytes stored so far, or still to skip.
  std::uint32_t count_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace corvane::mqtt
