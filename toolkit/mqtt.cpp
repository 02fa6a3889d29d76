#include "toolkit/mqtt.h"

namespace corvane::mqtt {

namespace {

// CONNECT's variable header: protocol level 4 (3.1.1) and its flag bits.
constexpr std::uint8_t PROTOCOL_LEVEL = 4;
constexpr std::uint8_t CONNECT_USERNAME = 0x80;
constexpr std::uint8_t CONNECT_PASSWORD = 0x40;
constexpr std::uint8_t CONNECT_CLEAN_SESSION = 0x02;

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
  if (remaining > MAX_REMAINING) return false;
  out->clear();
  out->reserve(remaining + 5);
  out->push_back(first);
  return append_remaining(out, remaining);
}

}  // namespace

bool is_first_byte(std::uint8_t b) {
  const int type = b >> 4;
  if (type == PUBLISH) return true;
  // Type 15, reserved in this protocol version, is let through with no flags.
  return type >= CONNECT && b == first_byte(static_cast<Type>(type));
}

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
  std::size_t remaining = 12 + client_id.size();
  if (!username.empty()) remaining += 2 + username.size();
  if (!password.empty()) remaining += 2 + password.size();
  std::uint8_t flags = 0;
  if (!username.empty()) flags |= CONNECT_USERNAME;
  if (!password.empty()) flags |= CONNECT_PASSWORD;
  if (clean_session) flags |= CONNECT_CLEAN_SESSION;
  if (!start(out, first_byte(CONNECT), remaining)) return false;
  append_string(out, "MQTT");
  out->push_back(PROTOCOL_LEVEL);
  out->push_back(flags);
  append16(out, keep_alive);
  append_string(out, client_id);
  if (!username.empty()) append_string(out, username);
  if (!password.empty()) append_string(out, password);
  return true;
}

bool build_subscribe(std::uint16_t packet_id, const std::vector<Subscription>& topics, std::vector<std::uint8_t>* out) {
  std::size_t remaining = 2;
  for (const Subscription& s : topics) {
    if (s.topic.size() > MAX_STRING) return false;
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
  return {first_byte(type), 2, static_cast<std::uint8_t>(packet_id >> 8), static_cast<std::uint8_t>(packet_id)};
}

bool is_valid(const std::uint8_t* frame, std::size_t n) {
  if (n < 2 || !is_first_byte(frame[0])) return false;
  std::size_t remaining = 0;
  std::size_t i = 1;
  for (int shift = 0;; shift += 7) {
    if (i >= n || i > 4) return false;
    const std::uint8_t b = frame[i++];
    remaining |= std::size_t{b & 0x7Fu} << shift;
    if (!(b & 0x80)) break;
  }
  return n == i + remaining;
}

Item decode(std::uint8_t first, const std::uint8_t* body, std::size_t n) {
  Item it;
  it.type = first >> 4;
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
        const int qos = (first >> 1) & 3;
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
      if (n >= 3) {
        it.shape = Item::SUBACK;
        it.has_id = true;
        it.id = id_at(0);
        it.rest_at = 2;
        it.rest_n = n - 2;
        return it;
      }
      break;
    case PINGRESP:
      it.shape = Item::PINGRESP;
      return it;
    default:
      break;
  }
  it.shape = Item::DATA;
  it.rest_at = 0;
  it.rest_n = n;
  return it;
}

Parser::Parser(std::uint16_t capacity) : buffer_(capacity ? capacity : 1) {}

void Parser::feed(const std::uint8_t* data, std::size_t n, const Deliver& deliver) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t byte = data[i];
    switch (state_) {
      case State::FIRST:
        if (is_first_byte(byte)) {
          first_ = byte;
          count_ = 0;
          state_ = State::LENGTH1;
        }
        break;
      case State::LENGTH1:
        remaining_ = byte & 0x7F;
        if (byte == 0) {
          state_ = State::FIRST;
          if (!deliver(first_, buffer_.data(), 0)) return;
        } else {
          state_ = (byte & 0x80) ? State::LENGTH2 : State::BODY;
        }
        break;
      case State::LENGTH2:
        remaining_ |= std::uint32_t{byte & 0x7Fu} << 7;
        state_ = (byte & 0x80) ? State::LENGTH3 : State::BODY;
        break;
      case State::LENGTH3:
        remaining_ |= std::uint32_t{byte & 0x7Fu} << 14;
        state_ = (byte & 0x80) ? State::LENGTH4 : State::BODY;
        break;
      case State::LENGTH4:
        if (byte & 0x80) {
          state_ = State::FIRST;  // a fifth length byte: not a packet
          return;
        }
        remaining_ |= std::uint32_t{byte} << 21;
        state_ = State::BODY;
        break;
      case State::BODY:
        if (count_ == buffer_.size()) {
          state_ = State::FIRST;  // longer than the buffer: dropped
          return;
        }
        buffer_[count_++] = byte;
        if (count_ >= remaining_) {
          state_ = State::FIRST;
          if (!deliver(first_, buffer_.data(), remaining_)) return;
        }
        break;
    }
  }
}

}  // namespace corvane::mqtt
