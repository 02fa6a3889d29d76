// A value kept alive, and kept up to date when the collector moves it, for
// as long as the object lives. Only where script code can run in between:
// the collector runs between instructions (or when a script or the host asks
// for it), never inside a native that runs no script code.
#pragma once

#include "engine/api.h"

namespace corvane {

class ScopedRoot {
 public:
  ScopedRoot(Engine* e, Value v) : e_(e), v_(v) { add_root(e_, &v_); }
  ~ScopedRoot() { remove_root(e_, &v_); }
  ScopedRoot(const ScopedRoot&) = delete;
  ScopedRoot& operator=(const ScopedRoot&) = delete;
  Value get() const { return v_; }
  void set(Value v) { v_ = v; }

 private:
  Engine* e_;
  Value v_;
};

}  // namespace corvane
