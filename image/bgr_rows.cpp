#include "image/bgr_rows.h"

namespace orvalis {

namespace {

#ifdef ORVALIS_X86_TARGETS
// The steps below go on while a 16-byte load or store stays inside the
// 3 * width bytes of the BMP row: from pixel x while 3x + 16 <= 3 * width,
// which makes (width - 2) / 4 steps from 6 pixels on (counted first, so that
// the loop is a counted one). Each answers how many pixels it converted.
size_t steps_of(size_t width) {
  return width < 6 ? 0 : (width - 2) / 4;
}

ORVALIS_FOR_SSSE3 size_t rgba_fours(const uint8_t* bgr, uint8_t* rgba, size_t width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  const size_t steps = steps_of(width);
  for (size_t k = 0; k < steps; ++k, bgr += 12, rgba += 16) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba),
                     _mm_or_si128(_mm_shuffle_epi8(in, order), opaque));
  }
  return 4 * steps;
}

ORVALIS_FOR_SSSE3 size_t bgr_fours(const uint8_t* rgba, uint8_t* bgr, size_t width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const size_t steps = steps_of(width);
  for (size_t k = 0; k < steps; ++k, rgba += 16, bgr += 12)
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(bgr),
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba)), order));
  return 4 * steps;
}
#else
size_t rgba_fours(const uint8_t*, uint8_t*, size_t) {
  return 0;
}
size_t bgr_fours(const uint8_t*, uint8_t*, size_t) {
  return 0;
}
#endif

// Pixels x on, one at a time: the first and last samples swapped, and
// alpha 255 when the output has it.
template <size_t kIn, size_t kOut>
void swap_from(const uint8_t* in, uint8_t* out, size_t x, size_t width) {
  for (in += kIn * x, out += kOut * x; x < width; ++x, in += kIn, out += kOut) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    if constexpr (kOut == 4) out[3] = 255;
  }
}

}  // namespace

void bgr_row_to_rgba(const uint8_t* bgr, uint8_t* rgba, size_t width, Isa most) {
  swap_from<3, 4>(bgr, rgba, isa_taken(most, Isa::kSsse3) ? rgba_fours(bgr, rgba, width) : 0,
                  width);
}

void rgba_row_to_bgr(const uint8_t* rgba, uint8_t* bgr, size_t width, Isa most) {
  swap_from<4, 3>(rgba, bgr, isa_taken(most, Isa::kSsse3) ? bgr_fours(rgba, bgr, width) : 0, width);
}

}  // namespace orvalis
