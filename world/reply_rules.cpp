/*
 * Reads rule lists into ReplyRule values and matches bytes from the box against the expect rules.
 * Bytes that have not matched yet are buffered across calls to hear.
 */
#include "world/reply_rules.h"

#include "world/world_yaml.h"

namespace corvane {

using namespace world_yaml;

ReplyRules::ReplyRules(const YAML::Node& list, const std::string& where) {
  if (!list.IsSequence()) fail(list, where + " wants a list of rules such as {expect: \"AT\\r\", reply: \"OK\\r\\n\"}");
  for (const YAML::Node& r : list) {
    ReplyRule rule;
    bool expect = false, reply = false;
    // A -hex key gives the same bytes as hex digits (YAML text is UTF-8:
    // "\xFF" there is two bytes).
    for_each_key(r, where + " rule", {"expect", "reply", "delay", "every", "send", "expect-hex", "reply-hex", "send-hex"},
                 [&](const std::string& k, const YAML::Node& v) {
                   const bool hex = k.ends_with("-hex");
                   // delay and every carry no bytes; -hex keys are decoded from hex digits, and
                   // other keys are read as text.
                   const std::string bytes = hex ? hex_bytes(v, k) : k == "delay" || k == "every" ? "" : text(v, k);
                   // A key and its -hex twin write the same field, so the later of the two wins.
                   if (k.starts_with("expect")) expect = true, rule.expect = bytes;
                   else if (k.starts_with("reply") || k.starts_with("send")) reply = true, rule.reply = bytes;
                   else if (k == "delay") rule.delay_ms = duration_ms(v, k);
                   else rule.every_ms = duration_ms(v, k);
                 });
    // A periodic rule needs send and no expect. Any other rule needs a non-empty expect and a
    // reply. An empty expect would be found at 0 on every pass, so hear would never leave its
    // loop.
    if (rule.every_ms > 0 ? expect || !reply : !expect || rule.expect.empty() || !reply)
      fail(r, where + " rule wants expect: and reply:, or every: and send:");
    rules_.push_back(rule);
  }
}

std::vector<const ReplyRule*> ReplyRules::hear(const std::string& bytes) {
  heard_ += bytes;
  std::vector<const ReplyRule*> done;
  for (;;) {
    const ReplyRule* first = nullptr;
    std::size_t at = std::string::npos;
    for (const ReplyRule& r : rules_) {
      if (r.every_ms > 0) continue;
      const std::size_t p = heard_.find(r.expect);
      // The strict < keeps the earliest match in the bytes. When two rules match at the same
      // place, the rule listed first wins.
      if (p < at) at = p, first = &r;
    }
    if (!first) break;
    // Everything up to the end of the match is consumed. Example: heard "xxAT\r" with expect
    // "AT\r" has p = 2, so 5 bytes are erased, leaving "".
    heard_.erase(0, at + first->expect.size());
    done.push_back(first);
  }
  // Only the newest 4096 bytes are kept.
  if (heard_.size() > 4096) heard_.erase(0, heard_.size() - 4096);
  return done;
}

}  // namespace corvane
