// The numbers a debugger client uses to open scopes and values while the run
// is paused. Script thread only; every number is forgotten when the run goes
// on, and the values it names are kept from the collector until then.
#pragma once

#include <deque>

#include "engine/debug_inspect.h"

namespace corvane {

class VariableRefs {
 public:
  enum Kind { LOCALS, GLOBALS, BUILT_INS, MEMBERS };
  struct Ref {
    Kind kind;
    int frame;    // frame index for LOCALS; the frame values are evaluated in
    Value value;  // the object for MEMBERS
  };

  explicit VariableRefs(Engine*& engine) : e_(engine) {}
  ~VariableRefs() { clear(); }

  // A new number (> 0).
  int add(Kind kind, int frame, Value value = VALUE_UNDEFINED) {
    refs_.push_back({kind, frame, value});
    if (kind == MEMBERS) keep_value(e_, &refs_.back().value);
    return static_cast<int>(refs_.size());
  }
  // The number's entry, or null.
  const Ref* find(long long ref) const {
    return ref >= 1 && ref <= static_cast<long long>(refs_.size()) ? &refs_[static_cast<std::size_t>(ref - 1)] : nullptr;
  }
  void clear() {
    for (auto it = refs_.rbegin(); it != refs_.rend(); ++it)
      if (it->kind == MEMBERS) release_value(e_, &it->value);
    refs_.clear();
  }

 private:
  Engine*& e_;
  std::deque<Ref> refs_;  // a deque: the rooted slots never move
};

}  // namespace corvane
