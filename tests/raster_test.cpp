/*
 * Checks the routines that rearrange pixels in memory: cutimage crops, tile2rect and rect2tile
 * change between tile order and raster order, byteswap_units reverses the bytes of units, and
 * unpack_indices and pack_indices change between packed pixels and one byte for each. Sources
 * mostly count up from 0, so an expected byte names the source position it came from. All but the
 * index routines also run with source and dest the same buffer. Refused calls must return
 * kBadArgument, and where dest is checked afterwards it must still hold its fill.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "image/raster.h"

namespace orvalis {
namespace {

using Bytes = std::vector<uint8_t>;

// Values wrap to 0 after 255, so positions are told apart only within 256 bytes; the longer runs
// below repeat the sequence.
Bytes counting(size_t n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), uint8_t(0));
  return b;
}

struct CutCase {
  const char* what;
  uint32_t sw, sh, cw, ch, x, y;
  uint16_t bits;
  Bytes expect;
};

TEST(Cutimage, CropsIntoASeparateBufferAndInPlaceAlike) {
  // Positions and sizes are in pixels. In the first case a source row is 4 * 2 = 8 bytes, so the
  // cut starts at 1 * 8 + 1 * 2 = 10, or 0x0A, and its second row 8 bytes later at 0x12.
  const CutCase cases[] = {
      {"2x2 at 1,1 of 4x3 at 16 bits",
       4,
       3,
       2,
       2,
       1,
       1,
       16,
       {0x0A, 0x0B, 0x0C, 0x0D, 0x12, 0x13, 0x14, 0x15}},
      {"ends exactly at the right and bottom edges",
       4,
       3,
       2,
       2,
       2,
       1,
       16,
       {0x0C, 0x0D, 0x0E, 0x0F, 0x14, 0x15, 0x16, 0x17}},
      {"one column at 8 bits", 4, 3, 1, 3, 3, 0, 8, {0x03, 0x07, 0x0B}},
      {"whole source at 24 bits", 2, 2, 2, 2, 0, 0, 24, counting(12)},
      {"a row of 24-bit pixels", 3, 2, 2, 1, 1, 1, 24, {12, 13, 14, 15, 16, 17}},
      {"the depth is taken in whole bytes: 12 bits move 1", 4, 3, 2, 1, 2, 2, 12, {0x0A, 0x0B}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes source = counting(size_t(c.sw) * c.sh * (c.bits / 8));
    // Four guard bytes follow the cut. The sources here are at most 24 bytes long and count from
    // 0, so 0xAA cannot have been copied from them.
    Bytes dest(c.expect.size() + 4, 0xAA);
    ASSERT_EQ(cutimage(source.data(), dest.data(), c.sw, c.sh, c.cw, c.ch, c.x, c.y, c.bits), 0);
    EXPECT_EQ(Bytes(dest.begin(), dest.begin() + long(c.expect.size())), c.expect);
    EXPECT_EQ(Bytes(dest.end() - 4, dest.end()), Bytes(4, 0xAA)) << "wrote past the cut";

    // In place, the cut is packed to the front of its own source. Only those bytes are compared;
    // what stays behind them is left open.
    Bytes in_place = source;
    ASSERT_EQ(cutimage(in_place.data(), in_place.data(), c.sw, c.sh, c.cw, c.ch, c.x, c.y, c.bits),
              0);
    EXPECT_EQ(Bytes(in_place.begin(), in_place.begin() + long(c.expect.size())), c.expect);
  }
}

TEST(Cutimage, EventSizedCropMatchesRecordRows) {
  // 288 x 136 at 16, 16 out of a 512 x 256 canvas of 16-bit words, in place.
  Bytes canvas(512 * 256 * 2);
  // The i / 1024 term adds the row number. Without it all rows would be alike, since 7 * 1024 is a
  // multiple of 256, and a cut from the wrong row would pass.
  for (size_t i = 0; i < canvas.size(); ++i) canvas[i] = uint8_t(i * 7 + i / 1024);
  const Bytes original = canvas;
  ASSERT_EQ(cutimage(canvas.data(), canvas.data(), 512, 256, 288, 136, 16, 16, 16), 0);
  for (size_t r : {size_t(0), size_t(1), size_t(135)}) {
    // A canvas row is 512 * 2 = 1024 bytes and x 16 is 32 bytes in, so cut row 0 comes from 16 *
    // 1024 + 32 = 16416. Cut rows are 288 * 2 = 576 bytes, packed without gaps.
    const auto from = original.begin() + long((16 + r) * 1024 + 32);
    EXPECT_EQ(Bytes(canvas.begin() + long(r * 576), canvas.begin() + long((r + 1) * 576)),
              Bytes(from, from + 576))
        << "row " << r;
  }
}

struct Refusal {
  const char* what;
  uint32_t sw, sh, cw, ch, x, y;
  uint16_t bits;
  bool null_source, null_dest;
};

TEST(Cutimage, RefusesAndLeavesDestUntouched) {
  // In 32 bits UINT32_MAX + 2 is 1, which would pass as lying within a width of 4 or a height of
  // 3, so the bounds check must not add that way. The 2040-bit source comes to about 2^72 bytes,
  // which overflows 64 bits too. The buffers hold just 24 bytes, so such calls have to be refused
  // before a pixel is read.
  const Refusal cases[] = {
      {"2 wide at x 3 of 4", 4, 3, 2, 2, 3, 1, 16, false, false},
      {"2 high at y 2 of 3", 4, 3, 2, 2, 0, 2, 16, false, false},
      {"a corner so large that x + width wraps", 4, 3, 2, 1, UINT32_MAX, 0, 16, false, false},
      {"a height so large that y + height wraps", 4, 3, 1, UINT32_MAX, 0, 2, 16, false, false},
      {"4 bits per pixel", 4, 3, 2, 2, 1, 1, 4, false, false},
      {"0 bits per pixel", 4, 3, 2, 2, 1, 1, 0, false, false},
      {"empty source", 0, 3, 0, 2, 0, 0, 16, false, false},
      {"source size beyond any address", UINT32_MAX, UINT32_MAX, 1, 1, 0, 0, 2040, false, false},
      {"null source", 4, 3, 2, 2, 1, 1, 16, true, false},
      {"null dest", 4, 3, 2, 2, 1, 1, 16, false, true},
  };
  const Bytes source = counting(24);
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes dest(24, 0xAA);
    EXPECT_EQ(cutimage(c.null_source ? nullptr : source.data(), c.null_dest ? nullptr : dest.data(),
                       c.sw, c.sh, c.cw, c.ch, c.x, c.y, c.bits),
              kBadArgument);
    EXPECT_EQ(dest, Bytes(24, 0xAA));
  }
}

// A cut of no width or no height is a success that does nothing, unlike a source of no width,
// which is refused above.
TEST(Cutimage, EmptyCutInsideASourceWritesNothing) {
  const Bytes source = counting(24);
  for (auto [cw, ch] : {std::pair<uint32_t, uint32_t>{2, 0}, {0, 2}}) {
    Bytes dest(24, 0xAA);
    EXPECT_EQ(cutimage(source.data(), dest.data(), 4, 3, cw, ch, 1, 1, 16), 0);
    EXPECT_EQ(dest, Bytes(24, 0xAA));
  }
}

struct TileCase {
  const char* what;
  uint32_t across, down, tw, th;
  uint16_t bits;
  Bytes expect;  // the source is 00, 01, 02 ...
};

TEST(Tile2rect, DetilesIntoASeparateBufferAndInPlaceAlike) {
  // Tiles lie one after another, band by band, each with its rows top down. In the first case
  // raster row 0 joins the top rows of tiles 0 and 1, 00 01 and 04 05, and row 1 their lower rows,
  // 02 03 and 06 07.
  const TileCase cases[] = {
      {"2 x 2 tiles of 2 x 2",
       2,
       2,
       2,
       2,
       8,
       {0x00, 0x01, 0x04, 0x05, 0x02, 0x03, 0x06, 0x07, 0x08, 0x09, 0x0C, 0x0D, 0x0A, 0x0B, 0x0E,
        0x0F}},
      {"one band of three 1 x 2 tiles", 3, 1, 1, 2, 8, {0x00, 0x02, 0x04, 0x01, 0x03, 0x05}},
      {"4-bit tiles two pixels wide move one byte a row", 2, 1, 2, 2, 4, {0x00, 0x02, 0x01, 0x03}},
      {"16-bit tiles", 2, 1, 1, 2, 16, {0x00, 0x01, 0x04, 0x05, 0x02, 0x03, 0x06, 0x07}},
      {"one tile is itself", 1, 1, 3, 2, 8, counting(6)},
      {"tiles one row high are already a raster", 3, 2, 2, 1, 8, counting(12)},
  };
  for (const TileCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes source = counting(c.expect.size());
    Bytes dest(c.expect.size() + 4, 0xAA);
    ASSERT_EQ(tile2rect(source.data(), dest.data(), c.across, c.down, c.tw, c.th, c.bits), 0);
    EXPECT_EQ(Bytes(dest.begin(), dest.end() - 4), c.expect);
    EXPECT_EQ(Bytes(dest.end() - 4, dest.end()), Bytes(4, 0xAA)) << "wrote past the run";

    // The harder case: in the first example 04 05 must land on positions 2 and 3 while the 02 03
    // lying there are still needed for the next raster row. A plain forward copy would lose them.
    Bytes in_place = source;
    ASSERT_EQ(tile2rect(in_place.data(), in_place.data(), c.across, c.down, c.tw, c.th, c.bits), 0);
    EXPECT_EQ(in_place, c.expect);
  }
}

TEST(Tile2rect, BattleStripLandsTileRowsWhereTheyBelong) {
  // 64 tiles across, 8 bands, 8 x 8 at 8 bits: every tile row is filled with
  // a tag of its band, tile and row, so a misplaced row shows at once.
  Bytes strip(32768);
  size_t at = 0;
  for (int band = 0; band < 8; ++band)
    for (int tile = 0; tile < 64; ++tile)
      for (int row = 0; row < 8; ++row, at += 8)
        for (int i = 0; i < 8; ++i) strip[at + size_t(i)] = uint8_t(band * 64 + tile * 8 + row + i);
  ASSERT_EQ(tile2rect(strip.data(), strip.data(), 64, 8, 8, 8, 8), 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 512; ++x) {
      // Takes the raster position back to its tile: x 13, y 10 is band 1, row 2, tile 1, column 5,
      // so the byte is 64 + 8 + 2 + 5 = 79. Larger sums wrap at 256 alike on both sides.
      const int band = y / 8, row = y % 8, tile = x / 8, i = x % 8;
      ASSERT_EQ(strip[size_t(y) * 512 + size_t(x)], uint8_t(band * 64 + tile * 8 + row + i))
          << "x " << x << " y " << y;
    }
}

struct TileRefusal {
  const char* what;
  uint32_t across, down, tw, th;
  uint16_t bits;
  bool null_source, null_dest;
};

TEST(Tile2rect, RefusesAndLeavesDestUntouched) {
  // A tile row must come to at least one whole byte: one pixel of 4 bits gives 4 / 8 = 0 and is
  // refused, while the two-pixel tiles above give 1 and are accepted.
  const TileRefusal cases[] = {
      {"no tiles across", 0, 2, 2, 2, 8, false, false},
      {"no bands", 2, 0, 2, 2, 8, false, false},
      {"tile width 0", 2, 2, 0, 2, 8, false, false},
      {"tile height 0", 2, 2, 2, 0, 8, false, false},
      {"0 bits", 2, 2, 2, 2, 0, false, false},
      {"a 4-bit tile one pixel wide has no whole byte", 2, 2, 1, 2, 4, false, false},
      {"a run that wraps around 32 bits to a small size", UINT32_MAX, 2, 1, 1, 8, false, false},
      {"a tile row beyond 32 bits", 1, 1, UINT32_MAX, 1, 65535, false, false},
      {"null source", 2, 2, 2, 2, 8, true, false},
      {"null dest", 2, 2, 2, 2, 8, false, true},
  };
  const Bytes source = counting(16);
  for (const TileRefusal& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes dest(16, 0xAA);
    EXPECT_EQ(tile2rect(c.null_source ? nullptr : source.data(),
                        c.null_dest ? nullptr : dest.data(), c.across, c.down, c.tw, c.th, c.bits),
              kBadArgument);
    EXPECT_EQ(dest, Bytes(16, 0xAA));
  }
}

struct SwapCase {
  const char* what;
  uint32_t count;
  uint8_t unit;
  Bytes source, expect;
};

TEST(ByteswapUnits, ReversesEachUnitIntoASeparateBufferAndInPlaceAlike) {
  // Unit sizes are a uint8_t and must be even, which makes 254 the largest.
  Bytes long_unit = counting(254), long_reversed(long_unit.rbegin(), long_unit.rend());
  const SwapCase cases[] = {
      {"two 4-byte units", 2, 4, counting(8), {3, 2, 1, 0, 7, 6, 5, 4}},
      {"16-bit units", 3, 2, counting(6), {1, 0, 3, 2, 5, 4}},
      {"the largest unit", 1, 254, long_unit, long_reversed},
      {"only count units are touched", 1, 4, counting(8), {3, 2, 1, 0, 4, 5, 6, 7}},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes dest = c.source;  // bytes past the units stay as they were
    ASSERT_EQ(byteswap_units(c.source.data(), dest.data(), c.count, c.unit), 0);
    EXPECT_EQ(dest, c.expect);
    Bytes in_place = c.source;
    ASSERT_EQ(byteswap_units(in_place.data(), in_place.data(), c.count, c.unit), 0);
    EXPECT_EQ(in_place, c.expect);
  }
}

TEST(ByteswapUnits, RefusalsAndTheEmptyUnit) {
  const Bytes source = counting(8);
  struct Case {
    const char* what;
    uint32_t count;
    uint8_t unit;
    bool null_source, null_dest;
    int result;
  };
  // Zero means different things in the two numbers: a count of 0 is an error, while a unit size of
  // 0 succeeds and leaves dest as it was, without even copying the source.
  const Case cases[] = {
      {"odd unit size", 2, 3, false, false, kBadArgument},
      {"no units", 0, 4, false, false, kBadArgument},
      {"null source", 2, 4, true, false, kBadArgument},
      {"null dest", 2, 4, false, true, kBadArgument},
      {"unit size 0 changes nothing", 2, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes dest(8, 0xAA);
    EXPECT_EQ(byteswap_units(c.null_source ? nullptr : source.data(),
                             c.null_dest ? nullptr : dest.data(), c.count, c.unit),
              c.result);
    EXPECT_EQ(dest, Bytes(8, 0xAA));
  }
}

TEST(Rect2tile, IsTheExactInverseOfTile2rect) {
  struct Case {
    uint32_t across, down, width, height;
    uint16_t bits;
  };
  const Case cases[] = {{2, 2, 2, 2, 8}, {3, 1, 1, 2, 8}, {64, 8, 8, 8, 8}, {4, 3, 8, 2, 4}};
  for (const Case& c : cases) {
    // Starting from size_t keeps the product out of 32 bits, and dividing by 8 last keeps
    // half-byte pixels exact: 4 * 3 * 8 * 2 pixels of 4 bits are 96 bytes.
    const Bytes tiles = counting(size_t(c.across) * c.down * c.width * c.height * c.bits / 8);
    Bytes rect(tiles.size()), back(tiles.size());
    ASSERT_EQ(tile2rect(tiles.data(), rect.data(), c.across, c.down, c.width, c.height, c.bits),
              kOk);
    ASSERT_EQ(rect2tile(rect.data(), back.data(), c.across, c.down, c.width, c.height, c.bits),
              kOk);
    EXPECT_EQ(back, tiles);
    ASSERT_EQ(rect2tile(rect.data(), rect.data(), c.across, c.down, c.width, c.height, c.bits),
              kOk);
    EXPECT_EQ(rect, tiles) << "in place";
  }
  // The example of two tiles across and down, back from its raster.
  const Bytes raster = {0x00, 0x01, 0x04, 0x05, 0x02, 0x03, 0x06, 0x07,
                        0x08, 0x09, 0x0C, 0x0D, 0x0A, 0x0B, 0x0E, 0x0F};
  Bytes tiles(16);
  // The round trips above would also pass if both routines merely copied their input. This fixed
  // raster pins down the layout itself.
  ASSERT_EQ(rect2tile(raster.data(), tiles.data(), 2, 2, 2, 2, 8), kOk);
  EXPECT_EQ(tiles, counting(16));
  EXPECT_EQ(rect2tile(raster.data(), tiles.data(), 0, 2, 2, 2, 8), kBadArgument);
  EXPECT_EQ(rect2tile(nullptr, tiles.data(), 2, 2, 2, 2, 8), kBadArgument);
}

TEST(PackIndices, IsTheExactInverseOfUnpackAtEveryDepth) {
  struct Case {
    uint16_t depth;
    uint32_t width, stride;
  };
  // Strides are in bytes and mostly leave spare room: 6 pixels of 4 bits fill 3 bytes of 4, and 9
  // pixels of 1 bit fill one byte and a single bit of the next. Only 8 pixels of 4 bits in 4 bytes
  // fit exactly.
  const Case cases[] = {{8, 5, 8}, {4, 8, 4}, {4, 6, 4}, {1, 9, 4}, {4, 16, 12}};
  for (const Case& c : cases) {
    const uint32_t height = 3;
    const Bytes rows = counting(size_t(c.stride) * height);
    Bytes indices(size_t(c.width) * height);
    unpack_indices(rows.data(), c.stride, c.width, height, c.depth, indices.data());
    for (uint8_t i : indices) ASSERT_LT(i, 1u << c.depth);
    // Packed over zeros first, so that every pixel must be written again;
    // the bits past the width must stay as they are all the while.
    Bytes back = rows;
    const Bytes zeros(indices.size(), 0);
    pack_indices(zeros.data(), c.width, height, c.depth, back.data(), c.stride);
    pack_indices(indices.data(), c.width, height, c.depth, back.data(), c.stride);
    // The whole stride is compared, so the spare bytes and the unused bits of a partly filled byte
    // are covered along with the pixels.
    EXPECT_EQ(back, rows) << c.depth << " bits, " << c.width << " wide";
  }
  // Left pixel high: 0x1F is colour 1, then colour 15.
  const uint8_t byte = 0x1F;
  uint8_t pair[2];
  unpack_indices(&byte, 1, 2, 1, 4, pair);
  EXPECT_EQ(pair[0], 1);
  EXPECT_EQ(pair[1], 15);
}

}  // namespace
}  // namespace orvalis
