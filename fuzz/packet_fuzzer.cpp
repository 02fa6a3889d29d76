// The packet stream parsers fed the way ports and sockets hand data over: a
// stream of valid frames (made by the builders) mixed with raw bytes, cut into
// chunks of random sizes. A stream of valid Simple or HJ212 frames that fit
// the buffer must come out as exactly those payloads, in order, whatever the
// cuts; a stream of MQTT packets as those that fit, the others each skipped
// and told once.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "toolkit/hj212.h"
#include "toolkit/http.h"
#include "toolkit/modbus.h"
#include "toolkit/mqtt.h"
#include "toolkit/simple.h"

using namespace corvane;
using Bytes = std::vector<std::uint8_t>;

namespace {

enum Protocol { SIMPLE, HJ212, MODBUS, MQTT, HTTP, PROTOCOL_COUNT };

// One valid frame of the protocol around payload, or the payload itself when
// the builder refuses it.
Bytes frame(Protocol p, const Bytes& payload, std::uint8_t head, FuzzedDataProvider& in) {
  Bytes out;
  switch (p) {
    case SIMPLE:
      if (!simple::build(payload.data(), payload.size(), head, &out)) out = payload;
      return out;
    case HJ212: {
      std::string text = hj212::build(payload.data(), payload.size());
      return Bytes(text.begin(), text.end());
    }
    case MODBUS:
      return modbus::build_data(in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(),
                                payload.data(), payload.size());
    case MQTT:
      if (!mqtt::build_packet(in.ConsumeIntegral<std::uint8_t>(), payload.data(), payload.size(), &out)) out = payload;
      return out;
    default: {
      std::string text = "HTTP/1.1 200 OK\r\n";
      text += in.ConsumeBool() ? "Content-Length: " + std::to_string(payload.size()) + "\r\n"
                               : "Transfer-Encoding: chunked\r\n";
      text += "\r\n";
      Bytes b(text.begin(), text.end());
      b.insert(b.end(), payload.begin(), payload.end());
      return b;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Protocol protocol = static_cast<Protocol>(in.ConsumeIntegralInRange<int>(0, PROTOCOL_COUNT - 1));
  const std::uint16_t capacity = in.ConsumeIntegralInRange<std::uint16_t>(1, 1200);
  const std::uint8_t head = in.ConsumeIntegral<std::uint8_t>();
  const bool only_valid = (protocol == SIMPLE || protocol == HJ212 || protocol == MQTT) && in.ConsumeBool();

  Bytes stream;
  std::vector<Bytes> sent;
  while (in.remaining_bytes() > 2) {
    Bytes payload = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 300));
    if (only_valid || in.ConsumeBool()) {
      if (only_valid && protocol != MQTT && (payload.empty() || payload.size() + 2 > capacity)) continue;
      Bytes f;
      if (only_valid && protocol == MQTT) {
        // PUBLISH takes any flags: its first byte always starts a packet.
        if (!mqtt::build_packet(static_cast<std::uint8_t>(0x30 | (head & 0x0F)), payload.data(), payload.size(), &f))
          continue;
      } else {
        f = frame(protocol, payload, head, in);
      }
      stream.insert(stream.end(), f.begin(), f.end());
      sent.push_back(payload);
    } else {
      stream.insert(stream.end(), payload.begin(), payload.end());
    }
  }

  std::vector<Bytes> got;
  std::vector<std::uint32_t> dropped;
  simple::Parser simple_parser(capacity, head);
  hj212::Parser hj212_parser(capacity);
  modbus::Parser modbus_parser(capacity);
  mqtt::Parser mqtt_parser(capacity);
  http::Parser http_parser(capacity);
  http::HeaderList headers;
  std::uint32_t seconds = 0;
  for (std::size_t at = 0; at < stream.size();) {
    std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + (stream[at] * 7 + at) % 97);
    const std::uint8_t* p = stream.data() + at;
    switch (protocol) {
      case SIMPLE:
        simple_parser.feed(p, n, [&](const std::uint8_t* d, std::size_t len) {
          got.emplace_back(d, d + len);
          return true;
        });
        break;
      case HJ212:
        hj212_parser.feed(p, n, [&](const std::uint8_t* d, std::size_t len) {
          got.emplace_back(d, d + len);
          return true;
        });
        break;
      case MODBUS:
        modbus_parser.feed(p, n, seconds += (at & 1),
                           [](std::uint8_t, std::uint8_t, const std::uint8_t*, std::size_t) { return true; });
        break;
      case MQTT:
        mqtt_parser.feed(
            p, n,
            [&](std::uint8_t first, const std::uint8_t* body, std::size_t len) {
              mqtt::decode(first, body, len);
              got.emplace_back(body, body + len);
              return true;
            },
            [&](std::uint8_t, std::uint32_t remaining) { dropped.push_back(remaining); });
        break;
      default:
        http_parser.feed(p, n, &headers, [](int, const std::string*) { return true; });
        break;
    }
    at += n;
  }
  if (only_valid && protocol == MQTT) {
    std::vector<Bytes> fit;
    std::vector<std::uint32_t> too_long;
    for (const Bytes& b : sent) {
      if (b.size() <= capacity) fit.push_back(b);
      else too_long.push_back(static_cast<std::uint32_t>(b.size()));
    }
    sent.swap(fit);
    if (dropped != too_long) {
      std::fprintf(stderr, "MQTT: %zu packets too long, %zu told as skipped\n", too_long.size(), dropped.size());
      std::abort();
    }
  }
  if (only_valid && got != sent) {
    std::fprintf(stderr, "%s: %zu frames sent, %zu delivered or different\n",
                 protocol == SIMPLE ? "Simple" : protocol == HJ212 ? "HJ212" : "MQTT", sent.size(), got.size());
    std::abort();
  }
  return 0;
}
