/*
 * Runs dec_item_p over made-up item blocks and holds the pictures it delivers against the bytes
 * that went in. A block of 25 records is built, placed in an in-memory archive whose offset is
 * kept beside it, and extracted into a sink: a RecordingSink where names, pixels and origins are
 * compared, or a BmpOutSink where the files themselves are read back. A record's contents depend
 * on its number, so a picture drawing on the wrong record shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "extract/extractors.h"
#include "tests/support/extraction_harness.h"
#include "tests/support/pillow_check.h"
#include "tests/support/recording_sink.h"
#include "tests/support/test_support.h"
#include "tools/builder/item_blocks.h"

namespace orvalis {
namespace {

using builder::ArchiveBuilder;
using testing::Bytes;
using testing::RecordingSink;

// Record k: palette word i has red k, green i, blue 31 - i; the unused bytes
// are `unused`; icon byte j is (3j + k) mod 256, but byte 0 is 0x1F.
Bytes item_record_for(int k, uint8_t unused = 0xEE) {
  Bytes palette(32), icon(512);
  for (int i = 0; i < 16; ++i)
    builder::put_colour(palette, 2 * size_t(i), builder::colour_word(k, i, 31 - i));
  for (size_t j = 0; j < icon.size(); ++j) icon[j] = uint8_t(3 * j + size_t(k));
  // Two different nibbles, 1 and 15, show which half of a byte is the left pixel; by the formula
  // alone record 1 would start with 0x01.
  icon[0] = 0x1F;
  return builder::item_record(palette, Bytes(32, unused), icon);
}

// Records are numbered from 1 as the icons are, so record k starts at block offset (k - 1) * 576:
// 32 palette bytes, 32 unused, 512 of pixels. The whole block is 25 * 576 = 14400 bytes.
Bytes items_block(uint8_t unused = 0xEE) {
  std::vector<Bytes> records;
  for (int k = 1; k <= 25; ++k) records.push_back(item_record_for(k, unused));
  return builder::item_block(records);
}

struct ItemArchive {
  Bytes data;
  uint32_t offset;
};

// `cut` drops that many bytes from the archive's end, so a cut of 1 costs record 25 its last pixel
// byte and leaves the other records whole.
ItemArchive item_archive(const Bytes& block, long cut = 0) {
  ArchiveBuilder a;
  const uint32_t offset = a.place(builder::kItemEntry, block);
  Bytes data = a.bytes();
  data.resize(data.size() - size_t(cut));
  return {data, offset};
}

Result extract_items(const ItemArchive& a, PictureSink& sink) {
  MemoryArchive archive(a.data.data(), a.data.size());
  Extraction x{archive, sink};
  return testing::said_as_dialogue(x, dec_item_p(x, a.offset));
}

TEST(ItemIcons, TwentyFiveNamedFromOne) {
  RecordingSink sink;
  ASSERT_EQ(extract_items(item_archive(items_block()), sink), 0);
  std::vector<std::string> expect;
  for (int k = 1; k <= 25; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "ITEM_%02d", k);
    expect.push_back(name);
  }
  EXPECT_EQ(sink.names(), expect);  // no ITEM_00, the last is ITEM_25
}

TEST(ItemIcons, EachIconTakesPaletteAndPixelsFromItsOwnRecord) {
  const Bytes block = items_block();
  const ItemArchive a = item_archive(block);
  RecordingSink sink;
  ASSERT_EQ(extract_items(a, sink), 0);
  // An assert, not an expect: the checks below index the list up to 24, so a shorter one must end
  // the test here.
  ASSERT_EQ(sink.pictures.size(), 25u);
  struct Case {
    int k;
    size_t palette_at, pixels_at;  // block offsets
  };
  // Record 13 starts at 12 * 576 = 6912 and its pixels 64 bytes on, at 6976.
  const Case cases[] = {{1, 0, 64}, {2, 576, 640}, {13, 6912, 6976}, {25, 13824, 13888}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    const testing::RecordedPicture& p = sink.pictures[size_t(c.k - 1)];
    EXPECT_EQ(p.width, 32);
    EXPECT_EQ(p.height, 32);
    EXPECT_EQ(p.depth, 4);
    Bytes palette;
    // Channels come out as blue, green, red and a zero, the five-bit values times 8: record 2's
    // colour 1 is blue 30, green 1, red 2, so 240, 8, 16, 0.
    for (int i = 0; i < 16; ++i)
      palette.insert(palette.end(), {uint8_t((31 - i) * 8), uint8_t(i * 8), uint8_t(c.k * 8), 0});
    EXPECT_EQ(p.palette, palette);
    EXPECT_EQ(p.pixels,
              Bytes(block.begin() + long(c.pixels_at), block.begin() + long(c.pixels_at + 512)));
    EXPECT_EQ(p.origin.palette, a.offset + c.palette_at);
    EXPECT_EQ(p.origin.pixels, a.offset + c.pixels_at);
  }
  EXPECT_EQ(sink.pictures[24].pixels.back(), block.back()) << "ITEM_25 ends with the block";
}

// Bytes 32 to 63 of the records are 0x00 in one archive and 0xFF in the other, so a palette or
// pixel run that strayed into them would differ between the two.
TEST(ItemIcons, UnusedRecordBytesChangeNothing) {
  RecordingSink plain, other;
  ASSERT_EQ(extract_items(item_archive(items_block(0x00)), plain), 0);
  ASSERT_EQ(extract_items(item_archive(items_block(0xFF)), other), 0);
  ASSERT_EQ(plain.pictures.size(), other.pictures.size());
  for (size_t i = 0; i < plain.pictures.size(); ++i) {
    EXPECT_EQ(plain.pictures[i].palette, other.pictures[i].palette) << i;
    EXPECT_EQ(plain.pictures[i].pixels, other.pictures[i].pixels) << i;
  }
}

TEST(ItemIcons, FilesAreFourBitBmpsThatPillowReads) {
  // Icons 1 and 2 share their pixel bytes but not their palettes.
  std::vector<Bytes> records;
  for (int k = 1; k <= 25; ++k) records.push_back(item_record_for(k));
  // Offset 64 skips the palette and the unused bytes, so record 2 keeps its own red of 2 while its
  // pixels become record 1's.
  std::copy(records[0].begin() + 64, records[0].end(), records[1].begin() + 64);
  const Bytes block = builder::item_block(records);

  testing::TempDir dir;
  {
    // The files land in the current folder, so the run happens inside the temporary one. The inner
    // block ends both the change of folder and the capture before the files are read back.
    testing::ScopedCwd cwd(dir.path());
    testing::CaptureStdout out;
    BmpOutSink sink;
    ASSERT_EQ(extract_items(item_archive(block), sink), 0);
    // A full line is 19 characters with its newline, so 42 takes two of them and the `done` that
    // opens the third.
    EXPECT_EQ(out.finish().substr(0, 42), "done > ITEM_01.BMP\ndone > ITEM_02.BMP\ndone");
  }
  const Bytes one = testing::read_file(dir.file("ITEM_01.BMP"));
  const Bytes two = testing::read_file(dir.file("ITEM_02.BMP"));
  // 54 header bytes, 16 colours of 4 bytes and 32 rows of 16 bytes make 54 + 64 + 512 = 630; rows
  // of 16 bytes need no padding.
  ASSERT_EQ(one.size(), 630u);
  EXPECT_EQ(testing::le32(one, 2), 630u);
  EXPECT_EQ(testing::le32(one, 10), 118u) << "54 bytes of headers and 16 colours";
  EXPECT_EQ(testing::le16(one, 28), 4);
  // The top icon row is the file's last row, byte for byte.
  EXPECT_EQ(Bytes(one.end() - 16, one.end()), Bytes(block.begin() + 64, block.begin() + 80));
  EXPECT_EQ(one[630 - 16], 0x1F);
  // Same pixels, other palette: only the colour tables differ.
  ASSERT_EQ(two.size(), 630u);
  EXPECT_NE(Bytes(one.begin() + 54, one.begin() + 118), Bytes(two.begin() + 54, two.begin() + 118));
  EXPECT_EQ(Bytes(one.begin(), one.begin() + 54), Bytes(two.begin(), two.begin() + 54));
  EXPECT_EQ(Bytes(one.begin() + 118, one.end()), Bytes(two.begin() + 118, two.end()));

  // The skip comes last so that the byte checks above still run where Pillow is missing.
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  // Byte 0x1F: the left pixel is colour 1, the right one colour 15.
  // Record 1's colour 1: red 1, green 1, blue 30.
  testing::expect_pillow_reads(dir.file("ITEM_01.BMP"), "P", 32, 32,
                               {{0, 0, 1, 8, 8, 240}, {1, 0, 15, testing::kUnchecked, 120, 128}});
}

TEST(ItemIcons, OneByteShortWritesNothing) {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path());
  testing::CaptureStdout out;
  BmpOutSink sink;
  // Only record 25 is short, yet icons 1 to 24 must be absent too: no file and no `done` line may
  // appear unless the whole block could be read.
  EXPECT_EQ(extract_items(item_archive(items_block(), 1), sink), kReadFailed);
  EXPECT_EQ(out.finish(), "");
  EXPECT_TRUE(testing::list_dir(dir.path()).empty());
}

}  // namespace
}  // namespace orvalis
