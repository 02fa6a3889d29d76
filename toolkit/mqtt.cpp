/*
 * Encodes and decodes MQTT 3.1.1 control packets. Each builder computes the remaining length
 * first; start then clears out and writes the first byte and the length field before the body is
 * appended, so out holds just the new packet. is_valid checks one whole packet by its first byte
 * and length field. decode splits a body into an Item by type, falling back to raw DATA when the
 * size does not fit that type. Parser runs byte by byte over a stream: first byte, up to four
 * length bytes, then a body kept in buffer_ or skipped when larger.
 */
#include "toolkit/mqtt.h"

#include <algorithm>

namespace corvane::mqtt {

namespace {

// CONNECT's variable header: protocol level 4 (3.1.1) and its flag bits.
constexpr std::uint8_t PROTOCOL_LEVEL = 4;
constexpr std::uint8_t CONNECT_USERNAME = 0x80;
constexpr std::uint8_t CONNECT_PASSWORD = 0x40;
constexpr std::uint8_t CONNECT_CLEAN_SESSION = 0x02;

// Writes the high byte first; callers keep string lengths within MAX_STRING before calling.
void append16(std::vector<std::uint8_t>* out, std::size_t v) {
  out->push_back(static_cast<std::uint8_t>(v >> 8));
  out->push_back(static_cast<std::uint8_t>(v));
}

void append_string(std::vector<std::uint8_t>* out, std::string_view s) {
  append16(out, s.size());
  out->insert(out->end(), s.begin(), s.end());
}

// Fixed header; false when the remaining length cannot be encoded.
bool start(std::vector<std::uint8_t>* out, std::uint8_t first, std::size_t remaining) {
  // The check runs before clear, so a failed start leaves out untouched.
  if (remaining > MAX_REMAINING) return false;
  out->clear();
  // The extra five bytes are the first byte plus at most four length bytes.
  out->reserve(remaining + 5);
  out->push_back(first);
  return append_remaining(out, remaining);
}

}  // namespace

bool is_first_byte(std::uint8_t b) {
  const int type = b >> 4;
  // PUBLISH takes any low nibble, since it carries dup, QoS and retain; every other type must
  // carry exactly its fixed flags, and type 0 is refused.
  if (type == PUBLISH) return true;
  // Type 15, reserved in this protocol version, is let through with no flags.
  return type >= CONNECT && b == first_byte(static_cast<Type>(type));
}

// Seven bits per byte, low group first, with bit 7 marking another byte. 321 gives C1 02 (65 with
// the flag, then 2). Zero still writes one 0x00 byte, because of do-while.
bool append_remaining(std::vector<std::uint8_t>* out, std::size_t length) {
  if (length > MAX_REMAINING) return false;
  do {
    std::uint8_t b = length & 0x7F;
    length >>= 7;
    if (length) b |= 0x80;
    out->push_back(b);
  } while (length);
  return true;
}

bool build_packet(std::uint8_t first, const std::uint8_t* payload, std::size_t n, std::vector<std::uint8_t>* out) {
  if (!start(out, first, n)) return false;
  if (n) out->insert(out->end(), payload, payload + n);
  return true;
}

bool build_connect(std::string_view client_id, std::uint16_t keep_alive, bool clean_session,
                   std::string_view username, std::string_view password, std::vector<std::uint8_t>* out) {
  if (client_id.size() > MAX_STRING || username.size() > MAX_STRING || password.size() > MAX_STRING) return false;
  // A password never goes without a user name (brokers close such a
  // connection): an empty user name is sent with it.
  const bool with_user = !username.empty() || !password.empty();
  // 12 is the 2-byte-prefixed "MQTT" (6), level (1), flags (1), keep-alive (2) and the client id's
  // own prefix (2).
  std::size_t remaining = 12 + client_id.size();
  if (with_user) remaining += 2 + username.size();
  if (!password.empty()) remaining += 2 + password.size();
  std::uint8_t flags = 0;
  if (with_user) flags |= CONNECT_USERNAME;
  if (!password.empty()) flags |= CONNECT_PASSWORD;
  if (clean_session) flags |= CONNECT_CLEAN_SESSION;
  if (!start(out, first_byte(CONNECT), remaining)) return false;
  append_string(out, "MQTT");
  out->push_back(PROTOCOL_LEVEL);
  out->push_back(flags);
  append16(out, keep_alive);
  append_string(out, client_id);
  if (with_user) append_string(out, username);
  if (!password.empty()) append_string(out, password);
  return true;
}

bool build_subscribe(std::uint16_t packet_id, const std::vector<Subscription>& topics, std::vector<std::uint8_t>* out) {
  std::size_t remaining = 2;
  for (const Subscription& s : topics) {
    if (s.topic.size() > MAX_STRING) return false;
    // Two prefix bytes plus one QoS byte per topic; the initial 2 is the packet id.
    remaining += s.topic.size() + 3;
  }
  if (!start(out, first_byte(SUBSCRIBE), remaining)) return false;
  append16(out, packet_id);
  for (const Subscription& s : topics) {
    append_string(out, s.topic);
    out->push_back(s.qos);
  }
  return true;
}

bool build_unsubscribe(std::uint16_t packet_id, const std::vector<std::string_view>& topics,
                       std::vector<std::uint8_t>* out) {
  std::size_t remaining = 2;
  for (std::string_view t : topics) {
    if (t.size() > MAX_STRING) return false;
    remaining += t.size() + 2;
  }
  if (!start(out, first_byte(UNSUBSCRIBE), remaining)) return false;
  append16(out, packet_id);
  for (std::string_view t : topics) append_string(out, t);
  return true;
}

bool build_publish(std::string_view topic, const std::uint8_t* payload, std::size_t n, int qos, std::uint16_t packet_id,
                   bool dup, bool retain, std::vector<std::uint8_t>* out) {
  if (topic.size() > MAX_STRING) return false;
  const std::size_t remaining = 2 + topic.size() + n + (qos > 0 ? 2 : 0);
  if (!start(out, publish_first_byte(dup, qos, retain), remaining)) return false;
  append_string(out, topic);
  if (qos > 0) append16(out, packet_id);
  if (n) out->insert(out->end(), payload, payload + n);
  return true;
}

std::vector<std::uint8_t> build_ack(Type type, std::uint16_t packet_id) {
  // The 2 is the remaining length: an ack carries only the packet id.
  return {first_byte(type), 2, static_cast<std::uint8_t>(packet_id >> 8), static_cast<std::uint8_t>(packet_id)};
}

bool is_valid(const std::uint8_t* frame, std::size_t n) {
  if (n < 2 || !is_first_byte(frame[0])) return false;
  std::size_t remaining = 0;
  std::size_t i = 1;
  for (int shift = 0;; shift += 7) {
    // Only bytes 1 to 4 may hold the length, and the length must not run past n.
    if (i >= n || i > 4) return false;
    const std::uint8_t b = frame[i++];
    remaining |= std::size_t{b & 0x7Fu} << shift;
    if (!(b & 0x80)) break;
  }
  // The packet must end exactly where the length says, so trailing or missing bytes fail.
  return n == i + remaining;
}

Item decode(std::uint8_t first, const std::uint8_t* body, std::size_t n) {
  Item it;
  it.type = first >> 4;
  // Big-endian id at body[at]; each case checks n before reading.
  auto id_at = [body](std::size_t at) { return (body[at] << 8) | body[at + 1]; };
  switch (it.type) {
    case CONNACK:
      if (n == 2) {
        it.shape = Item::CONNACK;
        it.present = body[0];
        it.code = body[1];
        return it;
      }
      break;
    case PUBLISH:
      if (n >= 3) {
        const std::size_t t = static_cast<std::size_t>(id_at(0));
        // QoS comes from bits 1 and 2; a value of 3 counts as nonzero and so takes an id.
        const int qos = (first >> 1) & 3;
        // The topic, its 2-byte prefix, and 2 id bytes when QoS is not 0: t = 3 at QoS 1 gives a
        // header of 7, and n = 10 leaves 3 payload bytes.
        const std::size_t header = t + (qos == 0 ? 2 : 4);
        if (header <= n) {
          it.shape = Item::PUBLISH;
          it.qos = qos;
          it.dup = (first >> 3) & 1;
          it.retain = first & 1;
          it.topic_at = 2;
          it.topic_n = t;
          if (qos != 0) {
            it.has_id = true;
            it.id = id_at(2 + t);
          }
          it.rest_at = header;
          it.rest_n = n - header;
          return it;
        }
      }
      break;
    case PUBACK: case PUBREC: case PUBREL: case PUBCOMP: case UNSUBACK:
      if (n == 2) {
        it.shape = Item::ID;
        it.has_id = true;
        it.id = id_at(0);
        return it;
      }
      break;
    case SUBACK:
      // At least the id and one return code.
      if (n >= 3) {
        it.shape = Item::SUBACK;
        it.has_id = true;
        it.id = id_at(0);
        it.rest_at = 2;
        it.rest_n = n - 2;
        return it;
      }
      break;
    // Accepted whatever n is.
    case PINGRESP:
      it.shape = Item::PINGRESP;
      return it;
    default:
      break;
  }
  // Any type or size that fits no shape above comes back as its whole body.
  it.shape = Item::DATA;
  it.rest_at = 0;
  it.rest_n = n;
  return it;
}

// A capacity of 0 still gets one byte, so buffer_.data() points at storage.
Parser::Parser(std::uint16_t capacity) : buffer_(capacity ? capacity : 1) {}

void Parser::feed(const std::uint8_t* data, std::size_t n, const Deliver& deliver, const Dropped& dropped) {
  // The length is complete: an empty body is delivered at once, one that
  // does not fit is skipped whole. False when the callback failed.
  auto length_done = [&]() {
    count_ = 0;
    if (remaining_ == 0) {
      state_ = State::FIRST;
      // The state is reset before the callback, so a false return leaves the parser at a packet
      // boundary.
      return deliver(first_, buffer_.data(), 0);
    }
    if (remaining_ > buffer_.size()) {
      state_ = State::SKIP;
      // count_ is reused as the number of bytes still to skip.
      count_ = remaining_;
      if (dropped) dropped(first_, remaining_);
      return true;
    }
    state_ = State::BODY;
    return true;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t byte = data[i];
    switch (state_) {
      case State::FIRST:
        // Bytes that cannot begin a packet are dropped one by one, which resyncs after noise.
        if (is_first_byte(byte)) {
          first_ = byte;
          state_ = State::LENGTH1;
        }
        break;
      case State::LENGTH1:
      case State::LENGTH2:
      case State::LENGTH3:
      case State::LENGTH4: {
        // The state's offset from LENGTH1 is the length byte's index, 0 to 3, and each adds seven
        // bits: C1 02 gives 65 + (2 << 7) = 321.
        const int group = static_cast<int>(state_) - static_cast<int>(State::LENGTH1);
        if (group == 0) remaining_ = 0;
        if (group == 3 && (byte & 0x80)) {
          // Returning here also drops the rest of this chunk.
          state_ = State::FIRST;  // a fifth length byte: not a packet
          return;
        }
        remaining_ |= std::uint32_t{byte & 0x7Fu} << (7 * group);
        if (byte & 0x80) {
          state_ = static_cast<State>(static_cast<int>(state_) + 1);
        } else if (!length_done()) {
          return;
        }
        break;
      }
      case State::BODY: {
        // Copy what the chunk holds of the body at once.
        const std::size_t take = std::min<std::size_t>(remaining_ - count_, n - i);
        std::copy(data + i, data + i + take, buffer_.begin() + count_);
        count_ += static_cast<std::uint32_t>(take);
        // Minus one because the loop adds one; take is at least 1, as count_ is below remaining_
        // and i is below n.
        i += take - 1;
        if (count_ == remaining_) {
          state_ = State::FIRST;
          if (!deliver(first_, buffer_.data(), remaining_)) return;
        }
        break;
      }
      case State::SKIP: {
        const std::size_t skip = std::min<std::size_t>(count_, n - i);
        count_ -= static_cast<std::uint32_t>(skip);
        // skip is at least 1, since SKIP begins with count_ larger than the buffer.
        i += skip - 1;
        if (count_ == 0) state_ = State::FIRST;
        break;
      }
    }
  }
}

}  // namespace corvane::mqtt
