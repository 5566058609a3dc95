/*
 * Checks dec_btlbg_p on archives built in memory, down to the BMP files that come of them.
 * battle_parts makes the parts of record n from n alone, so a test can build an archive and later
 * make the same parts again to compare. battle_archive packs them, extract_battle runs the
 * extractor into a RecordingSink, or a BmpOutSink for real files, and battle_names gives the names
 * in the order expected. The last two tests cut the archive inside a record and look at what is
 * kept and reported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "extract/extractors.h"
#include "extract/picture_sets.h"
#include "tests/support/extraction_harness.h"
#include "tests/support/pillow_check.h"
#include "tests/support/recording_sink.h"
#include "tests/support/test_support.h"
#include "tools/builder/battle_blocks.h"

namespace orvalis {
namespace {

using builder::ArchiveBuilder;
using testing::Bytes;
using testing::RecordingSink;

// The second component is n itself, which fits five bits for records 1 to 31. The other two follow
// i % 32 and i / 8, a pair that differs for each i below 256, so no two entries are equal and a
// wrong index shows as a wrong colour. salt sets the palettes of one record apart.
Bytes words(int count, int n, int salt) {
  Bytes b(size_t(count) * 2);
  for (int i = 0; i < count; ++i)
    builder::put_colour(b, 2 * size_t(i),
                        builder::colour_word((i + salt) % 32, n, (i / 8 + salt) % 32));
  return b;
}

// Without j / 509 the bytes would repeat every 256 and all rows of 512 would be alike, hiding a
// flipped or displaced picture. With n = 3 and step 5, byte 0 is 3 and byte 512 is 2560 + 1 + 3 =
// 2564, which is 4 modulo 256.
Bytes pattern(size_t size, int n, int step) {
  Bytes b(size);
  for (size_t j = 0; j < size; ++j) b[j] = uint8_t(j * size_t(step) + j / 509 + size_t(n));
  return b;
}

// Record n with parts that differ from each other and from other records'.
builder::BattleParts battle_parts(int n) {
  return {words(16, n, 1),       pattern(65536, n, 5), words(256, n, 2),
          pattern(131072, n, 3), words(256, n, 3),     pattern(32768, n, 7)};
}

// The BMP colour table of stored colour words.
Bytes colour_table(const Bytes& stored) {
  Bytes table;
  for (size_t i = 0; i < stored.size(); i += 2) {
    // Stored high byte first, with blue in the top five bits, the colour a BMP table begins with:
    // 0x7C00 gives 248, 0, 0, 0.
    const int w = stored[i] << 8 | stored[i + 1];
    table.insert(table.end(), {uint8_t((w >> 10 & 31) * 8), uint8_t((w >> 5 & 31) * 8),
                               uint8_t((w & 31) * 8), 0});
  }
  return table;
}

struct BattleArchive {
  Bytes data;
  std::vector<uint32_t> offsets;  // of records 1, 2, ...
};

// Records 1 .. whole, then `extra` bytes of the next one.
BattleArchive battle_archive(int whole, size_t extra = 0) {
  std::vector<Bytes> records;
  for (int n = 1; n <= whole; ++n) records.push_back(builder::battle_record(battle_parts(n)));
  if (extra > 0) {
    // Built whole and then cut, so its bytes are right up to the cut; it gets an offset like the
    // others.
    records.push_back(builder::battle_record(battle_parts(whole + 1)));
    records.back().resize(extra);
  }
  ArchiveBuilder a;
  builder::add_battle_records(a, records);
  BattleArchive out{a.bytes(), {}};
  for (size_t i = 0; i < records.size(); ++i)
    out.offsets.push_back(a.entry(builder::kBattleFirstEntry + int(i)));
  return out;
}

const BattleArchive& full_archive() {
  // Built once and shared, as 31 records of 230432 bytes come to about 7 MB.
  static const BattleArchive a = battle_archive(31);
  return a;
}

Result extract_battle(const Bytes& data, PictureSink& sink) {
  MemoryArchive archive(data.data(), data.size());
  Directory dir;
  read_dirtable(archive, dir.data(), kDirectoryEntries);
  archive.seek(12345);  // the extractor positions the archive itself
  Extraction x{archive, sink};
  return testing::said_as_dialogue(x, dec_btlbg_p(x, dir));
}

std::string battle_name(int n, int sub) {
  char name[32];
  std::snprintf(name, sizeof name, "FLD%03d_%d", n, sub);
  return name;
}

// The pictures of records 1 .. last in the order they are written.
std::vector<std::string> battle_names(int last) {
  std::vector<std::string> names;
  for (int n = 1; n <= last; ++n) {
    // Only records 3 and 10 give the 4-bit picture, sub 0, and it comes first: 31 * 2 + 2 = 64
    // names.
    if (n == 3 || n == 10) names.push_back(battle_name(n, 0));
    names.push_back(battle_name(n, 1));
    names.push_back(battle_name(n, 2));
  }
  return names;
}

TEST(BattleBackgrounds, SixtyFourFilesInRecordOrder) {
  RecordingSink sink;
  ASSERT_EQ(extract_battle(full_archive().data, sink), 0);
  const std::vector<std::string> names = battle_names(31);
  ASSERT_EQ(names.size(), 64u);
  EXPECT_EQ(sink.names(), names);
  const std::vector<std::string> start = {"FLD001_1", "FLD001_2", "FLD002_1", "FLD002_2",
                                          "FLD003_0", "FLD003_1", "FLD003_2", "FLD004_1"};
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 8), start);
  EXPECT_EQ(names.back(), "FLD031_2");
}

struct LayoutCase {
  int n, sub;
};

TEST(BattleBackgrounds, EachFileComesFromItsPlaceInTheRecord) {
  RecordingSink sink;
  ASSERT_EQ(extract_battle(full_archive().data, sink), 0);
  const LayoutCase cases[] = {{1, 1},  {1, 2},  {3, 0},  {3, 1}, {3, 2},
                              {10, 0}, {17, 2}, {31, 1}, {31, 2}};
  for (const LayoutCase& c : cases) {
    const std::string name = battle_name(c.n, c.sub);
    SCOPED_TRACE(name);
    const testing::RecordedPicture* p = nullptr;
    for (const testing::RecordedPicture& r : sink.pictures)
      if (r.name == name) p = &r;
    ASSERT_NE(p, nullptr);
    const builder::BattleParts parts = battle_parts(c.n);
    const uint64_t at = full_archive().offsets[size_t(c.n - 1)];
    struct Expect {
      int height, depth;
      const Bytes &palette, &pixels;
      uint64_t palette_at, pixels_at;
    };
    // One row for each sub, in order, as c.sub is the index. The offsets add up the parts before:
    // 32 + 65536 = 65568, + 512 = 66080, + 131072 = 197152, + 512 = 197664.
    const Expect e[] = {
        {256, 4, parts.palette4, parts.picture4, 0, 32},
        {256, 8, parts.palette8, parts.picture8, 65568, 66080},
        {64, 8, parts.strip_palette, parts.strip, 197152, 197664},  // de-tiled: the raster drawn
    };
    const Expect& x = e[c.sub];
    EXPECT_EQ(p->width, 512);
    EXPECT_EQ(p->height, x.height);
    EXPECT_EQ(p->depth, x.depth);
    EXPECT_EQ(p->palette, colour_table(x.palette));
    EXPECT_EQ(p->pixels, x.pixels);
    EXPECT_EQ(p->origin.palette, at + x.palette_at);
    EXPECT_EQ(p->origin.pixels, at + x.pixels_at);
  }
}

TEST(BattleBackgrounds, RecordsAreFoundThroughTheDirectory) {
  // Stored last record first: each record is still found at entry 611 + n.
  ArchiveBuilder a;
  for (int n = 31; n >= 1; --n)
    a.place(builder::kBattleFirstEntry + n - 1, builder::battle_record(battle_parts(n)));
  RecordingSink reversed, plain;
  ASSERT_EQ(extract_battle(a.bytes(), reversed), 0);
  ASSERT_EQ(extract_battle(full_archive().data, plain), 0);
  ASSERT_EQ(reversed.pictures.size(), plain.pictures.size());
  // origin is not compared, as it follows the place of the record in the archive.
  for (size_t i = 0; i < plain.pictures.size(); ++i) {
    EXPECT_EQ(reversed.pictures[i].name, plain.pictures[i].name);
    EXPECT_EQ(reversed.pictures[i].pixels, plain.pictures[i].pixels) << plain.pictures[i].name;
    EXPECT_EQ(reversed.pictures[i].palette, plain.pictures[i].palette) << plain.pictures[i].name;
  }
}

TEST(BattleBackgrounds, FilesAreBmpsThatPillowReads) {
  testing::TempDir dir;
  {
    // BmpOutSink is given no folder and writes to the current one.
    testing::ScopedCwd cwd(dir.path());
    testing::CaptureStdout out;
    BmpOutSink sink;
    ASSERT_EQ(extract_battle(full_archive().data, sink), 0);
    EXPECT_EQ(out.finish(), testing::done_lines(testing::bmp_files(battle_names(31))));
  }
  const builder::BattleParts parts = battle_parts(3);
  struct FileCase {
    int sub;
    size_t size, pixels_at;
    int height, depth;
    const Bytes& raster;
    size_t stride;
  };
  // Headers of 54 bytes and 4 bytes per colour come before the pixels: 54 + 64 = 118, 54 + 1024 =
  // 1078. A row of 512 pixels takes 256 or 512 bytes, both multiples of 4, so no row is padded.
  const FileCase cases[] = {
      {0, 65654, 118, 256, 4, parts.picture4, 256},
      {1, 132150, 1078, 256, 8, parts.picture8, 512},
      {2, 33846, 1078, 64, 8, parts.strip, 512},
  };
  for (const FileCase& c : cases) {
    const std::string name = battle_name(3, c.sub) + ".BMP";
    SCOPED_TRACE(name);
    const Bytes file = testing::read_file(dir.file(name));
    ASSERT_EQ(file.size(), c.size);
    EXPECT_EQ(testing::le32(file, 2), c.size);
    EXPECT_EQ(testing::le32(file, 10), c.pixels_at);
    EXPECT_EQ(testing::le32(file, 22), uint32_t(c.height));
    EXPECT_EQ(testing::le16(file, 28), c.depth);
    // Top row last in the file, bottom row first.
    EXPECT_EQ(Bytes(file.end() - long(c.stride), file.end()),
              Bytes(c.raster.begin(), c.raster.begin() + long(c.stride)));
    EXPECT_EQ(Bytes(file.begin() + long(c.pixels_at), file.begin() + long(c.pixels_at + c.stride)),
              Bytes(c.raster.end() - long(c.stride), c.raster.end()));
  }

  // Placed here so that the byte checks above run even without Pillow.
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  for (const FileCase& c : cases) {
    const std::string name = battle_name(3, c.sub) + ".BMP";
    SCOPED_TRACE(name);
    const Bytes& stored_palette = c.sub == 0   ? parts.palette4
                                  : c.sub == 1 ? parts.palette8
                                               : parts.strip_palette;
    const Bytes table = colour_table(stored_palette);
    std::vector<testing::PilPoint> points;
    // Both halves of a 4-bit byte are tried, the even x in the high one. The point (511, 255) of
    // that picture lies in byte 255 * 256 + 255 = 65535, the last, in its low half.
    for (const auto& [x, y] : {std::pair<int, int>{0, 0}, {1, 0}, {511, c.height - 1}, {100, 9}}) {
      const uint8_t byte = c.raster[size_t(y) * c.stride + size_t(x) * size_t(c.depth) / 8];
      const int index = c.depth == 8 ? byte : (x % 2 == 0 ? byte >> 4 : byte & 15);
      points.push_back(testing::pil_point(x, y, index, table));
    }
    testing::expect_pillow_reads(dir.file(name), "P", 512, c.height, points);
  }
}

TEST(BattleBackgrounds, AnArchiveEndingInsideARecordKeepsTheRecordsBefore) {
  // Record 1 has nothing before it; 3 and 10 hold the extra picture. Only the last byte of the
  // strip is missing, so the pictures before it are whole in the data, yet none is expected: a
  // record gives all its pictures or none.
  for (int k : {1, 3, 10, 31}) {
    SCOPED_TRACE(k);
    const BattleArchive a = battle_archive(k - 1, 230431);  // record k one byte short
    RecordingSink sink;
    EXPECT_EQ(extract_battle(a.data, sink), kReadFailed);
    EXPECT_EQ(sink.names(), battle_names(k - 1));
  }
}

TEST(BattleBackgrounds, TheShortReadIsReportedWithTheExtractorsName) {
  // Four whole records and 1000 bytes of the fifth: the lines of the pictures written come first,
  // then the error.
  const testing::SetReport report = testing::run_set_in_folder(battle_archive(4, 1000).data, '5');
  EXPECT_EQ(report.result, -1);
  EXPECT_EQ(report.console,
            testing::done_lines(testing::bmp_files(battle_names(4))) + "Error!  " +
                testing::cp932("ファイルの読み込みに失敗しました。in dec_btlbg_p\n"));
  std::vector<std::string> sorted = testing::bmp_files(battle_names(4));
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(report.files, sorted);
}

}  // namespace
}  // namespace orvalis
