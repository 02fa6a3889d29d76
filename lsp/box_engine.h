// An engine with the globals and modules a run of the default box starts
// with, that never runs a script: the compiler reads `case` values from it
// and the catalog reads the names that really exist.
#pragma once

#include <memory>

#include "engine/api.h"

namespace corvane {

struct RunContext;

class BoxEngine {
 public:
  BoxEngine();
  ~BoxEngine();
  BoxEngine(const BoxEngine&) = delete;
  BoxEngine& operator=(const BoxEngine&) = delete;
  Engine* get() const { return engine_.get(); }

 private:
  std::unique_ptr<RunContext> context_;
  EngineOwner engine_;
};

}  // namespace corvane
