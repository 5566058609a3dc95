// PNG files written in one piece, without libpng: the chunks are few and
// fixed, the rows are filtered into one buffer (image/png_filter.h) and
// compressed in one call, and the file is built in the caller's vector.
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
#include <cstring>
#include <memory>
#include <new>

#include "image/adler32.h"
#include "image/bmp.h"
#include "image/cpu_features.h"
#include "image/crc32.h"
#include "image/deflate_runs.h"
#include "image/encode.h"
#include "image/png_filter.h"

namespace orvalis {

namespace {

constexpr uint8_t kSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
constexpr size_t kChunkFrame = 12;  // length, type, CRC
constexpr size_t kIhdrBytes = 13;
// One IDAT chunk holds the whole stream, and a chunk less than 2^31 bytes:
// pictures whose filtered rows pass a gigabyte are refused.
constexpr uint64_t kMaxFilteredBytes = uint64_t(1) << 30;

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
PngFilter filter_of(const Picture& p, int level) {
  return level == 0 ? PngFilter::kNone : p.depth <= 8 ? PngFilter::kUp : PngFilter::kPaeth;
}

// zlib's level as encode_png takes it: outside 0 to 9, zlib's default.
int level_of(int level) {
  return level < 0 || level > 9 ? 6 : level;
}

// bmp_check's checks, and the limit of one IDAT chunk.
bool fits(const Picture& p) {
  return bmp_check(p.palette, p.pixels, p.width, p.height, p.depth) == kOk &&
         (uint64_t(p.width) * p.depth + 15) / 8 * uint64_t(p.height) <= kMaxFilteredBytes;
}

// The file of the filtered rows: compressed into work space, as it was
// left (the file's vector would be cleared first), with room for the 8
// bytes past the stream that write_runs_stream may overwrite; only the
// compressed bytes are copied into the file.
Result write_png(const Picture& p, const uint8_t* filtered, bool transparent_zero, int level,
                 PngWork& work, std::vector<uint8_t>& out) {
  const bool paletted = p.depth <= 8;
  const size_t colours = paletted ? size_t(1) << p.depth : 0;
  const size_t filtered_bytes = png_filtered_bytes(p);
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
  return fits(p) ? png_filtered_bytes(p) + png_row_bytes(p) : 0;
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
