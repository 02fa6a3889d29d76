// Several hooks on one run (coverage and a profile at once): each is told
// everything, in the order added.
#pragma once

#include <vector>

#include "engine/debug_hook.h"

namespace corvane {

class HookChain : public DebugHook {
 public:
  void add(DebugHook* hook) { hooks_.push_back(hook); }
  bool empty() const { return hooks_.empty(); }
  // The one hook itself when there is only one.
  DebugHook* single_or_chain() { return hooks_.size() == 1 ? hooks_.front() : this; }

  void on_instruction(Engine* e, std::uint32_t offset) override {
    for (DebugHook* h : hooks_) h->on_instruction(e, offset);
  }
  void on_error(Engine* e, std::uint32_t offset) override {
    for (DebugHook* h : hooks_) h->on_error(e, offset);
  }
  void on_engine_end(Engine* e) override {
    for (DebugHook* h : hooks_) h->on_engine_end(e);
  }

 private:
  std::vector<DebugHook*> hooks_;
};

}  // namespace corvane
