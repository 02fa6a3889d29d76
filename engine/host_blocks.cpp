// Blocks of host memory that scripts may read (and write) through foreign
// values: the engine keeps the list; a foreign access must fall inside one.
#include "engine/host_blocks.h"

#include "engine/engine.h"

namespace corvane {

Value register_host_block(Engine* e, const void* p, std::size_t size, bool writable) {
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
  for (HostBlock& b : e->foreign.blocks) {
    if (b.address == address) {
      b.size = size;
      b.writable = writable;
      return make_foreign(p);
    }
  }
  e->foreign.blocks.push_back(HostBlock{address, size, writable});
  return make_foreign(p);
}

void unregister_host_block(Engine* e, const void* p) {
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
  for (std::size_t i = 0; i < e->foreign.blocks.size(); ++i) {
    if (e->foreign.blocks[i].address == address) {
      e->foreign.blocks.erase(e->foreign.blocks.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

const HostBlock* find_host_block(Engine* e, std::uintptr_t address, std::size_t length) {
  for (const HostBlock& b : e->foreign.blocks) {
    if (address < b.address) continue;
    std::uintptr_t rel = address - b.address;
    if (rel < b.size && length <= b.size - rel) return &b;
    if (rel == b.size && length == 0) return &b;
  }
  return nullptr;
}

}  // namespace corvane
