#include "image/png_filter.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "image/bmp.h"

namespace orvalis {

namespace {

// Of left, above and upper left, the one nearest to left + above - upper
// left, ties in that order. Written without branches and in 16 bits, so that
// the loop over a row compiles to vector code, eight samples at a time.
inline uint8_t paeth(uint8_t left, uint8_t up, uint8_t upper_left) {
  const int16_t a = left, b = up, c = upper_left;
  const int16_t pa = int16_t(std::abs(int16_t(b - c)));
  const int16_t pb = int16_t(std::abs(int16_t(a - c)));
  const int16_t pc = int16_t(std::abs(int16_t(a + b - c - c)));
  const int16_t bc = pb <= pc ? b : c;
  return uint8_t(pa <= pb && pa <= pc ? a : bc);
}

#ifdef __SSE2__
__m128i load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// paeth() of sixteen samples at once, in 8 bits: with pa = |b - c| and pb =
// |a - c|, |a + b - 2c| is pa + pb where a - c and b - c have the same sign
// and |pa - pb| where they do not. Where the sum passes 255 it stays at 255,
// which is still no less than pa and pb, as the sum is: the comparisons come
// out the same.
__m128i paeth16(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i b_minus_c = _mm_subs_epu8(b, c), c_minus_b = _mm_subs_epu8(c, b);
  const __m128i a_minus_c = _mm_subs_epu8(a, c), c_minus_a = _mm_subs_epu8(c, a);
  const __m128i pa = _mm_or_si128(b_minus_c, c_minus_b);
  const __m128i pb = _mm_or_si128(a_minus_c, c_minus_a);
  // All ones where b <= c, and where a <= c: where one equals c, its
  // difference is 0 and either sum gives the other.
  const __m128i b_below = _mm_cmpeq_epi8(b_minus_c, zero);
  const __m128i a_below = _mm_cmpeq_epi8(a_minus_c, zero);
  const __m128i differ = _mm_xor_si128(b_below, a_below);
  const __m128i apart = _mm_or_si128(_mm_subs_epu8(pa, pb), _mm_subs_epu8(pb, pa));
  const __m128i pc =
      _mm_or_si128(_mm_and_si128(differ, apart), _mm_andnot_si128(differ, _mm_adds_epu8(pa, pb)));
  // x <= y where x - y saturates to 0.
  const __m128i pa_least = _mm_and_si128(_mm_cmpeq_epi8(_mm_subs_epu8(pa, pb), zero),
                                         _mm_cmpeq_epi8(_mm_subs_epu8(pa, pc), zero));
  const __m128i pb_less = _mm_cmpeq_epi8(_mm_subs_epu8(pb, pc), zero);
  const __m128i bc = _mm_or_si128(_mm_and_si128(pb_less, b), _mm_andnot_si128(pb_less, c));
  return _mm_or_si128(_mm_and_si128(pa_least, a), _mm_andnot_si128(pa_least, bc));
}
#endif

// One row through None or Up: `row` and `above` hold `bytes` bytes (above
// is all zero for the first row). Paeth, used at 24 bits only, is
// paeth_rgb_row.
void filter_row(PngFilter filter, const uint8_t* row, const uint8_t* above, size_t bytes,
                uint8_t* out) {
  *out++ = uint8_t(filter);
  if (filter == PngFilter::kUp) {
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(row[i] - above[i]);
  } else {
    std::memcpy(out, row, bytes);
  }
}

// BMP rows hold 24-bit pixels as blue, green, red; PNG as red, green, blue.
// Every filter works on each sample with the same sample of its neighbours,
// so a row filtered in BMP order becomes the PNG row by the same swap.
#ifdef __SSE2__
// Five pixels in 16 bytes with byte 3k and 3k + 2 of each swapped; byte 15
// as it was.
__m128i swap_five(__m128i v) {
  const __m128i first = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
  const __m128i middle = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, -1);
  const __m128i last = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
  return _mm_or_si128(
      _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), first), _mm_and_si128(v, middle)),
      _mm_and_si128(_mm_slli_si128(v, 2), last));
}
#endif

void swap_red_blue(uint8_t* samples, size_t pixels, bool sse2) {
  size_t i = 0;
#ifdef __SSE2__
  // Each load before the store that overlaps it: a load of bytes just
  // stored, in part, would wait for the store.
  if (sse2 && 3 * pixels >= 16) {
    __m128i v = load(samples);
    for (;; i += 5) {
      __m128i* at = reinterpret_cast<__m128i*>(samples + 3 * i);
      const bool more = 3 * (i + 5) + 16 <= 3 * pixels;
      const __m128i next = more ? load(samples + 3 * (i + 5)) : v;
      _mm_storeu_si128(at, swap_five(v));
      if (!more) {
        i += 5;
        break;
      }
      v = next;
    }
  }
#else
  (void)sse2;
#endif
  for (uint8_t* at = samples + 3 * i; i < pixels; ++i, at += 3) std::swap(at[0], at[2]);
}

