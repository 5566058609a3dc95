/*
 * Tests dec_backg_p, which makes three pictures from one 70400-byte block and a separate 512-byte
 * palette. The helpers fill the block with patterned bytes, place it and the palette in an
 * in-memory archive, optionally cut the end off, and run the extractor into a sink. The tests then
 * compare pictures, palettes and archive offsets with the block itself, check what is left after a
 * short read, and check the BMP files byte by byte and through Pillow.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/messages.h"
#include "extract/extractors.h"
#include "tests/support/extraction_harness.h"
#include "tests/support/pillow_check.h"
#include "tests/support/recording_sink.h"
#include "tests/support/test_support.h"
#include "tools/builder/title_blocks.h"

namespace orvalis {
namespace {

using builder::ArchiveBuilder;
using testing::Bytes;
using testing::RecordingSink;

// The j / 256 term keeps 256-byte rows apart: j * 3 alone repeats every 256 bytes. With seed 2,
// byte 0 is 58 and byte 256 is 59, so a row taken from the wrong place shows up.
Bytes stuff(size_t size, int seed) {
  Bytes b(size);
  for (size_t j = 0; j < size; ++j) b[j] = uint8_t(j * 3 + size_t(seed) * 29 + j / 256);
  return b;
}

// Each piece has its own seed, so a mix-up between pieces is noticed. The sizes add up to 70112
// bytes; even at start 255 they end at 70367, within the block's 70400.
builder::GameOverParts parts_with_start(uint8_t s) {
  return {s, stuff(32, 1), stuff(65536, 2), stuff(32, 3), stuff(2208, 4), stuff(2304, 5), 0xEE};
}

const Bytes& entry_603_palette() {
  static const Bytes p = stuff(512, 6);
  return p;
}

// The offsets are those place() returned, so expected origins can be computed from them; a cut
// shortens data but leaves them as they were.
struct GameOverArchive {
  Bytes data;
  uint32_t block_at, palette_at;
};

// The game-over block and the palette at entry 603; `cut` bytes off the
// end of the file, where the palette (or, with block_last, the block) lies.
GameOverArchive game_over_archive(const Bytes& block, size_t cut = 0, bool block_last = false) {
  ArchiveBuilder a;
  GameOverArchive g{{}, 0, 0};
  // Whatever is placed last is what the cut reaches, so the order picks the read that fails. A cut
  // must not exceed the file size, or the unsigned subtraction below wraps.
  if (block_last) {
    g.palette_at = a.place(builder::kGameOverPaletteEntry, entry_603_palette());
    g.block_at = a.place(builder::kGameOverEntry, block);
  } else {
    g.block_at = a.place(builder::kGameOverEntry, block);
    g.palette_at = a.place(builder::kGameOverPaletteEntry, entry_603_palette());
  }
  g.data = a.bytes();
  g.data.resize(g.data.size() - cut);
  return g;
}

Result extract_game_over(const Bytes& data, PictureSink& sink) {
  MemoryArchive archive(data.data(), data.size());
  Directory dir;
  read_dirtable(archive, dir.data(), kDirectoryEntries);
  // Moves the archive away from where the directory read left it, so that extraction cannot depend
  // on that position.
  archive.seek(99);
  Extraction x{archive, sink};
  return testing::said_as_dialogue(x, dec_backg_p(x, dir));
}

// The top-left 160 bytes of each of the first 240 rows of 256 bytes.
Bytes crop(const Bytes& raster) {
  // A row of 320 pixels at 4 bits takes 160 bytes; the other 96 bytes of each row and the last 16
  // rows of the 65536-byte raster are not shown.
  Bytes out;
  for (size_t y = 0; y < 240; ++y)
    out.insert(out.end(), raster.begin() + long(y * 256), raster.begin() + long(y * 256 + 160));
  return out;
}

TEST(GameOverScreens, TheStartByteDecidesWhereThePicturesLie) {
  // Starts 0, 1 and 7 put byte 7 inside picture 1's palette, 8 is the first start past it, and 255
  // is the largest a byte can hold.
  for (int s : {0, 1, 7, 8, 40, 255}) {
    SCOPED_TRACE(s);
    const Bytes block = builder::game_over_block(parts_with_start(uint8_t(s)));
    ASSERT_EQ(block.size(), 70400u);
    ASSERT_EQ(block[7], s);
    const GameOverArchive g = game_over_archive(block);
    RecordingSink sink;
    ASSERT_EQ(extract_game_over(g.data, sink), 0);
    ASSERT_EQ(sink.names(), (std::vector<std::string>{"GMOVER_1", "GMOVER_2", "GMOVER_3"}));
    const size_t at = size_t(s);
    // The palettes as they are in the block: below s = 8 byte 7 lies in
    // picture 1's palette and is the start byte.
    struct Expect {
      int width, height, depth;
      Bytes palette, pixels;
      uint64_t palette_at, pixels_at;
    };
    // Offsets from the start: palette 1 at 0, raster at 32, palette 2 at 65568, picture 2 at
    // 65600, picture 3 at 67808. Picture 3's palette is the exception: it comes from entry 603 and
    // does not move with the start byte.
    const Expect expect[] = {
        {320, 240, 4, testing::colour_table(block.data() + at, 16),
         crop(Bytes(block.begin() + long(at + 32), block.begin() + long(at + 65568))),
         g.block_at + at, g.block_at + at + 32},
        {184, 24, 4, testing::colour_table(block.data() + at + 65568, 16),
         Bytes(block.begin() + long(at + 65600), block.begin() + long(at + 67808)),
         g.block_at + at + 65568, g.block_at + at + 65600},
        {48, 48, 8, testing::colour_table(entry_603_palette().data(), 256),
         Bytes(block.begin() + long(at + 67808), block.begin() + long(at + 70112)), g.palette_at,
         g.block_at + at + 67808},
    };
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i + 1);
      const testing::RecordedPicture& p = sink.pictures[i];
      EXPECT_EQ(p.width, expect[i].width);
      EXPECT_EQ(p.height, expect[i].height);
      EXPECT_EQ(p.depth, expect[i].depth);
      EXPECT_EQ(p.palette, expect[i].palette);
      EXPECT_EQ(p.pixels, expect[i].pixels);
      EXPECT_EQ(p.origin.palette, expect[i].palette_at);
      EXPECT_EQ(p.origin.pixels, expect[i].pixels_at);
    }
    if (s == 255) {
      // The furthest pixel byte any start can reach: 255 + 67808 + 2303 = 70366.
      EXPECT_EQ(sink.pictures[2].pixels.back(), block[70366]);
    }
  }
}

TEST(GameOverScreens, ShortReads) {
  struct Case {
    const char* what;
    size_t cut;
    bool block_last;
    size_t written;
  };
  // With start 40 the pictures end at byte 70151, so the block's last byte belongs to none of
  // them; losing it still gives no picture, because the block must be read whole first. Picture
  // 3's palette is needed only after pictures 1 and 2 are written, hence 2.
  const Case cases[] = {
      {"the block, one byte short", 1, true, 0},
      {"the block, missing", 70400, true, 0},
      {"picture 3's palette, one byte short", 1, false, 2},
      {"picture 3's palette, missing", 512, false, 2},
  };
  const Bytes block = builder::game_over_block(parts_with_start(40));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSink sink;
    testing::CaptureStdout console;
    EXPECT_EQ(extract_game_over(game_over_archive(block, c.cut, c.block_last).data, sink),
              kReadFailed);
    EXPECT_EQ(console.finish(), "");
    EXPECT_EQ(sink.pictures.size(), c.written);
  }
}

TEST(GameOverScreens, FilesAreBmpsThatPillowReads) {
  const Bytes block = builder::game_over_block(parts_with_start(255));
  testing::TempDir dir;
  {
    // BmpOutSink is given no folder, so the files land in the current directory; the inner scope
    // limits the change of directory and the capture to the extraction.
    testing::ScopedCwd cwd(dir.path());
    testing::CaptureStdout out;
    BmpOutSink sink;
    ASSERT_EQ(extract_game_over(game_over_archive(block).data, sink), 0);
    EXPECT_EQ(out.finish(), testing::done_lines({"GMOVER_1.BMP", "GMOVER_2.BMP", "GMOVER_3.BMP"}));
  }
  struct FileCase {
    const char* name;
    size_t size, pixels_at, stride, top_at;  // top_at: the top row in the block
    int width, height, depth;
  };
  // Pixels start after 14 + 40 header bytes and 4 bytes a colour: 118 for 16 colours, 1078 for
  // 256. The strides 160, 92 and 48 are already multiples of 4, so no row is padded.
  const FileCase cases[] = {
      {"GMOVER_1.BMP", 118 + 38400, 118, 160, 255 + 32, 320, 240, 4},
      {"GMOVER_2.BMP", 118 + 2208, 118, 92, 255 + 65600, 184, 24, 4},
      {"GMOVER_3.BMP", 1078 + 2304, 1078, 48, 255 + 67808, 48, 48, 8},
  };
  std::vector<std::string> paths, pil;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = testing::read_file(dir.file(c.name));
    ASSERT_EQ(file.size(), c.size);
    EXPECT_EQ(testing::le32(file, 2), c.size);
    EXPECT_EQ(testing::le32(file, 10), c.pixels_at);
    EXPECT_EQ(testing::le32(file, 18), uint32_t(c.width));
    EXPECT_EQ(testing::le32(file, 22), uint32_t(c.height));
    EXPECT_EQ(testing::le16(file, 28), c.depth);
    // A BMP with positive height stores its rows bottom-up, so the last stride of the file must be
    // the picture's top row.
    EXPECT_EQ(Bytes(file.end() - long(c.stride), file.end()),
              Bytes(block.begin() + long(c.top_at), block.begin() + long(c.top_at + c.stride)));
    paths.push_back(dir.file(c.name));
    pil.push_back(std::to_string(c.width) + " " + std::to_string(c.height) + " P");
  }
  // Skips only here, so the byte checks above run even without Pillow.
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  EXPECT_EQ(testing::pillow_sizes(paths), pil);
  // GMOVER_3: colours from entry 603's palette.
  const Bytes table = testing::colour_table(entry_603_palette().data(), 256);
  // Pixel (47, 47) is byte 47 * 48 + 47 = 2303 of picture 3, which is block byte 70366; the two
  // corners together catch flipped rows.
  testing::expect_pillow_reads(dir.file("GMOVER_3.BMP"), "P", 48, 48,
                               {testing::pil_point(0, 0, block[255 + 67808], table),
                                testing::pil_point(47, 47, block[70366], table)});
}

}  // namespace
}  // namespace orvalis
