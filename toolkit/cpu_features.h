// Which x86 instruction-set extensions this CPU offers, read with CPUID.
// GCC and clang both accept <cpuid.h>; clang 14 rejects
// __builtin_cpu_supports("sha"), which the fuzzing build needs.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

namespace corvane::cpu {

struct Features {
  bool sse2 = false;
  bool sse41 = false;
  bool aes = false;
  bool sha = false;
};

inline Features read_features() {
  Features f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    f.sse2 = (d >> 26) & 1;
    f.sse41 = (c >> 19) & 1;
    f.aes = (c >> 25) & 1;
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) f.sha = (b >> 29) & 1;
  return f;
}

// Read once; CPUID does not change while the process runs.
inline const Features& features() {
  static const Features f = read_features();
  return f;
}

}  // namespace corvane::cpu
#endif
