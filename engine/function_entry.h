// What a call learns once of each script function it enters: the body's
// first instructions, NEW_SCOPE and the SET_ARGs of parameters with short
// names, so that later calls make the scope and bind the arguments at once
// instead of decoding and dispatching those instructions every time.
//
// An entry is right for the life of the engine: code at an offset never
// changes, the names are inline string words the collector never moves, and
// the local-name filter the parameters were noted in only gains bits.
#pragma once

#include <cstdint>

#include "engine/value.h"

namespace corvane {

// Parameters an entry binds at most; the rest are bound by their SET_ARGs.
constexpr std::uint32_t ENTRY_PARAMS = 8;

struct FunctionEntry {
  std::uint32_t body = UINT32_MAX;  // absolute offset of the body's first instruction
  // Absolute offset of the first instruction left to run; the body itself
  // when it does not start with NEW_SCOPE, and the entry then does nothing.
  std::uint32_t resume = 0;
  std::uint32_t params = 0;  // parameters bound on entry: argument i is names[i]
  Value names[ENTRY_PARAMS] = {};
};

// The entries of the functions entered last, by body offset.
struct FunctionEntries {
  FunctionEntry table[64];
};

inline std::uint32_t function_entry_slot(std::uint32_t body) {
  return static_cast<std::uint32_t>((body * 0x9E3779B1u) >> 26);
}

}  // namespace corvane
