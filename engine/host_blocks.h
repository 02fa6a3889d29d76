// Blocks of host memory that scripts may read (and write) through foreign values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/value.h"

namespace corvane {

struct Engine;

// A block of host memory that scripts may read through foreign values.
struct HostBlock {
  std::uintptr_t address;
  std::size_t size;
  bool writable;
};

// Registers [p, p+size) as readable through foreign values, and returns the
// foreign value for p. Blocks must outlive the engine or be unregistered.
Value register_host_block(Engine* e, const void* p, std::size_t size, bool writable = false);
void unregister_host_block(Engine* e, const void* p);
// The block that contains [address, address+length), or null.
const HostBlock* find_host_block(Engine* e, std::uintptr_t address, std::size_t length);

}  // namespace corvane
