// Rules of the simple talkers (responder, tcp-server, udp-server): when the
// bytes heard contain `expect`, answer `reply` after `delay`; rules with
// `every` instead speak on their own at that period.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace YAML {
class Node;
}

namespace corvane {

struct ReplyRule {
  std::string expect, reply;
  std::int64_t delay_ms = 0;
  std::int64_t every_ms = 0;  // > 0: sent unasked at this period
};

class ReplyRules {
 public:
  ReplyRules() = default;
  // A list of {expect, reply, delay} or {every, send} mappings (`where`
  // names it in messages). Throws world_yaml::Fault.
  ReplyRules(const YAML::Node& list, const std::string& where);

  // Adds heard bytes; returns the rules they completed, in order of their
  // place in the bytes. What matched is consumed; unmatched bytes wait for
  // more (the oldest are dropped past 4 KiB).
  std::vector<const ReplyRule*> hear(const std::string& bytes);
  void forget() { heard_.clear(); }
  const std::vector<ReplyRule>& rules() const { return rules_; }

 private:
  std::vector<ReplyRule> rules_;
  std::string heard_;
};

}  // namespace corvane
