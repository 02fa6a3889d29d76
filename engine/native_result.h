// The result of a native function, delivered when the function returns.
// set_return drops the arguments from the data stack, so it must come after
// the last get_arg; holding the result here makes every early return safe.
#pragma once

#include "engine/api.h"

namespace corvane {

class NativeResult {
 public:
  explicit NativeResult(Engine* e, Value initial = VALUE_UNDEFINED) : e_(e), value_(initial) {}
  ~NativeResult() { set_return(e_, value_); }
  NativeResult(const NativeResult&) = delete;
  NativeResult& operator=(const NativeResult&) = delete;

  NativeResult& operator=(Value v) {
    value_ = v;
    return *this;
  }
  Value value() const { return value_; }

 private:
  Engine* e_;
  Value value_;
};

}  // namespace corvane
