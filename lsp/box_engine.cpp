#include "lsp/box_engine.h"

#include "runtime/script_host.h"

namespace corvane {

BoxEngine::BoxEngine() : context_(std::make_unique<RunContext>()) {
  EngineHost host;
  host.modules = device_modules(*context_);
  host.context = context_.get();
  // A compiled script never runs here; a small cap is plenty.
  host.memory_cap = std::size_t{64} << 20;
  engine_.reset(create_engine(host));
}

BoxEngine::~BoxEngine() = default;

}  // namespace corvane
