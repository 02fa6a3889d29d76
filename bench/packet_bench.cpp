// Stream-parser throughput of the packet codecs: a buffer of back-to-back
// frames is fed in chunks of a given size, as serial ports and sockets hand
// them over. Prints MB/s (10^6 bytes per second) and frames per second per
// protocol, and fails when a parser found fewer frames than were fed.
//
//   bench_packet_bench [chunk_bytes] [seconds_per_case]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/hj212.h"
#include "toolkit/http.h"
#include "toolkit/mqtt.h"
#include "toolkit/simple.h"

using namespace corvane;

namespace {

using Buffer = std::vector<std::uint8_t>;

// One round feeds the whole stream and returns the frames found.
struct Case {
  // Printed as the case's label.
  const char* name;
  Buffer stream;
  // The number of frames fed per round, checked against what the round returns.
  std::size_t frames;
  // Gets the stream and the chunk size and returns how many frames the parser reported.
  std::function<std::size_t(const Buffer&, std::size_t chunk)> round;
};

// Feeds stream in pieces of chunk bytes through feed(data, n).
template <class Feed>
void in_chunks(const Buffer& stream, std::size_t chunk, Feed feed) {
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    // The last piece can be short. A 1,000-byte stream in 64-byte chunks gives 15 pieces of 64 and
    // one of 40.
    feed(stream.data() + at, std::min(chunk, stream.size() - at));
  }
}

Buffer repeat(const Buffer& frame, std::size_t times) {
  Buffer out;
  // Reserves the exact final size, so the copies append without reallocating.
  out.reserve(frame.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

std::vector<Case> cases() {
  std::vector<Case> list;
  // The same 200-byte payload goes into both the simple frame and the MQTT publish.
  const Buffer payload(200, 0x5A);
  constexpr std::size_t kFrames = 5000;

  Buffer simple_frame;
  simple::build(payload.data(), payload.size(), 0xEA, &simple_frame);
  list.push_back({"simple", repeat(simple_frame, kFrames), kFrames, [](const Buffer& s, std::size_t chunk) {
                    // A new parser each round, so no partial frame carries over into the next
                    // round. 0xEA is passed both here and to build().
                    simple::Parser p(512, 0xEA);
                    std::size_t found = 0;
                    in_chunks(s, chunk, [&](const std::uint8_t* d, std::size_t n) {
                      // The comma expression counts the frame and then returns true.
                      p.feed(d, n, [&](const std::uint8_t*, std::size_t) { return ++found, true; });
                    });
                    return found;
                  }});

  const std::string data = "QN=20260101000000000;ST=32;CN=2011;PW=123456;MN=0001;CP=&&DataTime=20260101000000;"
                           "a01001-Rtd=12.5,a01001-Flag=N;a01002-Rtd=55.0,a01002-Flag=N&&";
  // build() returns text; it is copied into a byte Buffer before repeating.
  const std::string env = hj212::build(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  list.push_back({"hj212", repeat(Buffer(env.begin(), env.end()), kFrames), kFrames,
                  [](const Buffer& s, std::size_t chunk) {
                    hj212::Parser p(1024 + 2);
                    std::size_t found = 0;
                    in_chunks(s, chunk, [&](const std::uint8_t* d, std::size_t n) {
                      p.feed(d, n, [&](const std::uint8_t*, std::size_t) { return ++found, true; });
                    });
                    return found;
                  }});

  Buffer publish;
  mqtt::build_publish("box/telemetry", payload.data(), payload.size(), 1, 7, false, false, &publish);
  list.push_back({"mqtt", repeat(publish, kFrames), kFrames, [](const Buffer& s, std::size_t chunk) {
                    mqtt::Parser p(512);
                    std::size_t found = 0;
                    in_chunks(s, chunk, [&](const std::uint8_t* d, std::size_t n) {
                      p.feed(d, n, [&](std::uint8_t f, const std::uint8_t* b, std::size_t len) {
                        // Only frames that decode as PUBLISH are counted. Any other shape leaves
                        // `found` short, and main then reports the case as failed.
                        found += mqtt::decode(f, b, len).shape == mqtt::Item::PUBLISH;
                        return true;
                      });
                    });
                    return found;
                  }});

  // HTTP responses start a chunk each, as separate reads of a socket would.
  const std::string response = "HTTP/1.1 200 OK\r\nServer: bench\r\nContent-Type: text/plain\r\nContent-Length: 200\r\n\r\n" +
                               std::string(200, 'b');
  list.push_back({"http", repeat(Buffer(response.begin(), response.end()), kFrames), kFrames,
                  [response_size = response.size()](const Buffer& s, std::size_t) {
                    http::Parser p(1024 + 2);
                    http::HeaderList headers;
                    std::size_t found = 0;
                    in_chunks(s, response_size, [&](const std::uint8_t* d, std::size_t n) {
                      // A response counts only when its callback carries a body.
                      p.feed(d, n, &headers, [&](int, const std::string* body) { return found += body != nullptr, true; });
                    });
                    return found;
                  }});
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  // strtoul returns 0 for a non-number, which the check below rejects along with an explicit 0.
  const std::size_t chunk = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const double seconds = argc > 2 ? std::strtod(argv[2], nullptr) : 1.0;
  if (chunk == 0 || seconds <= 0) {
    std::fprintf(stderr, "usage: bench_packet_bench [chunk_bytes > 0] [seconds > 0]\n");
    return 2;
  }
  int status = 0;
  std::printf("%-8s %10s %14s   (chunks of %zu bytes)\n", "parser", "MB/s", "frames/s", chunk);
  for (const Case& c : cases()) {
    using Clock = std::chrono::steady_clock;
    std::size_t rounds = 0;
    std::size_t found = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    // Whole rounds repeat until the time is up, always at least one. `found` keeps only the last
    // round's count.
    do {
      found = c.round(c.stream, chunk);
      ++rounds;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    // A miscount sets the exit status to 1, but the case is still printed and the remaining cases
    // still run.
    if (found != c.frames) {
      std::fprintf(stderr, "%s: found %zu of %zu frames\n", c.name, found, c.frames);
      status = 1;
    }
    // For example, a 1,000,000-byte stream parsed 50 times in 1.0 s gives 50.0 MB/s and 5,000 * 50
    // = 250,000 frames/s.
    const double bytes = static_cast<double>(c.stream.size()) * static_cast<double>(rounds);
    std::printf("%-8s %10.1f %14.0f\n", c.name, bytes / elapsed / 1e6,
                static_cast<double>(c.frames * rounds) / elapsed);
  }
  return status;
}
