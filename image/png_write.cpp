// PNG files written in one piece, without libpng: the chunks are few and
// fixed, the rows are filtered into one buffer and compressed in one call,
// and the file is built in the caller's vector.
//
//   signature  137 'P' 'N' 'G' 13 10 26 10
//   chunk      u32 length (of the data), 4-byte type, data, u32 CRC-32 of
//              type and data (all numbers big-endian)
//   IHDR       u32 width, u32 height, u8 bit depth, u8 colour type (2 RGB,
//              3 palette), u8 0 (deflate), u8 0 (adaptive filters), u8 0
//              (not interlaced)
//   PLTE       red, green, blue of each palette entry
//   tRNS       alpha of the first palette entries (here one: entry 0)
//   IDAT       the zlib stream of the filtered rows: each row is a filter
//              byte and the row's bytes (width * depth bits, whole bytes)
//   IEND       no data
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "image/adler32.h"
#include "image/bmp.h"
#include "image/cpu_features.h"
#include "image/crc32.h"
#include "image/deflate_runs.h"
#include "image/encode.h"

namespace orvalis {

namespace {

constexpr uint8_t kSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
constexpr size_t kChunkFrame = 12;  // length, type, CRC
constexpr size_t kIhdrBytes = 13;
// One IDAT chunk holds the whole stream, and a chunk less than 2^31 bytes:
// pictures whose filtered rows pass a gigabyte are refused.
constexpr uint64_t kMaxFilteredBytes = uint64_t(1) << 30;

// The row filters used here, by their number in the filter byte.
enum Filter : uint8_t { kNone = 0, kUp = 2, kPaeth = 4 };

void put_be32(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v >> 24);
  at[1] = uint8_t(v >> 16);
  at[2] = uint8_t(v >> 8);
  at[3] = uint8_t(v);
}

// Writes the chunk's length and type at `at`; its data follows.
uint8_t* begin_chunk(uint8_t* at, const char* type, size_t length) {
  put_be32(at, uint32_t(length));
  std::memcpy(at + 4, type, 4);
  return at + 8;
}

// Writes the CRC after the data of the chunk that begins at `chunk`.
uint8_t* end_chunk(uint8_t* chunk, size_t length) {
  uint8_t* crc_at = chunk + 8 + length;
  put_be32(crc_at, crc32_of(chunk + 4, 4 + length));
  return crc_at + 4;
}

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
void filter_row(Filter filter, const uint8_t* row, const uint8_t* above, size_t bytes,
                uint8_t* out) {
  *out++ = filter;
  if (filter == kUp) {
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
  *out++ = kPaeth;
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

// Whether the data repeats itself enough for a search for matches to pay.
// The four bytes at every fourth position are looked up, by a hash, among
// those at the positions looked at before; finding them there is a repeat
// (or a first word of zeros, which only adds one). A repeat at any distance
// d shows at a distance that is a multiple of both d and 4, so runs and
// repeated rows and patterns all show. Pictures of noise have next to none;
// the pictures here with anything drawn have a repeat at one look in four
// or more. The answer is yes once one look in kRepeatShare has been a
// repeat, after the first kFirstLooks looks or at the end.
constexpr size_t kSearchedAlways = 256;
constexpr size_t kRepeatShare = 16;
constexpr size_t kFirstLooks = 256;
bool repeats(const uint8_t* in, size_t n) {
  constexpr int kHashBits = 12;
  uint32_t seen[size_t(1) << kHashBits] = {};
  size_t looks = 0, found = 0;
  for (size_t i = 0; i + 4 <= n;) {
    // In runs of kFirstLooks looks, without a branch on what is found.
    for (const size_t end = std::min(n - 3, i + 4 * kFirstLooks); i < end; i += 4, ++looks) {
      uint32_t word;
      std::memcpy(&word, in + i, 4);
      uint32_t& slot = seen[(word * 2654435761u) >> (32 - kHashBits)];
      found += slot == word;
      slot = word;
    }
    if (found * kRepeatShare >= looks) return true;
  }
  return false;
}

// zlib's full search, with its strategy for filtered rows, of n bytes into
// room bytes at out: the bytes written, or 0 when they do not fit or zlib
// fails (out of memory). The window is no larger than n needs. zlib writes
// the raw deflate blocks; the stream's head and its Adler-32 (which zlib
// would compute more slowly) are written here, as zlib would.
size_t zlib_stream(int level, const uint8_t* in, size_t n, uint8_t* out, size_t room) {
  constexpr size_t kFrame = 2 + 4;
  if (room < kFrame) return 0;
  int window_bits = 15;
  while (window_bits > 9 && (size_t(1) << (window_bits - 1)) >= n + 262) --window_bits;
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -window_bits, 8, Z_FILTERED) != Z_OK) return 0;
  z.next_in = const_cast<uint8_t*>(in);
  z.avail_in = uInt(n);
  z.next_out = out + 2;
  z.avail_out = uInt(room - kFrame);
  const bool whole = deflate(&z, Z_FINISH) == Z_STREAM_END;
  const size_t written = size_t(z.total_out);
  deflateEnd(&z);
  if (!whole) return 0;
  // Method 8 (deflate) and the window; the compression level in two bits;
  // and check bits that make the two bytes a multiple of 31.
  const unsigned head = (8u | unsigned(window_bits - 8) << 4) << 8 | unsigned(level < 2    ? 0
                                                                              : level < 6  ? 1
                                                                              : level == 6 ? 2
                                                                                           : 3)
                                                                         << 6;
  const unsigned checked = head + 31 - head % 31;
  out[0] = uint8_t(checked >> 8);
  out[1] = uint8_t(checked);
  const uint32_t adler = adler32_of(in, n);
  for (int i = 0; i < 4; ++i) out[2 + written + size_t(i)] = uint8_t(adler >> (24 - 8 * i));
  return written + kFrame;
}

// The zlib stream of the filtered rows at zlib's level, never larger than
// stored blocks. 0 stores; 1 to 5 send literals and runs
// (image/deflate_runs.h), which on these pictures gives smaller files than
// zlib's full search at 3 in a fraction of the time, and the same file at
// each of them; from 6 on zlib's full search, for data that repeats itself:
// data that does not is never searched but sent as literals and runs.
size_t compress_rows(int level, const uint8_t* in, size_t n, uint8_t* out) {
  if (level == 0) return write_stored_stream(in, n, out);
  // A small picture is searched whatever the look finds, which is then too
  // short to tell, and the search is quick.
  if (level >= 6 && (n < kSearchedAlways || repeats(in, n))) {
    const size_t got = zlib_stream(level, in, n, out, stored_stream_bytes(n));
    if (got != 0) return got;
  }
  const size_t got = write_runs_stream(in, n, out);
  return got != 0 ? got : write_stored_stream(in, n, out);
}

// Filters, chosen by measuring the sample archive: Up for indexed pictures,
// Paeth for 24-bit ones, both smaller than no filter and than trying all
// five on every row, in a fraction of the time; none when storing.
Filter filter_of(const Picture& p, int level) {
  return level == 0 ? kNone : p.depth <= 8 ? kUp : kPaeth;
}

// zlib's level as encode_png takes it: outside 0 to 9, zlib's default.
int level_of(int level) {
  return level < 0 || level > 9 ? 6 : level;
}

size_t row_bytes_of(const Picture& p) {
  return (size_t(p.width) * p.depth + 7) / 8;
}

// Each row: its filter byte and width * depth bits in whole bytes.
size_t filtered_bytes_of(const Picture& p) {
  return (row_bytes_of(p) + 1) * size_t(p.height);
}

// bmp_check's checks, and the limit of one IDAT chunk.
bool fits(const Picture& p) {
  return bmp_check(p.palette, p.pixels, p.width, p.height, p.depth) == kOk &&
         (uint64_t(p.width) * p.depth + 15) / 8 * uint64_t(p.height) <= kMaxFilteredBytes;
}

// The rows through the filter into `filtered`, with a row of zeros (the row
// above the first) after them.
void filter_rows(const Picture& p, Filter filter, Isa most, uint8_t* filtered) {
  const bool paletted = p.depth <= 8;
  const size_t row_bytes = row_bytes_of(p);
  uint8_t* const zeros = filtered + filtered_bytes_of(p);
  std::memset(zeros, 0, row_bytes);
  const size_t stride = bmp_stride(p.width, p.depth);
  const uint8_t* above = zeros;
  uint8_t* at = filtered;
  const bool avx2 = filter == kPaeth && isa_taken(most, Isa::kAvx2);
  const bool sse2 = isa_taken(most, Isa::kSse2);
  for (int32_t y = 0; y < p.height; ++y, at += row_bytes + 1) {
    const uint8_t* row = p.pixels + size_t(y) * stride;
    if (filter == kPaeth) {
      paeth_rgb_row(row, above, size_t(p.width), avx2, sse2, at);
    } else {
      filter_row(filter, row, above, row_bytes, at);
      if (!paletted) swap_red_blue(at + 1, size_t(p.width), sse2);
    }
    above = row;
  }
}

// The file of the filtered rows: compressed into work space, as it was
// left (the file's vector would be cleared first), with room for the 8
// bytes past the stream that write_runs_stream may overwrite; only the
// compressed bytes are copied into the file.
Result write_png(const Picture& p, const uint8_t* filtered, bool transparent_zero, int level,
                 PngWork& work, std::vector<uint8_t>& out) {
  const bool paletted = p.depth <= 8;
  const size_t colours = paletted ? size_t(1) << p.depth : 0;
  const size_t filtered_bytes = filtered_bytes_of(p);
  const size_t head = sizeof kSignature + kChunkFrame + kIhdrBytes +
                      (paletted ? kChunkFrame + 3 * colours : 0) +
                      (paletted && transparent_zero ? kChunkFrame + 1 : 0) + 8;
  uint8_t* const compressed_rows = work.stream(stored_stream_bytes(filtered_bytes) + 8);
  if (compressed_rows == nullptr) return kNoMemory;
  const size_t compressed = compress_rows(level, filtered, filtered_bytes, compressed_rows);
  try {
    out.resize(head + compressed + 4 + kChunkFrame);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  uint8_t* const file = out.data();
  uint8_t* at = file;
  std::memcpy(at, kSignature, sizeof kSignature);
  at += sizeof kSignature;
  uint8_t* chunk = at;
  uint8_t* data = begin_chunk(chunk, "IHDR", kIhdrBytes);
  put_be32(data, uint32_t(p.width));
  put_be32(data + 4, uint32_t(p.height));
  data[8] = uint8_t(paletted ? p.depth : 8);
  data[9] = paletted ? 3 : 2;
  data[10] = data[11] = data[12] = 0;
  at = end_chunk(chunk, kIhdrBytes);
  if (paletted) {
    // The BMP colour table holds blue, green, red, 0 for every entry.
    chunk = at;
    data = begin_chunk(chunk, "PLTE", 3 * colours);
    for (size_t i = 0; i < colours; ++i) {
      data[3 * i] = p.palette[4 * i + 2];
      data[3 * i + 1] = p.palette[4 * i + 1];
      data[3 * i + 2] = p.palette[4 * i];
    }
    at = end_chunk(chunk, 3 * colours);
    if (transparent_zero) {
      chunk = at;
      begin_chunk(chunk, "tRNS", 1)[0] = 0;
      at = end_chunk(chunk, 1);
    }
  }
  chunk = at;
  std::memcpy(begin_chunk(chunk, "IDAT", compressed), compressed_rows, compressed);
  at = end_chunk(chunk, compressed);
  chunk = at;
  begin_chunk(chunk, "IEND", 0);
  end_chunk(chunk, 0);
  return kOk;
}

}  // namespace

uint8_t* PngWork::room(Room& r, size_t n) {
  if (n > r.size) {
    r.bytes.reset(new (std::nothrow) uint8_t[n]);
    r.size = r.bytes ? n : 0;
  }
  return r.bytes.get();
}

size_t png_filter_bytes(const Picture& p) {
  return fits(p) ? filtered_bytes_of(p) + row_bytes_of(p) : 0;
}

void filter_png_rows(const Picture& p, int level, uint8_t* rows, Isa most) {
  filter_rows(p, filter_of(p, level_of(level)), most, rows);
}

Result encode_png_rows(const Picture& p, const uint8_t* rows, bool transparent_zero,
                       std::vector<uint8_t>& out, int level, PngWork* work) {
  // The rows stand for the pixels, which are not read.
  Picture q = p;
  q.pixels = rows;
  if (!fits(q)) return kBadArgument;
  if (work != nullptr) return write_png(q, rows, transparent_zero, level_of(level), *work, out);
  PngWork own;
  return write_png(q, rows, transparent_zero, level_of(level), own, out);
}

Result encode_png(const Picture& p, bool transparent_zero, std::vector<uint8_t>& out, int level,
                  PngWork* work) {
  if (!fits(p)) return kBadArgument;
  PngWork own;
  PngWork& w = work != nullptr ? *work : own;
  uint8_t* const rows = w.rows(png_filter_bytes(p));
  if (rows == nullptr) return kNoMemory;
  filter_png_rows(p, level, rows);
  return encode_png_rows(p, rows, transparent_zero, out, level, &w);
}

}  // namespace orvalis
