#include "image/colour.h"

#include <cstdint>
#include <cstring>

#include "image/byte_view.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orvalis {

namespace {
// A colour word's 24-bit pixel as one word, blue in the low byte, then green,
// then red, a zero byte on top: the high stored byte's part (blue, the top of
// green) or'ed with the low stored byte's part (the rest of green, red).
struct PixelTables {
  uint32_t high[256];
  uint32_t low[256];
};
constexpr PixelTables make_pixel_tables() {
  PixelTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    t.high[b] = ((b >> 2) & 31) << 3 | (b & 3) << 14;
    t.low[b] = (b >> 5) << 11 | (b & 31) << 19;
  }
  return t;
}
constexpr PixelTables kPixels = make_pixel_tables();

uint32_t pixel_word(const uint8_t* stored) {
  return kPixels.high[stored[0]] | kPixels.low[stored[1]];
}

#ifdef __SSE2__
// Eight pixels from 16 stored bytes, as two 16-byte stores of which only the
// first 12 bytes each are the pixels' (the next pixels overwrite the rest):
// the caller leaves room for 28 bytes at dest. The words are byte-swapped,
// then each 5-bit component is moved to the top of its byte (component * 8).
void convert_eight(const uint8_t* source, uint8_t* dest) {
  const __m128i f8 = _mm_set1_epi16(0xF8), f800 = _mm_set1_epi16(short(0xF800));
  __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
  words = _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8));
  // 16-bit lanes: blue in the low byte, green in the high one; red.
  const __m128i blue_green = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(words, 7), f8),
                                          _mm_and_si128(_mm_slli_epi16(words, 6), f800));
  const __m128i red = _mm_and_si128(_mm_slli_epi16(words, 3), f8);
  // Four 32-bit pixels (blue, green, red, 0) to their 12 bytes: in each
  // 64-bit half the second pixel moves down by a byte next to the first,
  // then the upper half moves down by two bytes next to the lower.
  const __m128i low_pixel = _mm_set_epi32(0, -1, 0, -1);
  const __m128i high_pixel = _mm_set_epi32(0xFFFF, int(0xFF000000), 0xFFFF, int(0xFF000000));
  const __m128i low_six = _mm_set_epi32(0, 0, 0xFFFF, -1);
  const auto pack = [&](__m128i pixels) {
    const __m128i pairs = _mm_or_si128(_mm_and_si128(pixels, low_pixel),
                                       _mm_and_si128(_mm_srli_epi64(pixels, 8), high_pixel));
    return _mm_or_si128(_mm_and_si128(pairs, low_six), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), pack(_mm_unpacklo_epi16(blue_green, red)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 12),
                   pack(_mm_unpackhi_epi16(blue_green, red)));
}
#endif

#ifdef ORVALIS_X86_TARGETS

// Eight stored words at `at`, byte-swapped, each 5-bit component moved to the
// top of its byte: blue and green in one 16-bit lane (`blue_green`), red in
// the low byte of another (answered).
ORVALIS_FOR_SSSE3 __m128i split_eight(const uint8_t* at, __m128i& blue_green) {
  const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  const __m128i f8 = _mm_set1_epi16(0xF8), f800 = _mm_set1_epi16(short(0xF800));
  const __m128i words =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), swap);
  blue_green = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(words, 7), f8),
                            _mm_and_si128(_mm_slli_epi16(words, 6), f800));
  return _mm_and_si128(_mm_slli_epi16(words, 3), f8);
}

// 16 bytes of pixels: the bytes of blue_green and red that the two shuffles
// pick (an index of 0x80 picks 0).
ORVALIS_FOR_SSSE3 __m128i lay(__m128i blue_green, __m128i bg_at, __m128i red, __m128i red_at) {
  return _mm_or_si128(_mm_shuffle_epi8(blue_green, bg_at), _mm_shuffle_epi8(red, red_at));
}

