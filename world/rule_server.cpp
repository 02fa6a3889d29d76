/*
 * RuleServer holds the configured rules. Each accepted connection gets a RuleConnection with its
 * own copy of them, so partial matches buffered for one connection never mix with another's. A
 * connection counts and optionally echoes what it receives, answers matches after their delay, and
 * repeats periodic rules. All of it goes through PeerConnection, so bytes reach the box later from
 * the clock and stop once the box closes the socket.
 */
#include "world/rule_server.h"

#include "world/peer_link.h"
#include "world/world_yaml.h"

namespace corvane {

using namespace world_yaml;

class RuleConnection : public PeerConnection {
 public:
  // rules_ is copied from the server here, so each connection has its own heard buffer.
  RuleConnection(RuleServer& server, PeerEnd* end) : PeerConnection(server.clock(), end), server_(server), rules_(server.rules_) {
    server_.count("connections");
    accept();
    // say drops empty text, so without a greeting nothing is sent.
    say(server_.greeting_);
    for (const ReplyRule& r : rules_.rules())
      if (r.every_ms > 0) speak_every(r);
  }

  void from_box(const char* data, std::size_t n) override {
    const std::string got(data, n);
    server_.count("received");
    server_.count("received-bytes", static_cast<std::int64_t>(n));
    // The echo is queued before any rule reply, so it reaches the box first.
    if (server_.echo_) say(got);
    // Each datagram stands alone; a stream's rules may span sends.
    if (server_.udp_) rules_.forget();
    for (const ReplyRule* r : rules_.hear(got)) {
      server_.count("matched");
      server_.tell("heard \"" + r->expect + "\"");
      // at takes a due time rather than a delay, so the delay is added to the current time.
      at(clock().now_ms() + r->delay_ms, [this, reply = r->reply] { say(reply); });
    }
  }

 private:
  void speak_every(const ReplyRule& r) {
    // r refers to this connection's copy of the rules. The chain ends when the box closes the
    // socket, because at skips calls whose connection is gone.
    at(clock().now_ms() + r.every_ms, [this, &r] {
      say(r.reply);
      speak_every(r);
    });
  }

  RuleServer& server_;
  ReplyRules rules_;
};

RuleServer::RuleServer(const YAML::Node& config, bool udp) : udp_(udp) {
  const std::string where = udp ? "udp-server" : "tcp-server";
  for_each_key(config, where, {"host", "port", "rules", "echo", "greeting"}, [&](const std::string& key, const YAML::Node& v) {
    // Any key not matched here can only be greeting, since for_each_key allows just these five.
    if (key == "host") host = text(v, key);
    else if (key == "port") port = static_cast<std::uint16_t>(integer(v, key, 1, 65535));
    else if (key == "rules") rules_ = ReplyRules(v, where + " rules");
    else if (key == "echo") echo_ = flag(v, key);
    else greeting_ = text(v, key);
  });
}

std::unique_ptr<PeerLink> RuleServer::accept(PeerEnd* end) { return std::make_unique<RuleConnection>(*this, end); }

}  // namespace corvane
