/*
 * Drives a UART device that answers by rules. Periodic rules speak on their own from the start.
 * Bytes from the box go to ReplyRules, and each match is answered after its rule's delay. A silent
 * change holds back both kinds of speech until its end time, while matches are still counted.
 */
#include "world/responder.h"

#include "world/world_yaml.h"

namespace corvane {

void Responder::started() {
  for (const ReplyRule& r : rules_.rules())
    if (r.every_ms > 0) at(r.every_ms, [this, &r] { speak(r); });
}

void Responder::speak(const ReplyRule& r) {
  // While silent, the send is skipped but the chain goes on, so speech resumes on the same period
  // once the silence ends.
  if (silent_until_ <= now()) {
    send(r.reply);
    count("sent");
  }
  after(r.every_ms, [this, &r] { speak(r); });
}

void Responder::from_box(const char* data, std::size_t n) {
  count("heard", static_cast<std::int64_t>(n));
  for (const ReplyRule* r : rules_.hear(std::string(data, n))) {
    count("matched");
    // Silence is checked when the bytes are heard, so a reply scheduled before the silence began
    // still goes out.
    if (silent_until_ > now()) {
      tell("heard \"" + r->expect + "\", silent (fault)");
      continue;
    }
    tell("heard \"" + r->expect + "\"");
    after(r->delay_ms, [this, reply = r->reply] { send(reply); });
  }
}

// {silent: 5s}: no answers for a while.
WorldModel::Change Responder::parse_change(const YAML::Node& change, std::string* error) const {
  using namespace world_yaml;
  try {
    // -1 marks a missing silent key; a duration of 0 is accepted.
    std::int64_t silent = -1;
    for_each_key(change, "responder change", {"device", "silent"}, [&](const std::string& k, const YAML::Node& v) {
      if (k == "silent") silent = duration_ms(v, k);
    });
    if (silent < 0) fail(change, "responder change wants silent: a duration");
    return [silent](WorldModel& m) {
      auto& r = static_cast<Responder&>(m);
      // Silence runs from the moment the change is applied, not the moment it is parsed.
      r.silent_until_ = r.now() + silent;
      r.tell("silent for " + std::to_string(silent) + " ms");
    };
  } catch (const Fault& f) {
    *error = "line " + std::to_string(f.line) + ": " + f.what;
    return {};
  }
}

}  // namespace corvane