// Sixteen pixels from 32 stored bytes to their 48, in three whole stores:
// with the reds packed to bytes, byte shuffles lay blue, green and red side
// by side. Built for SSSE3 alone, and called only where the processor has it.
ORVALIS_FOR_SSSE3 inline void convert_sixteen(const uint8_t* source, uint8_t* dest) {
  constexpr char z = char(0x80);
  __m128i bg0, bg1;
  const __m128i red0 = split_eight(source, bg0);
  const __m128i red1 = split_eight(source + 16, bg1);
  const __m128i red = _mm_packus_epi16(red0, red1);  // pixel i's red in byte i
  // Pixels 4 to 11's blue and green, for the middle store.
  const __m128i bg_mid = _mm_alignr_epi8(bg1, bg0, 8);
  const __m128i out0 = lay(bg0, _mm_setr_epi8(0, 1, z, 2, 3, z, 4, 5, z, 6, 7, z, 8, 9, z, 10), red,
                           _mm_setr_epi8(z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z));
  const __m128i out1 =
      lay(bg_mid, _mm_setr_epi8(3, z, 4, 5, z, 6, 7, z, 8, 9, z, 10, 11, z, 12, 13), red,
          _mm_setr_epi8(z, 5, z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z));
  const __m128i out2 =
      lay(bg1, _mm_setr_epi8(z, 6, 7, z, 8, 9, z, 10, 11, z, 12, 13, z, 14, 15, z), red,
          _mm_setr_epi8(10, z, z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), out0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 16), out1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 32), out2);
}

// A row's pixels sixteen at a time; answers how many it converted (width
// rounded down to a multiple of 16).
ORVALIS_FOR_SSSE3 uint32_t convert_sixteens(const uint8_t* source, uint8_t* dest, uint32_t width) {
  uint32_t col = 0;
  for (; width - col >= 16; col += 16, source += 32, dest += 48) convert_sixteen(source, dest);
  return col;
}

// Output byte j of 32 pixels: pixel j / 3's blue, green or red, as an index
// into blue_green (bytes 0 to 63: pixel i's blue at 2i, green at 2i + 1) and
// red (64 on: pixel i's red at 64 + 2i), for a two-table byte permute.
// Two permutes' worth; of the second only the first 32 are stored.
struct VbmiIndices {
  uint8_t at[128];
};
constexpr VbmiIndices make_vbmi_indices() {
  VbmiIndices t{};
  for (uint32_t j = 0; j < 96; ++j) {
    const uint32_t pixel = j / 3, part = j % 3;
    t.at[j] = uint8_t(part == 2 ? 64 + 2 * pixel : 2 * pixel + part);
  }
  return t;
}
constexpr VbmiIndices kVbmiIndices = make_vbmi_indices();

// A row's pixels 32 at a time with AVX-512 byte permutes: two permutes lay 96
// bytes of pixels out of the blue-green and red lanes of 32 words. Answers how
// many it converted.
ORVALIS_FOR_VBMI uint32_t convert_thirty_twos(const uint8_t* source, uint8_t* dest,
                                              uint32_t width) {
  const __m512i swap = _mm512_set_epi8(
      62, 63, 60, 61, 58, 59, 56, 57, 54, 55, 52, 53, 50, 51, 48, 49, 46, 47, 44, 45, 42, 43, 40,
      41, 38, 39, 36, 37, 34, 35, 32, 33, 30, 31, 28, 29, 26, 27, 24, 25, 22, 23, 20, 21, 18, 19,
      16, 17, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
  const __m512i f8 = _mm512_set1_epi16(0xF8), f800 = _mm512_set1_epi16(short(0xF800));
  const __m512i first = _mm512_loadu_si512(kVbmiIndices.at);
  const __m512i rest = _mm512_loadu_si512(kVbmiIndices.at + 64);
  uint32_t col = 0;
  for (; width - col >= 32; col += 32, source += 64, dest += 96) {
    const __m512i words = _mm512_shuffle_epi8(_mm512_loadu_si512(source), swap);
    const __m512i blue_green = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi16(words, 7), f8),
                                               _mm512_and_si512(_mm512_slli_epi16(words, 6), f800));
    const __m512i red = _mm512_and_si512(_mm512_slli_epi16(words, 3), f8);
    _mm512_storeu_si512(dest, _mm512_permutex2var_epi8(blue_green, first, red));
    _mm512_mask_storeu_epi8(dest + 64, 0xFFFFFFFF, _mm512_permutex2var_epi8(blue_green, rest, red));
  }
  return col;
}

#endif

// The forms of convert_row a call takes, asked once.
struct Forms {
  bool vbmi, ssse3, sse2;
};

