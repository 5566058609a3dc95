// Battle backgrounds: 31 records of 230432 bytes; record n (1 to 31) at the
// offset of directory entry 611 + n:
//   0       32      16 colour words, palette of the 4-bit picture
//   32      65536   4-bit picture, 512 x 256, rows of 256 bytes, left pixel high
//   65568   512     256 colour words, palette of the 8-bit picture
//   66080   131072  8-bit picture, 512 x 256
//   197152  512     256 colour words, palette of the strip
//   197664  32768   strip, 512 x 64 at 8 bits, stored in 8 x 8 tiles: 8 bands
//                   of 64 tiles, left to right, each tile's 8 rows of 8 bytes
//                   together
// Each palette with its picture is a paletted block, and every row is a
// multiple of 4 bytes, so the blocks go out as they are once the strip is
// de-tiled in place. Only records 3 and 10 have a 4-bit picture to write, so
// only theirs are read whole.
// Pictures FLDnnn_s: s is 0 for the 4-bit picture, 1 for the 8-bit picture,
// 2 for the strip, in every record. A range of the 64 pictures reads only the
// records that hold them.
#include <cstdio>

#include "extract/extractors.h"
#include "image/pal_block.h"
#include "image/raster.h"

namespace orvalis {

namespace {

constexpr size_t kRecordBytes = 230432;
constexpr int kRecords = 31;
constexpr int kFirstEntry = 612;  // record n at entry 611 + n
// The three paletted blocks of a record.
constexpr size_t kBlock4At = 0, kBlock8At = 65568, kStripAt = 197152;
constexpr size_t kStripPixelsAt = kStripAt + 512;
constexpr TileGrid kStripTiles{64, 8, 8, 8};  // 512 x 64 pixels
static_assert(kStripTiles.across * kStripTiles.width == 512 &&
              kStripTiles.down * kStripTiles.height == 64);
static_assert(kBlock8At == kBlock4At + 32 + 512 * 256 / 2, "the 8-bit block follows the 4-bit one");
static_assert(kStripAt == kBlock8At + 512 + 512 * 256, "the strip follows the 8-bit block");
static_assert(kRecordBytes == kStripPixelsAt + 512 * 64, "the record ends with the strip");

bool has_4bit_picture(int n) {
  return n == 3 || n == 10;
}

// The index in set order of the first picture of record n.
constexpr uint32_t first_picture(int n) {
  return uint32_t(2 * (n - 1) + (n > 3) + (n > 10));
}
static_assert(first_picture(kRecords + 1) == kBattlePictures, "31 records give 64 pictures");

}  // namespace

Result dec_btlbg_p(Extraction& x, const Directory& dir) {
  auto buffer = block_buffer(kRecordBytes);  // reused for every record
  if (!buffer) return kNoMemory;
  uint8_t* const record = buffer.get();

  for (int n = 1; n <= kRecords; ++n) {
    const uint32_t index = first_picture(n);  // of the record's first picture
    if (index >= x.range.end) break;
    if (first_picture(n + 1) <= x.range.begin) continue;
    const uint64_t at = dir[size_t(kFirstEntry + n - 1)];
    const bool has_4bit = has_4bit_picture(n);
    // A record without a 4-bit picture is read from its 8-bit block on, to its
    // end; one that comes short of its end is read whole, so that it is
    // reported as the record cut short that it is.
    const size_t from = has_4bit ? 0 : kBlock8At;
    if ((from == 0 ||
         x.archive.read_at(at + from, record + from, kRecordBytes - from) != kRecordBytes - from) &&
        read_block(x, at, record, kRecordBytes) != kOk)
      return kReadFailed;
    // The suffix says which picture of the record: the same in every record.
    char name[16];
    if (has_4bit && x.range.holds(index)) {
      std::snprintf(name, sizeof name, "FLD%03d_0", n);
      if (pal_block_out(x.sink, x.failure, name, record + kBlock4At, 512, 256, 4,
                        block_origin(at + kBlock4At, 512, 4)) == nullptr)
        return kReported;
    }
    std::snprintf(name, sizeof name, "FLD%03d_1", n);
    if (x.range.holds(index + has_4bit) &&
        pal_block_out(x.sink, x.failure, name, record + kBlock8At, 512, 256, 8,
                      block_origin(at + kBlock8At, 512, 8)) == nullptr)
      return kReported;

    if (!x.range.holds(index + has_4bit + 1)) continue;
    std::snprintf(name, sizeof name, "FLD%03d_2", n);
    uint8_t* const tiles = record + kStripPixelsAt;
    const TileGrid& g = kStripTiles;
    if (const Result r = tile2rect(tiles, tiles, g.across, g.down, g.width, g.height, 8); r != kOk)
      return x.failure.record(r, "tile2rect");
    Origin strip = block_origin(at + kStripAt, 512, 8);
    strip.form = StoredPixels::kTiles;
    strip.tiles = kStripTiles;
    if (pal_block_out(x.sink, x.failure, name, record + kStripAt, 512, 64, 8, strip) == nullptr)
      return kReported;
  }
  return kOk;
}

}  // namespace orvalis
