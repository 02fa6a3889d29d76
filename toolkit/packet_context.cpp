// The parser registry and clock of one run.
#include "toolkit/packet_context.h"

#include <algorithm>
#include <chrono>

namespace corvane {

std::int64_t PacketContext::now_ms() const {
  if (clock_ms) return clock_ms();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool PacketContext::add(std::unique_ptr<PacketBlock> block) {
  if (!block || blocks_.size() >= MAX_PARSERS) return false;
  blocks_.push_back(std::move(block));
  return true;
}

PacketBlock* PacketContext::find(const void* p, PacketBlock::Kind k) const {
  // Compare addresses first: a foreign value a script carried over from
  // elsewhere must not be read before it is known to be one of ours.
  auto it = std::find_if(blocks_.begin(), blocks_.end(),
                         [p](const std::unique_ptr<PacketBlock>& b) { return b.get() == p; });
  if (it == blocks_.end() || (*it)->kind != k) return nullptr;
  return it->get();
}

}  // namespace corvane