// The row's pixels: 32 at a time with AVX-512 VBMI, sixteen with SSSE3, then
// eight with SSE2 while 28 bytes of the row are left (the stores reach 4 bytes
// past the eight pixels); then but the last as 4-byte stores, each
// overwritten from its fourth byte on by the next; the last pixel as 3 bytes.
void convert_row(const uint8_t* source, uint8_t* dest, uint32_t width,
                 [[maybe_unused]] Forms forms) {
  uint32_t col = 0;
#ifdef ORVALIS_X86_TARGETS
  if (forms.vbmi) col = convert_thirty_twos(source, dest, width);
  if (forms.ssse3) col += convert_sixteens(source + 2 * col, dest + 3 * col, width - col);
  source += 2 * col;
  dest += 3 * col;
#endif
#ifdef __SSE2__
  if (forms.sse2)
    for (; width - col >= 10; col += 8, source += 16, dest += 24) convert_eight(source, dest);
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; col + 1 < width; ++col, source += 2, dest += 3) {
    const uint32_t word = pixel_word(source);
    std::memcpy(dest, &word, 4);
  }
#endif
  for (; col < width; ++col, source += 2, dest += 3) {
    const uint32_t word = pixel_word(source);
    dest[0] = uint8_t(word);
    dest[1] = uint8_t(word >> 8);
    dest[2] = uint8_t(word >> 16);
  }
}
}  // namespace

Result rgb555_unpack(uint16_t value, uint8_t* out) {
  if (out == nullptr) return kBadArgument;
  out[0] = uint8_t(((value >> 10) & 31) * 8);
  out[1] = uint8_t(((value >> 5) & 31) * 8);
  out[2] = uint8_t((value & 31) * 8);
  return kOk;
}

Result dec_ss_pal(const uint8_t* colours, uint8_t* palette, uint32_t count) {
  if (count == 0 || colours == nullptr || palette == nullptr) return kBadArgument;
  const ByteView stored{colours, 2 * size_t(count)};
  for (uint32_t i = 0; i < count; ++i) {
    rgb555_unpack(stored.be16(2 * size_t(i)), palette + 4 * i);
    palette[4 * i + 3] = 0;
  }
  return kOk;
}

Result dec_ss_hc(const uint8_t* source, uint8_t* dest, uint32_t width, uint32_t height) {
  // Widened: a size that wrapped around 32 bits would copy a small part of
  // the source while the loop below reads all of it. Pictures of 4 GiB of
  // colour words and more are refused like empty ones.
  const uint64_t size64 = uint64_t(width) * height * 2;
  if (size64 == 0 || size64 > UINT32_MAX || source == nullptr || dest == nullptr)
    return kBadArgument;
  const uint32_t pad = width % 4;
  if (dest == source) {
    // In place, from the last pixel back: a pixel's 3 bytes (and a row's
    // padding) land at or after its own 2, past every word not read yet.
    const size_t stride = size_t(width) * 3 + pad;
    for (uint32_t row = height; row-- > 0;) {
      uint8_t* out = dest + size_t(row) * stride;
      std::memset(out + size_t(width) * 3, 0, pad);
      const uint8_t* in = source + size_t(row) * width * 2;
      uint32_t col = width;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      // A 4-byte store from the byte before the pixel's: that byte is the
      // previous pixel's last, written next.
      for (; col > 1;) {
        --col;
        const uint32_t word = pixel_word(in + 2 * size_t(col)) << 8;
        std::memcpy(out + 3 * size_t(col) - 1, &word, 4);
      }
#endif
      while (col-- > 0) {
        const uint32_t word = pixel_word(in + 2 * size_t(col));
        uint8_t* px = out + 3 * size_t(col);
        px[0] = uint8_t(word);
        px[1] = uint8_t(word >> 8);
        px[2] = uint8_t(word >> 16);
      }
    }
    return kOk;
  }
  return dec_ss_hc_rows(source, ptrdiff_t(width) * 2, dest, width, height);
}

