#include "image/crc32.h"

#include <zlib.h>

namespace orvalis {

namespace {

#ifdef ORVALIS_X86_TARGETS

ORVALIS_FOR_CLMUL __m128i load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The lane carried forward by the two powers of x in k, and the next lane.
ORVALIS_FOR_CLMUL __m128i fold(__m128i lane, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)),
      next);
}

// Four 16-byte lanes folded forward by carry-less multiplication, 64 bytes a
// step, then into one lane, then to 64 bits and by Barrett reduction to the
// 32 of the CRC. The constants are powers of x modulo the polynomial, in the
// reflected domain: x^(512+64) and x^512 fold four lanes, x^(128+64) and
// x^128 one, x^64 the last 64 bits; then the polynomial and its quotient.
// crc: the register (not inverted); n at least 64 and a multiple of 16.
ORVALIS_FOR_CLMUL uint32_t crc_folded(const uint8_t* in, size_t n, uint32_t crc) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

  __m128i x1 = _mm_xor_si128(load(in), _mm_cvtsi32_si128(int(crc)));
  __m128i x2 = load(in + 16), x3 = load(in + 32), x4 = load(in + 48);
  in += 64;
  n -= 64;
  for (; n >= 64; in += 64, n -= 64) {
    x1 = fold(x1, k1k2, load(in));
    x2 = fold(x2, k1k2, load(in + 16));
    x3 = fold(x3, k1k2, load(in + 32));
    x4 = fold(x4, k1k2, load(in + 48));
  }
  x1 = fold(x1, k3k4, x2);
  x1 = fold(x1, k3k4, x3);
  x1 = fold(x1, k3k4, x4);
  for (; n >= 16; in += 16, n -= 16) x1 = fold(x1, k3k4, load(in));

  // 128 bits to 64.
  x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), x2);
  // Barrett reduction to 32.
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), poly, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

#endif

}  // namespace

uint32_t crc32_of(const uint8_t* in, size_t n, Isa most) {
  uint32_t crc = 0;
#ifdef ORVALIS_X86_TARGETS
  // Below some hundreds of bytes zlib's tables are as quick.
  constexpr size_t kFoldedFrom = 256;
  if (n >= kFoldedFrom && isa_taken(most, Isa::kPclmul)) {
    const size_t folded = n & ~size_t(15);
    crc = ~crc_folded(in, folded, ~uint32_t(0));
    in += folded;
    n -= folded;
  }
#else
  (void)most;
#endif
  return uint32_t(crc32(crc, in, uInt(n)));
}

}  // namespace orvalis