#ifdef ORVALIS_X86_TARGETS
// paeth16 on 32 samples: the same steps, in 256 bits.
ORVALIS_FOR_AVX2 __m256i paeth32(__m256i a, __m256i b, __m256i c) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i b_minus_c = _mm256_subs_epu8(b, c), c_minus_b = _mm256_subs_epu8(c, b);
  const __m256i a_minus_c = _mm256_subs_epu8(a, c), c_minus_a = _mm256_subs_epu8(c, a);
  const __m256i pa = _mm256_or_si256(b_minus_c, c_minus_b);
  const __m256i pb = _mm256_or_si256(a_minus_c, c_minus_a);
  const __m256i differ =
      _mm256_xor_si256(_mm256_cmpeq_epi8(b_minus_c, zero), _mm256_cmpeq_epi8(a_minus_c, zero));
  const __m256i apart = _mm256_or_si256(_mm256_subs_epu8(pa, pb), _mm256_subs_epu8(pb, pa));
  const __m256i pc = _mm256_blendv_epi8(_mm256_adds_epu8(pa, pb), apart, differ);
  const __m256i pa_least = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(pa, pb), zero),
                                            _mm256_cmpeq_epi8(_mm256_subs_epu8(pa, pc), zero));
  const __m256i pb_less = _mm256_cmpeq_epi8(_mm256_subs_epu8(pb, pc), zero);
  return _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, pb_less), a, pa_least);
}

// 16 bytes at `at` in the low half and 16 at at + 15 in the high: five
// pixels in each half.
ORVALIS_FOR_AVX2 __m256i load_ten(const uint8_t* at) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load(at)), load(at + 15), 1);
}

// paeth_rgb_row's steps ten pixels at a time, from sample i while 31 bytes
// are left; answers where it stopped. Built for AVX2 alone, and called only
// where the processor has it.
ORVALIS_FOR_AVX2 size_t paeth_rgb_ten(const uint8_t* row, const uint8_t* above, size_t bytes,
                                      uint8_t* out, size_t i) {
  const __m256i swap = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15, 2, 1,
                                        0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  for (; i + 31 <= bytes; i += 30) {
    const __m256i predicted =
        paeth32(load_ten(row + i - 3), load_ten(above + i), load_ten(above + i - 3));
    const __m256i filtered =
        _mm256_shuffle_epi8(_mm256_sub_epi8(load_ten(row + i), predicted), swap);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(filtered));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 15),
                     _mm256_extracti128_si256(filtered, 1));
  }
  return i;
}

#endif

// A 24-bit row through Paeth, written in PNG order: the swap is made on the
// filtered samples before they are stored, ten pixels a step with AVX2
// (`avx2`), then five with SSE2 (`sse2`), then one. Each step's last byte is
// written again by the next step or by the pixels after.
void paeth_rgb_row(const uint8_t* row, const uint8_t* above, size_t pixels, bool avx2, bool sse2,
                   uint8_t* out) {
  *out++ = uint8_t(PngFilter::kPaeth);
  const size_t bytes = 3 * pixels;
  uint8_t filtered[3];
  // The first pixel has no left or upper left: Paeth of zeros is Up.
  for (size_t k = 0; k < 3; ++k) filtered[k] = uint8_t(row[k] - above[k]);
  out[0] = filtered[2];
  out[1] = filtered[1];
  out[2] = filtered[0];
  size_t i = 3;
#ifdef ORVALIS_X86_TARGETS
  if (avx2) i = paeth_rgb_ten(row, above, bytes, out, i);
#else
  (void)avx2;
#endif
#ifdef __SSE2__
  for (; sse2 && i + 16 <= bytes; i += 15) {
    const __m128i predicted = paeth16(load(row + i - 3), load(above + i), load(above + i - 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     swap_five(_mm_sub_epi8(load(row + i), predicted)));
  }
#endif
  for (; i < bytes; i += 3) {
    for (size_t k = 0; k < 3; ++k)
      filtered[k] = uint8_t(row[i + k] - paeth(row[i + k - 3], above[i + k], above[i + k - 3]));
    out[i] = filtered[2];
    out[i + 1] = filtered[1];
    out[i + 2] = filtered[0];
  }
#ifndef __SSE2__
  (void)sse2;
#endif
}

}  // namespace

size_t png_row_bytes(const Picture& p) {
  return (size_t(p.width) * p.depth + 7) / 8;
}

size_t png_filtered_bytes(const Picture& p) {
  return (png_row_bytes(p) + 1) * size_t(p.height);
}

void filter_rows(const Picture& p, PngFilter filter, Isa most, uint8_t* filtered) {
  const bool paletted = p.depth <= 8;
  const size_t row_bytes = png_row_bytes(p);
  uint8_t* const zeros = filtered + png_filtered_bytes(p);
  std::memset(zeros, 0, row_bytes);
  const size_t stride = bmp_stride(p.width, p.depth);
  const uint8_t* above = zeros;
  uint8_t* at = filtered;
  const bool avx2 = filter == PngFilter::kPaeth && isa_taken(most, Isa::kAvx2);
  const bool sse2 = isa_taken(most, Isa::kSse2);
  for (int32_t y = 0; y < p.height; ++y, at += row_bytes + 1) {
    const uint8_t* row = p.pixels + size_t(y) * stride;
    if (filter == PngFilter::kPaeth) {
      paeth_rgb_row(row, above, size_t(p.width), avx2, sse2, at);
    } else {
      filter_row(filter, row, above, row_bytes, at);
      if (!paletted) swap_red_blue(at + 1, size_t(p.width), sse2);
    }
    above = row;
  }
}

}  // namespace orvalis