Result dec_ss_hc_rows(const uint8_t* source, ptrdiff_t source_stride, uint8_t* dest, uint32_t width,
                      uint32_t height, Isa most) {
  const uint64_t size64 = uint64_t(width) * height * 2;
  if (size64 == 0 || size64 > UINT32_MAX || source == nullptr || dest == nullptr)
    return kBadArgument;
  const uint32_t pad = width % 4;
  const Forms forms{isa_taken(most, Isa::kAvx512Vbmi), isa_taken(most, Isa::kSsse3),
                    isa_taken(most, Isa::kSse2)};
  for (uint32_t row = 0; row < height; ++row) {
    // Each row's start worked out afresh: stepping past the last row upwards
    // would point before the buffer.
    convert_row(source + ptrdiff_t(row) * source_stride, dest, width, forms);
    dest += size_t(width) * 3;
    std::memset(dest, 0, pad);
    dest += pad;
  }
  return kOk;
}

uint16_t rgb555_pack(const uint8_t* bgr, uint16_t kept, bool& rounded) {
  rounded = ((bgr[0] | bgr[1] | bgr[2]) & 7) != 0;
  return uint16_t((kept & 0x8000) | (bgr[0] >> 3) << 10 | (bgr[1] >> 3) << 5 | bgr[2] >> 3);
}

namespace {
// Packs one colour into the stored word at `word`, keeping its bit 15.
bool pack_into(const uint8_t* bgr, uint8_t* word) {
  bool rounded = false;
  const uint16_t value = rgb555_pack(bgr, uint16_t(word[0] << 8), rounded);  // bit 15 is there
  word[0] = uint8_t(value >> 8);
  word[1] = uint8_t(value);
  return rounded;
}
}  // namespace

uint32_t enc_ss_pal(const uint8_t* palette, uint8_t* colours, uint32_t count) {
  uint32_t rounded = 0;
  for (uint32_t i = 0; i < count; ++i) rounded += pack_into(palette + 4 * i, colours + 2 * i);
  return rounded;
}

uint32_t enc_ss_hc(const uint8_t* rows, uint8_t* words, uint32_t width, uint32_t height) {
  uint32_t rounded = 0;
  const uint32_t pad = width % 4;
  for (uint32_t row = 0; row < height; ++row, rows += pad)
    for (uint32_t col = 0; col < width; ++col, rows += 3, words += 2)
      rounded += pack_into(rows, words);
  return rounded;
}

uint32_t enc_ss_hc_rgba(const uint8_t* rgba, uint8_t* words, size_t count) {
  uint32_t rounded = 0;
  size_t i = 0;
#ifdef __SSE2__
  // Eight pixels at a time, each read as one little-endian word R | G << 8 |
  // B << 16 | A << 24: the components' top five bits shifted into place,
  // packed to 16 bits, byte-swapped, bit 15 kept from the word replaced.
  const __m128i low_bits = _mm_set1_epi32(0x070707), zero = _mm_setzero_si128();
  const __m128i red = _mm_set1_epi32(0x1F), green = _mm_set1_epi32(0x3E0);
  const __m128i blue = _mm_set1_epi32(0x7C00), kept = _mm_set1_epi16(0x80);
  const auto word = [&](__m128i x) {
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(x, 3), red),
                                     _mm_and_si128(_mm_srli_epi32(x, 6), green)),
                        _mm_and_si128(_mm_srli_epi32(x, 9), blue));
  };
  for (; i + 8 <= count; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * i + 16));
    const int exact =
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(a, low_bits), zero))) |
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(b, low_bits), zero))) << 4;
    uint32_t bits = uint32_t(exact);  // popcount of 8 bits, without a call
    bits = bits - ((bits >> 1) & 0x55);
    bits = (bits & 0x33) + ((bits >> 2) & 0x33);
    rounded += 8 - ((bits + (bits >> 4)) & 0x0F);
    __m128i w = _mm_packs_epi32(word(a), word(b));  // below 0x8000: nothing saturates
    w = _mm_or_si128(_mm_slli_epi16(w, 8), _mm_srli_epi16(w, 8));
    __m128i* at = reinterpret_cast<__m128i*>(words + 2 * i);
    w = _mm_or_si128(w, _mm_and_si128(_mm_loadu_si128(at), kept));
    _mm_storeu_si128(at, w);
  }
#endif
  for (; i < count; ++i) {
    const uint8_t bgr[3] = {rgba[4 * i + 2], rgba[4 * i + 1], rgba[4 * i]};
    rounded += pack_into(bgr, words + 2 * i);
  }
  return rounded;
}

}  // namespace orvalis
