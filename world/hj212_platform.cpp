/*
 * Plays the HJ212 monitoring platform's side of each connection. An hj212::Parser pulls envelopes
 * out of the incoming byte stream. Each envelope is counted by command and reported. An
 * acknowledgement goes back when the envelope's Flag asks for one and the platform's acknowledge
 * setting is on.
 */
#include "world/hj212_platform.h"

#include "toolkit/hj212.h"
#include "world/peer_link.h"
#include "world/world_yaml.h"

namespace corvane {

using namespace world_yaml;

namespace {

// The value of "KEY=" in a data segment (fields end at ';' or at "&&").
std::string field(const std::string& data, const std::string& key) {
  std::size_t at = 0;
  while ((at = data.find(key + "=", at)) != std::string::npos) {
    // A match counts only at the start or right after ';' or '&', so looking up CN does not hit
    // the tail of a longer key such as XCN; otherwise the search resumes further on.
    if (at == 0 || data[at - 1] == ';' || data[at - 1] == '&') {
      const std::size_t from = at + key.size() + 1;
      // A field followed by neither ';' nor "&&" runs to the end of the text. In "QN=1;CN=2011",
      // both finds give npos and CN yields "2011".
      const std::size_t end = std::min(data.find(';', from), data.find("&&", from));
      return data.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    at += key.size();
  }
  return {};
}

}  // namespace

class Hj212Connection : public PeerConnection {
 public:
  Hj212Connection(Hj212Platform& p, PeerEnd* end) : PeerConnection(p.clock(), end), platform_(p), parser_(hj212::MAX_DATA + 2) {
    platform_.count("connections");
    accept();
  }

  void from_box(const char* data, std::size_t n) override {
    // Each payload the parser delivers is copied into a string and handled as one envelope; the
    // callback always returns true.
    parser_.feed(reinterpret_cast<const std::uint8_t*>(data), n, [this](const std::uint8_t* d, std::size_t len) {
      on_envelope(std::string(reinterpret_cast<const char*>(d), len));
      return true;
    });
  }

 private:
  void on_envelope(const std::string& data) {
    const std::string cn = field(data, "CN"), qn = field(data, "QN"), flag = field(data, "Flag");
    platform_.count("received");
    platform_.count("received-cn:" + cn);
    // Flag is read as decimal and only its lowest bit is tested: Flag=5 asks for an answer and
    // Flag=4 does not. A missing or non-numeric Flag never asks.
    const bool wants_ack = !flag.empty() && (std::strtol(flag.c_str(), nullptr, 10) & 1);
    platform_.tell("CN=" + cn + " QN=" + qn + (wants_ack ? ", acknowledged" : ""));
    // With acknowledging switched off, the envelope is still counted and reported; only the answer
    // is skipped.
    if (!wants_ack || !platform_.acknowledge_) return;
    // The answer echoes the request's PW, MN and QN; a field absent from the request is echoed
    // empty.
    const std::string answer = "ST=91;CN=9014;PW=" + field(data, "PW") + ";MN=" + field(data, "MN") + ";Flag=4;CP=&&QN=" + qn + "&&";
    platform_.count("acknowledged");
    say(hj212::build(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()));
  }

  Hj212Platform& platform_;
  hj212::Parser parser_;
};

Hj212Platform::Hj212Platform(const YAML::Node& config) {
  // port must lie in 1..65535; acknowledge stays true unless the config sets it.
  for_each_key(config, "hj212-platform", {"host", "port", "acknowledge"}, [&](const std::string& key, const YAML::Node& v) {
    if (key == "host") host = text(v, key);
    else if (key == "port") port = static_cast<std::uint16_t>(integer(v, key, 1, 65535));
    else acknowledge_ = flag(v, key);
  });
}

std::unique_ptr<PeerLink> Hj212Platform::accept(PeerEnd* end) { return std::make_unique<Hj212Connection>(*this, end); }

}  // namespace corvane
