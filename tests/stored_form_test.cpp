// Every picture's stored form, held against the archive's own bytes: read
// back from the sample archive through nothing but its origin (palette
// offset and colours, pixel form, stride, tiles), each picture of every set
// is the picture the extractor handed over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extract/picture_sets.h"
#include "tests/support/recording_sink.h"
#include "tests/support/sample_drive.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

using testing::Bytes;
using testing::RecordedPicture;

// Row r of the picture as the archive stores it, in the BMP raster's form.
Bytes stored_row(const Bytes& data, const RecordedPicture& p, uint32_t r) {
  const Origin& o = p.origin;
  const size_t row_bytes = size_t(p.width) * (p.depth == 24 ? 16 : p.depth) / 8;
  Bytes row;
  switch (o.form) {
    case StoredPixels::kIndexRows:
      row.assign(data.begin() + long(o.pixels + uint64_t(r) * o.stride),
                 data.begin() + long(o.pixels + uint64_t(r) * o.stride + row_bytes));
      break;
    case StoredPixels::kColourRows: {
      const size_t at = size_t(o.pixels + uint64_t(r) * o.stride);
      for (int32_t x = 0; x < p.width; ++x) {
        const Bytes bgr = testing::colour_table(data.data() + at + 2 * size_t(x), 1);
        row.insert(row.end(), bgr.begin(), bgr.begin() + 3);
      }
      row.resize(row.size() + size_t(p.width % 4), 0);
      break;
    }
    case StoredPixels::kTiles: {
      // Tile row `r % height` of every tile of band r / height, left to right.
      const TileGrid& g = o.tiles;
      const size_t unit = size_t(g.width) * p.depth / 8;
      const size_t band = size_t(r / g.height), in_tile = r % g.height;
      for (size_t t = 0; t < g.across; ++t) {
        const size_t at = size_t(o.pixels) + ((band * g.across + t) * g.height + in_tile) * unit;
        row.insert(row.end(), data.begin() + long(at), data.begin() + long(at + unit));
      }
      break;
    }
    case StoredPixels::kUnknown:
      break;
  }
  return row;
}

TEST(StoredForm, EveryPictureOfTheSampleReadsBackFromItsOrigin) {
  const Bytes& data = testing::sample_archive_bytes();
  MemoryArchive archive(data.data(), data.size());
  Directory dir;
  read_dirtable(archive, dir.data(), kDirectoryEntries);
  size_t pictures = 0;
  for (const PictureSet* set = picture_sets_begin(); set != picture_sets_end(); ++set) {
    testing::RecordingSink sink;
    Extraction x{archive, sink};
    ASSERT_EQ(run_set(x, dir, *set), kOk) << set->name;
    ASSERT_FALSE(sink.pictures.empty()) << set->name;
    for (const RecordedPicture& p : sink.pictures) {
      SCOPED_TRACE(p.name);
      const Origin& o = p.origin;
      ASSERT_NE(o.form, StoredPixels::kUnknown);
      if (p.depth == 24) {
        EXPECT_EQ(o.form, StoredPixels::kColourRows);
        EXPECT_EQ(o.palette, kNoOrigin);
        EXPECT_EQ(o.colours, 0u);
      } else {
        ASSERT_EQ(o.colours, 1u << p.depth);
        EXPECT_EQ(testing::colour_table(data.data() + o.palette, o.colours), p.palette);
      }
      const size_t stride = bmp_stride(p.width, p.depth);
      for (uint32_t r = 0; r < uint32_t(p.height); ++r) {
        const Bytes want(p.pixels.begin() + long(r * stride),
                         p.pixels.begin() + long((r + 1) * stride));
        ASSERT_EQ(stored_row(data, p, r), want) << "row " << r;
      }
      ++pictures;
    }
  }
  EXPECT_EQ(pictures, 1201u);
}

}  // namespace
}  // namespace orvalis
