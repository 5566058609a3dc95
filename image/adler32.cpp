#include "image/adler32.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orvalis {

namespace {

constexpr uint32_t kAdlerMod = 65521;

#ifdef ORVALIS_X86_TARGETS
// adler32_of's steps 32 bytes at a time, while 32 are left: the weights 32
// down to 1 multiply the bytes and add them in pairs in one instruction.
// Built for AVX2 alone, and called only where the processor has it.
ORVALIS_FOR_AVX2 void adler_avx2(const uint8_t*& in, size_t& n, uint64_t& a, uint64_t& b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weights =
      _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                       13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  while (n >= 32) {
    const size_t blocks = std::min<size_t>(n / 32, 64);
    __m256i sums = zero, earlier = zero, weighted = zero;
    for (size_t k = 0; k < blocks; ++k, in += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
      earlier = _mm256_add_epi32(earlier, sums);
      sums = _mm256_add_epi32(sums, _mm256_sad_epu8(v, zero));
      weighted =
          _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
    }
    uint32_t s[8], e[8], w[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s), sums);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(e), earlier);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), weighted);
    uint64_t byte_sum = 0, earlier_sum = 0, weighted_sum = 0;
    // The byte sums stand in lanes 0, 2, 4 and 6.
    for (int i = 0; i < 8; i += 2) {
      byte_sum += s[i];
      earlier_sum += e[i];
    }
    for (int i = 0; i < 8; ++i) weighted_sum += w[i];
    b = (b + 32 * blocks * a + 32 * earlier_sum + weighted_sum) % kAdlerMod;
    a = (a + byte_sum) % kAdlerMod;
    n -= 32 * blocks;
  }
}

#endif

}  // namespace

uint32_t adler32_of(const uint8_t* in, size_t n, Isa most) {
  constexpr uint32_t kMod = kAdlerMod;
  uint64_t a = 1, b = 0;
  [[maybe_unused]] const bool sse2 = isa_taken(most, Isa::kSse2);
#ifdef ORVALIS_X86_TARGETS
  if (n >= 32 && isa_taken(most, Isa::kAvx2)) adler_avx2(in, n, a, b);
#endif
#ifdef __SSE2__
  // 16 bytes at a time: a gains their sum, b gains 16 times a and the bytes
  // weighted 16 down to 1. Blocks of 64 keep every lane within 32 bits.
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights_low = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weights_high = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (sse2 && n >= 16) {
    const size_t blocks = std::min<size_t>(n / 16, 64);
    __m128i sums = zero, earlier = zero, weighted = zero;
    for (size_t k = 0; k < blocks; ++k, in += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      earlier = _mm_add_epi32(earlier, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weights_low));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weights_high));
    }
    uint32_t s[4], e[4], w[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s), sums);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e), earlier);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), weighted);
    // The byte sums stand in lanes 0 and 2.
    b += 16 * blocks * a + 16 * (uint64_t(e[0]) + e[2]) + uint64_t(w[0]) + w[1] + w[2] + w[3];
    a += uint64_t(s[0]) + s[2];
    a %= kMod;
    b %= kMod;
    n -= 16 * blocks;
  }
#endif
  // 5552 bytes at most between reductions keep b within 32 bits.
  while (n > 0) {
    const size_t length = std::min<size_t>(n, 5552);
    for (size_t i = 0; i < length; ++i) {
      a += in[i];
      b += a;
    }
    a %= kMod;
    b %= kMod;
    in += length;
    n -= length;
  }
  return uint32_t(b << 16 | a);
}

}  // namespace orvalis
