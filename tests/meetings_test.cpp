/*
 * Builds archives holding four meeting rasters and seven palettes, runs dec_backm_p over them and
 * checks which palette and which part of which raster a scene ends up with. Contents are computed
 * from the entry or scene number, so a mix-up between entries changes the bytes and the expected
 * values can be computed again in the tests. meeting_archive can put one chosen entry at the end
 * and cut it, which is how the short-read tests decide where extraction has to stop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/messages.h"
#include "extract/extractors.h"
#include "tests/support/extraction_harness.h"
#include "tests/support/pillow_check.h"
#include "tests/support/recording_archive.h"
#include "tests/support/recording_sink.h"
#include "tests/support/test_support.h"
#include "tools/builder/title_blocks.h"

namespace orvalis {
namespace {

using builder::ArchiveBuilder;
using testing::Bytes;
using testing::RecordingSink;

// 256 colour words of their own for each entry.
Bytes palette_for(int entry) {
  Bytes b(512);
  // Green is the entry modulo 32, which tells the entries apart: 653 gives 13, 658 gives 18. Red
  // from the low five bits of i and blue from the high five keep the 256 colours of one palette
  // distinct.
  for (int i = 0; i < 256; ++i)
    builder::put_colour(b, 2 * size_t(i), builder::colour_word(i % 32, entry % 32, i / 8));
  return b;
}

// Scene i's 512 x 256 raster: byte (x, y) from x, y and i.
Bytes raster_for(int scene) {
  Bytes b(builder::kMeetingRasterBytes);
  // The sum wraps at 256: scene 2 at (319, 0) gives 957 + 100 = 1057, stored as 33. The step of 50
  // keeps the four scenes different at every position.
  for (size_t y = 0; y < 256; ++y)
    for (size_t x = 0; x < 512; ++x) b[y * 512 + x] = uint8_t(x * 3 + y * 7 + size_t(scene) * 50);
  return b;
}

// The top-left 320 x 240 of a raster, rows of 320 bytes.
Bytes top_left(const Bytes& raster) {
  Bytes out;
  // Source rows are 512 bytes apart but give only their first 320, so row 1 is bytes 512 to 831.
  // The result is 240 * 320 = 76800 bytes.
  for (size_t y = 0; y < 240; ++y)
    out.insert(out.end(), raster.begin() + long(y * 512), raster.begin() + long(y * 512 + 320));
  return out;
}

struct MeetingArchive {
  Bytes data;
  // Slots 0 to 3 belong to the raster entries and stay 0; entry 653 is slot 4.
  std::vector<uint32_t> palette_at;  // by entry - 649
  std::vector<uint32_t> raster_at;   // by scene
};

// Rasters at 649 to 652, a palette of its own 9440 bytes into a block at each
// of 653 to 659. `last` (an entry) is placed last and cut to `keep` bytes.
MeetingArchive meeting_archive(int last = -1, size_t keep = 0) {
  ArchiveBuilder a;
  MeetingArchive m{{}, std::vector<uint32_t>(11, 0), std::vector<uint32_t>(4, 0)};
  // The entry to be cut has to come after the others, or shortening the archive would take their
  // bytes too. With the default of -1 no entry matches, the order stays 649 to 659 and nothing is
  // cut.
  std::vector<int> entries;
  for (int e = 649; e <= 659; ++e)
    if (e != last) entries.push_back(e);
  if (last >= 0) entries.push_back(last);
  uint32_t last_at = 0;
  for (int e : entries) {
    if (e <= 652) {
      last_at = m.raster_at[size_t(e - 649)] =
          builder::place_meeting_raster(a, e - 649, raster_for(e - 649));
    } else {
      m.palette_at[size_t(e - 649)] = builder::place_meeting_palette(a, e, palette_for(e));
      // `keep` counts from the start of the block, not from the palette 9440 bytes into it, so the
      // entry's own offset is taken here.
      last_at = a.entry(e);
    }
  }
  if (last >= 0) a.set_size(last_at + keep);
  m.data = a.bytes();
  return m;
}

// The directory is read first because dec_backm_p is handed it to work from. The seek then moves
// the archive elsewhere, so the result can't rest on where the directory read stopped.
Result extract_meetings(Archive& archive, PictureSink& sink) {
  Directory dir;
  read_dirtable(archive, dir.data(), kDirectoryEntries);
  archive.seek(4321);
  Extraction x{archive, sink};
  return testing::said_as_dialogue(x, dec_backm_p(x, dir));
}

Result extract_meetings(const Bytes& data, PictureSink& sink) {
  MemoryArchive archive(data.data(), data.size());
  return extract_meetings(archive, sink);
}

TEST(MeetingScenes, PalettesComeThrough653And658And656And659) {
  const MeetingArchive m = meeting_archive();
  RecordingSink sink;
  ASSERT_EQ(extract_meetings(m.data, sink), 0);
  ASSERT_EQ(sink.names(), (std::vector<std::string>{"MEET00", "MEET01", "MEET02", "MEET03"}));
  // Indexed by scene. Entries 654, 655 and 657 hold palettes too, so taking the entries in
  // sequence would give scene 1 the green of 654, 14, in place of 18.
  const int palette_entries[] = {653, 658, 656, 659};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const testing::RecordedPicture& p = sink.pictures[size_t(i)];
    const Bytes stored = palette_for(palette_entries[i]);
    EXPECT_EQ(p.palette, testing::colour_table(stored.data(), 256));
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
    EXPECT_EQ(p.depth, 8);
    EXPECT_EQ(p.pixels, top_left(raster_for(i)));  // the right 192 columns, bottom 16 rows dropped
    EXPECT_EQ(p.origin.palette, m.palette_at[size_t(palette_entries[i] - 649)]);
    EXPECT_EQ(p.origin.pixels, m.raster_at[size_t(i)]);
  }
}

// The archive ending inside what scene k reads: the scenes before it stay.
TEST(MeetingScenes, AShortReadKeepsTheScenesBefore) {
  struct Case {
    int entry;
    size_t keep;  // bytes of its block in the file
    size_t written;
  };
  // `written` counts the scenes finished before the cut entry is needed: 658 is scene 1's palette,
  // so only MEET00 comes out; 651 is scene 2's raster, so two do. Half a raster, 65536 of 131072
  // bytes, must not yield a partial picture.
  const Case cases[] = {
      {653, 0, 0},     {653, 9440 + 511, 0}, {649, 131071, 0}, {658, 9440, 1},
      {651, 65536, 2}, {659, 9440 + 100, 3}, {652, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entry) + " keeping " + std::to_string(c.keep));
    RecordingSink sink;
    EXPECT_EQ(extract_meetings(meeting_archive(c.entry, c.keep).data, sink), kReadFailed);
    EXPECT_EQ(sink.pictures.size(), c.written);
  }
}

TEST(MeetingScenes, AShortPaletteEndsTheRunBeforeThePixelsAreRead) {
  const MeetingArchive m = meeting_archive(653, 9440 + 200);
  testing::RecordingArchive archive(m.data);
  RecordingSink sink;
  EXPECT_EQ(extract_meetings(archive, sink), kReadFailed);
  // Calling back() on an empty list is undefined, so this has to be asserted first.
  ASSERT_FALSE(archive.reads().empty());
  // Only 200 of the 512 bytes asked for are there. That request must be the last one recorded; a
  // read of scene 0's raster after it would stand here instead.
  EXPECT_EQ(archive.reads().back(), std::make_pair(uint64_t(m.palette_at[4]), size_t(512)));
}

TEST(MeetingScenes, FilesAreBmpsThatPillowReads) {
  testing::TempDir dir;
  {
    testing::ScopedCwd cwd(dir.path());
    testing::CaptureStdout out;
    BmpOutSink sink;
    ASSERT_EQ(extract_meetings(meeting_archive().data, sink), 0);
    EXPECT_EQ(out.finish(),
              testing::done_lines({"MEET00.BMP", "MEET01.BMP", "MEET02.BMP", "MEET03.BMP"}));
  }
  const Bytes file = testing::read_file(dir.file("MEET02.BMP"));
  ASSERT_EQ(file.size(), 54u + 1024u + 320u * 240u);
  EXPECT_EQ(testing::le32(file, 18), 320u);
  EXPECT_EQ(testing::le32(file, 22), 240u);
  const Bytes raster = raster_for(2);
  // BMP rows run from the bottom up, so the file's last 320 bytes are the raster's top row.
  EXPECT_EQ(Bytes(file.end() - 320, file.end()), Bytes(raster.begin(), raster.begin() + 320));
  const Bytes table = testing::colour_table(palette_for(656).data(), 256);
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 1078), table);

  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  // The top right and bottom left corners carry indices 33 and 237 (1673 + 100 = 1773, less 1536),
  // so a picture turned upside down would not match.
  testing::expect_pillow_reads(
      dir.file("MEET02.BMP"), "P", 320, 240,
      {{319, 0, raster[319]}, testing::pil_point(0, 239, raster[239 * 512], table)});
}

}  // namespace
}  // namespace orvalis
