#pragma once
// What the processor offers beyond the x86-64 baseline, asked at run time,
// for the loops that have a faster form there (compiled for it with a target
// attribute where ORVALIS_X86_TARGETS is defined).
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVALIS_X86_TARGETS 1
#include <immintrin.h>
// A function compiled for an instruction set beyond the baseline, called
// only where isa_available says the processor has it.
#define ORVALIS_FOR_SSSE3 __attribute__((target("ssse3")))
#define ORVALIS_FOR_CLMUL __attribute__((target("pclmul,sse2")))
#define ORVALIS_FOR_AVX2 __attribute__((target("avx2")))
#define ORVALIS_FOR_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#endif

namespace orvalis {

// The instruction sets those loops have forms for, oldest first. A loop
// given one as its ceiling takes its widest form up to it that the
// processor offers. Every form gives the same bytes, and the tests compare
// them: this machine alone runs only the widest. SSE2 is the x86-64
// baseline; below it lies the portable form, which other processors run.
enum class Isa : uint8_t { kPortable, kSse2, kSsse3, kPclmul, kAvx2, kAvx512Vbmi };
constexpr Isa kWidestIsa = Isa::kAvx512Vbmi;
constexpr Isa kEveryIsa[] = {Isa::kPortable, Isa::kSse2, Isa::kSsse3,
                             Isa::kPclmul,   Isa::kAvx2, Isa::kAvx512Vbmi};

inline bool isa_available(Isa isa) {
  switch (isa) {
    case Isa::kPortable:
      return true;
    case Isa::kSse2:
#ifdef __SSE2__
      return true;
#else
      return false;
#endif
#ifdef ORVALIS_X86_TARGETS
    case Isa::kSsse3:
      return __builtin_cpu_supports("ssse3");
    case Isa::kPclmul:
      return __builtin_cpu_supports("pclmul");
    case Isa::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Isa::kAvx512Vbmi:  // with the byte and word forms it needs
      return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
#endif
    default:
      return false;
  }
}

// Whether a loop under the ceiling `most` takes its form for `isa`.
inline bool isa_taken(Isa most, Isa isa) {
  return most >= isa && isa_available(isa);
}

}  // namespace orvalis
