#pragma once
// What the processor offers beyond the x86-64 baseline, asked at run time,
// for the loops that have a faster form there (compiled for it with a target
// attribute where ORVALIS_X86_TARGETS is defined).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVALIS_X86_TARGETS 1
#endif

namespace orvalis {

inline bool cpu_has_ssse3() {
#ifdef ORVALIS_X86_TARGETS
  return __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

}  // namespace orvalis
