// The per-run context of the `Packet` module: the box clock and the registry
// of parser control blocks.
//
// How the runtime plugs it in (one context per run):
//
//   corvane::PacketContext packets;
//   packets.clock_ms = [&] { return box_clock_now_ms(); };
//   host.modules.push_back([&packets](corvane::Engine* e, corvane::Value g) {
//     corvane::register_packet(e, g, &packets);
//   });
//   ... run the script ...
//   packets.clear();   // in finish_run, after the engine is gone
//
// The context must outlive the engine it was registered with. Parsers made by
// `create` keep their blocks here until clear(); a parser object reclaimed by
// the collector does not free its block earlier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/api.h"

namespace corvane {

// One parser's native state. Each protocol derives its own block; the kind
// lets `parse` refuse a block that belongs to another protocol.
struct PacketBlock {
  enum Kind : int { MODBUS, HJ212, MQTT, SIMPLE, HTTP };
  explicit PacketBlock(Kind k) : kind(k) {}
  virtual ~PacketBlock() = default;
  PacketBlock(const PacketBlock&) = delete;
  PacketBlock& operator=(const PacketBlock&) = delete;
  const Kind kind;
};

class PacketContext {
 public:
  // More parsers than this in one run are refused by `create`.
  static constexpr std::size_t MAX_PARSERS = 100;

  PacketContext() = default;
  PacketContext(const PacketContext&) = delete;
  PacketContext& operator=(const PacketContext&) = delete;

  // Box clock in milliseconds since the epoch. Empty: the host's wall clock.
  std::function<std::int64_t()> clock_ms;

  std::int64_t now_ms() const;
  // Takes ownership of a new block; false (block freed) when the registry is full.
  bool add(std::unique_ptr<PacketBlock> block);
  // The block at address p when it is registered here and of kind k, else nullptr.
  // Never dereferences p before it is known to be a registered block.
  PacketBlock* find(const void* p, PacketBlock::Kind k) const;
  std::size_t count() const { return blocks_.size(); }
  // Frees every block; the end of a run.
  void clear() { blocks_.clear(); }

 private:
  std::vector<std::unique_ptr<PacketBlock>> blocks_;
};

// Sets the global `Packet` object on `global`. Call it from the engine's module
// list; `ctx` serves every `Packet` call of that engine.
void register_packet(Engine* e, Value global, PacketContext* ctx);

}  // namespace corvane
