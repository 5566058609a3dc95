/*
 * Builds small archives holding one synthetic window of field icons and checks what dec_fldoj_p
 * extracts from them. Each window is a byte pattern with markers placed by the test. The lowest
 * marker at an even position from 145920 up to, but not including, 168448 becomes the anchor, and
 * each icon's pixels and palette are found by signed distances from it. Expected values come from
 * builder::field_icon_layout(), whose order must match the order in which pictures reach the sink.
 * Most tests record pictures in memory through extract_field; others call fieldicon_out directly
 * or write real BMP files and read them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "console/messages.h"
#include "extract/extractors.h"
#include "extract/field_icons.h"
#include "image/colour.h"
#include "image/pal0_sink.h"
#include "tests/support/extraction_harness.h"
#include "tests/support/pillow_check.h"
#include "tests/support/recording_sink.h"
#include "tests/support/sample_drive.h"
#include "tests/support/test_support.h"
#include "tools/builder/field_blocks.h"

namespace orvalis {
namespace {

using builder::ArchiveBuilder;
using builder::FieldIcon;
using testing::Bytes;
using testing::RecordingSink;

// A window whose every byte differs from its neighbours, so that an icon or
// palette taken from the wrong place shows; it never holds the marker, which
// the tests place.
Bytes patterned_window() {
  Bytes w(builder::kFieldWindowBytes);
  // The j / 253 term keeps the pattern from repeating every 256 bytes, as j * 7 alone would. Byte
  // 0 is 0 and byte 256 is 1793 mod 256 = 1, so data taken exactly 256 bytes off still differs.
  for (size_t j = 0; j < w.size(); ++j) w[j] = uint8_t(j * 7 + j / 253);
  return w;
}

// Positions may be odd or outside the searched range; the tests rely on that to place markers that
// must be passed over.
Bytes window_with_markers(const std::vector<size_t>& markers) {
  Bytes w = patterned_window();
  for (size_t at : markers) builder::put_field_marker(w, at);
  return w;
}

// The extractor is given offset, while the expected origins are counted from window_at, because
// the window does not start where the entry does.
struct FieldArchive {
  Bytes data;
  uint32_t offset;     // entry 604
  uint64_t window_at;  // 393216 bytes further
};

// `cut` bytes of the window's end missing from the file.
FieldArchive field_archive(const Bytes& window, size_t cut = 0) {
  ArchiveBuilder a;
  const uint32_t window_at = builder::add_field_window(a, window);
  // The size is set from the window's start, so a cut of the whole window leaves a file that ends
  // exactly at window_at, with the entry still pointing before it.
  a.set_size(window_at + window.size() - cut);
  return {a.bytes(), a.entry(builder::kFieldEntry), window_at};
}

// The call to dec_fldoj_p is an argument, so the extraction has finished before said_as_dialogue
// gets its result. The archive is built on f's bytes, so f must outlive the call; a temporary
// passed in lives long enough.
Result extract_field(const FieldArchive& f, PictureSink& sink) {
  MemoryArchive archive(f.data.data(), f.data.size());
  archive.seek(12345);  // the extractor positions the archive itself
  Extraction x{archive, sink};
  return testing::said_as_dialogue(x, dec_fldoj_p(x, f.offset));
}

// Names in layout order, which is also the order expected of the sink's pictures and of the
// console's done lines.
std::vector<std::string> layout_names() {
  std::vector<std::string> names;
  for (const FieldIcon& icon : builder::field_icon_layout()) names.push_back(icon.name);
  return names;
}

// What the console shows when no anchor is found. The Japanese text is converted to the console's
// encoding before the bytes are compared.
std::string not_supported_field() {
  return std::string(text::kErrorPrefix) + testing::cp932("このファイルは非対応です。> FIELD\n");
}

// The indexes pin the group sizes: 29 sheets of 12 icons fill 0 to 347, then nine sheets of four
// fill 348 to 383, so FIELD_02_10 stands at 384. The other tests take their expectations from this
// layout, so a slip in it would mislead them too.
TEST(FieldIcons, LayoutHasTheMenuLinesCountAndOrder) {
  const std::vector<std::string> names = layout_names();
  ASSERT_EQ(names.size(), 445u);
  EXPECT_EQ(names.front(), "FIELD_01_01_01");
  EXPECT_EQ(names[11], "FIELD_01_01_12");
  EXPECT_EQ(names[12], "FIELD_01_02_01");
  EXPECT_EQ(names[347], "FIELD_01_29_12");
  EXPECT_EQ(names[348], "FIELD_02_01_01");
  EXPECT_EQ(names[384], "FIELD_02_10");
  EXPECT_EQ(names.back(), "FIELD_12_12");
}

// Wherever the anchor lies in its range, every icon is taken from its place
// in the layout: pixels, palette, size and origin.
TEST(FieldIcons, EveryIconComesFromItsPlaceAroundTheAnchor) {
  // The first and last anchors are the ends of the range. With 145920 the first icon's pixels
  // start at window byte 0; with 168446, the last even position below 168448, the last palette
  // ends at byte 196606.
  for (size_t anchor : {size_t(145920), size_t(145922), size_t(157000), size_t(168446)}) {
    SCOPED_TRACE(anchor);
    const Bytes window = window_with_markers({anchor});
    const FieldArchive f = field_archive(window);
    RecordingSink sink;
    ASSERT_EQ(extract_field(f, sink), 0);
    // Equal name lists also mean equal lengths, so indexing sink.pictures by layout position below
    // stays in bounds.
    ASSERT_EQ(sink.names(), layout_names());
    const std::vector<FieldIcon>& layout = builder::field_icon_layout();
    for (size_t i = 0; i < layout.size(); ++i) {
      const FieldIcon& icon = layout[i];
      const testing::RecordedPicture& p = sink.pictures[i];
      // The distances are signed, as icons may lie before the anchor: the first has -145920. The
      // sum is therefore made in long and converted to size_t afterwards.
      const size_t pixels = size_t(long(anchor) + icon.pixels_at);
      const size_t palette = size_t(long(anchor) + icon.palette_at);
      // Two pixels share a byte at four bits each, so a 64 x 15 icon takes 480 bytes.
      const size_t bytes = size_t(icon.width * icon.height / 2);
      ASSERT_EQ(p.width, icon.width) << icon.name;
      ASSERT_EQ(p.height, icon.height) << icon.name;
      ASSERT_EQ(p.depth, 4) << icon.name;
      ASSERT_EQ(p.pixels,
                Bytes(window.begin() + long(pixels), window.begin() + long(pixels + bytes)))
          << icon.name;
      ASSERT_EQ(p.palette, testing::colour_table(window.data() + palette, 16)) << icon.name;
      ASSERT_EQ(p.origin.pixels, f.window_at + pixels) << icon.name;
      ASSERT_EQ(p.origin.palette, f.window_at + palette) << icon.name;
    }
    // The layout's two ends: group 1 starts 145920 bytes before the anchor,
    // the last palette ends 28160 bytes after it.
    EXPECT_EQ(sink.pictures.front().origin.pixels, f.window_at + anchor - 145920);
    // A stored palette is 16 colours of two bytes, so adding 32 to its start gives its end.
    EXPECT_EQ(sink.pictures.back().origin.palette + 32, f.window_at + anchor + 28160);
  }
}

TEST(FieldIcons, TheLowestMarkerInRangeIsTheAnchor) {
  struct Case {
    std::vector<size_t> markers;
    size_t anchor;
  };
  // The markers of a case are not listed in ascending order throughout, so the choice must follow
  // position in the window and not the order of placing.
  const Case cases[] = {
      {{150000, 146000}, 146000},  // two in range
      {{145921, 150000}, 150000},  // the odd one is not looked at
      {{145918, 160000}, 160000},  // below the range
      {{168448, 160002}, 160002},  // one just past the range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor);
    const FieldArchive f = field_archive(window_with_markers(c.markers));
    RecordingSink sink;
    ASSERT_EQ(extract_field(f, sink), 0);
    ASSERT_EQ(sink.pictures.size(), 445u);
    // The first icon's palette starts at the anchor itself, so its origin shows directly which
    // marker was chosen.
    EXPECT_EQ(sink.pictures[0].origin.palette, f.window_at + c.anchor);
    EXPECT_EQ(sink.pictures[0].origin.pixels, f.window_at + c.anchor - 145920);
  }
}

// The empty sink shows that the anchor is settled before any picture goes out. The odd case
// includes 168445, and 168448 is the first even position past the range.
TEST(FieldIcons, NoMarkerInRangeIsReportedAndNothingWritten) {
  struct Case {
    const char* what;
    std::vector<size_t> markers;
  };
  const Case cases[] = {
      {"none at all", {}},
      {"at odd positions only", {145921, 150001, 168445}},
      {"at 168448", {168448}},
      {"beyond the range", {170000, 196600}},
      {"below the range", {0, 145918}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FieldArchive f = field_archive(window_with_markers(c.markers));
    RecordingSink sink;
    // Capturing has to start before the extraction, because the message is printed inside
    // extract_field.
    testing::CaptureStdout console;
    EXPECT_EQ(extract_field(f, sink), -1);
    EXPECT_EQ(console.finish(), not_supported_field());
    EXPECT_TRUE(sink.pictures.empty());
  }
}

// Returns a reference into the sink, valid while its pictures are unchanged. An unknown name fails
// the test without stopping it and falls back to the first picture, so the sink must hold at least
// one.
const testing::RecordedPicture& picture(const RecordingSink& sink, const std::string& name) {
  for (const testing::RecordedPicture& p : sink.pictures)
    if (p.name == name) return p;
  ADD_FAILURE() << "no " << name;
  return sink.pictures.front();
}

TEST(FieldIcons, SharedPixelsAndSharedPalettes) {
  const FieldArchive f = field_archive(window_with_markers({150000}));
  RecordingSink sink;
  ASSERT_EQ(extract_field(f, sink), 0);
  // Group 2: the nine sheets show the same four icons, each in its own colours.
  for (int ii = 1; ii <= 4; ++ii) {
    const std::string first = "FIELD_02_01_0" + std::to_string(ii);
    for (int ss = 2; ss <= 9; ++ss) {
      const std::string other = "FIELD_02_0" + std::to_string(ss) + "_0" + std::to_string(ii);
      SCOPED_TRACE(other);
      EXPECT_EQ(picture(sink, other).pixels, picture(sink, first).pixels);
      EXPECT_NE(picture(sink, other).palette, picture(sink, first).palette);
    }
  }
  // Group 4 keeps group 3's palette; the two rows of group 12 share one.
  for (const char* name : {"FIELD_04_01", "FIELD_04_06"})
    EXPECT_EQ(picture(sink, name).palette, picture(sink, "FIELD_03_15").palette) << name;
  EXPECT_EQ(picture(sink, "FIELD_12_12").palette, picture(sink, "FIELD_12_01").palette);
  EXPECT_NE(picture(sink, "FIELD_05_01").palette, picture(sink, "FIELD_04_06").palette);
}

TEST(FieldIcons, NamesFromThreeNumbers) {
  struct Case {
    int group, second, third;
    const char* name;
  };
  const Case cases[] = {
      {1, 1, 1, "FIELD_01_01_01"}, {2, 9, 4, "FIELD_02_09_04"},
      {2, 10, -1, "FIELD_02_10"},  {12, 12, -1, "FIELD_12_12"},
      {9, -1, -1, "FIELD_09"},     {11, -1, 5, "FIELD_11"},  // third not looked at
  };
  // A finished colour table of 16 four-byte entries, and the pixels of a 64 x 15 icon at four bits
  // each. The expected answer of 480 is that pixel byte count.
  const Bytes palette(64, 0x11), pixels(480, 0x22);
  for (const Case& c : cases) {
    // A fresh sink for each case, so its name list holds just the one picture. A negative number
    // ends the name there: 2, 10, -1 gives FIELD_02_10.
    RecordingSink sink;
    Failure failure;
    EXPECT_EQ(fieldicon_out(sink, failure, c.group, c.second, c.third, palette.data(),
                            pixels.data(), 64, 15, {}),
              480);
    EXPECT_FALSE(failure.failed());
    EXPECT_EQ(sink.names(), std::vector<std::string>{c.name});
  }
}

// fieldicon_out notes the write it could not make; how a failed write ends
// the whole run is in the failure record tests.
TEST(FieldIcons, AFailedWriteIsNoted) {
  // With 0 the sink refuses the very first picture.
  RecordingSink refusing(0);
  testing::CaptureStdout console;
  const Bytes palette(64, 0), pixels(128, 0);
  Failure failure;
  EXPECT_EQ(fieldicon_out(refusing, failure, 3, 1, -1, palette.data(), pixels.data(), 16, 16, {}),
            -1);
  EXPECT_EQ(console.finish(), "") << "the core prints nothing";
  EXPECT_EQ(failure.code, kWriteFailed);
  EXPECT_STREQ(failure.tag, "bmp_out");
}

TEST(FieldIcons, Pal0OverrideSetsEntryZeroOfEveryIcon) {
  const Bytes window = window_with_markers({150000});
  RecordingSink sink;
  // The extractor writes to forced, which passes the pictures on to sink, so the recorded palettes
  // are those after the override.
  Pal0Sink forced(sink, true);
  const Result r = extract_field(field_archive(window), forced);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(sink.pictures.size(), 445u);
  for (size_t i = 0; i < sink.pictures.size(); ++i) {
    const FieldIcon& icon = builder::field_icon_layout()[i];
    Bytes table = testing::colour_table(window.data() + 150000 + icon.palette_at, 16);
    // Only the four bytes of entry 0 are replaced, so entries 1 to 15 must come through as stored.
    // The temporary Bytes lives until the end of this statement, long enough for the copy.
    std::copy_n(Bytes{1, 1, 1, 0}.begin(), 4, table.begin());
    ASSERT_EQ(sink.pictures[i].palette, table) << icon.name;
  }
}

TEST(FieldIcons, AShortWindowIsAReadFailureAndWritesNothing) {
  // One missing byte is enough to fail, even though no icon needs it: with the anchor at 150000
  // the last palette ends at 178160, well before the window's end.
  for (size_t cut : {size_t(1), size_t(50000), builder::kFieldWindowBytes}) {
    SCOPED_TRACE(cut);
    const FieldArchive f = field_archive(window_with_markers({150000}), cut);
    RecordingSink sink;
    EXPECT_EQ(extract_field(f, sink), kReadFailed);
    EXPECT_TRUE(sink.pictures.empty());
  }
  // The same failure through a whole run, where the message names the extractor and the folder
  // must stay empty.
  const testing::SetReport report =
      testing::run_set_in_folder(field_archive(window_with_markers({150000}), 1).data, '6');
  EXPECT_EQ(report.result, -1);
  EXPECT_EQ(report.console,
            std::string(text::kErrorPrefix) +
                testing::cp932("ファイルの読み込みに失敗しました。in dec_fldoj_p\n"));
  EXPECT_TRUE(report.files.empty());
}

TEST(FieldIcons, FilesAreFourBitBmpsThatPillowReads) {
  const size_t anchor = 150000;
  const Bytes window = window_with_markers({anchor});
  testing::TempDir dir;
  {
    // The sink writes to the current folder, so the change of folder must come before the
    // extraction. The block limits it to the writing; later reads use paths from dir.
    testing::ScopedCwd cwd(dir.path());
    testing::CaptureStdout out;
    BmpOutSink sink;
    ASSERT_EQ(extract_field(field_archive(window), sink), 0);
    EXPECT_EQ(out.finish(), testing::done_lines(testing::bmp_files(layout_names())));
  }
  std::vector<std::string> sorted = testing::bmp_files(layout_names());
  // The folder listing is compared in sorted order, unlike the done lines above, which follow the
  // extraction.
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(testing::list_dir(dir.path()), sorted);

  // FIELD_09: 64 x 15, an odd height; 15 rows of 32 bytes, bottom row first.
  const FieldIcon& nine = builder::field_icon_layout()[430];
  // Guards the fixed index 430: if the layout shifts, the test stops here instead of checking
  // another icon's sizes.
  ASSERT_EQ(nine.name, "FIELD_09");
  const Bytes file = testing::read_file(dir.file(nine.name + ".BMP"));
  // 54 bytes of headers, 16 colours of four bytes and 480 bytes of pixels make 598; the pixels
  // therefore start at 118.
  ASSERT_EQ(file.size(), 54u + 64u + 15u * 32u);
  EXPECT_EQ(testing::le32(file, 2), file.size());
  EXPECT_EQ(testing::le32(file, 10), 118u);
  EXPECT_EQ(testing::le32(file, 18), 64u);
  EXPECT_EQ(testing::le32(file, 22), 15u);
  EXPECT_EQ(testing::le16(file, 28), 4u);
  EXPECT_EQ(testing::le32(file, 34), 480u);
  const auto stored = window.begin() + long(anchor) + nine.pixels_at;
  // Picture row 0 must be the last 32 bytes of the file, 566 to 597, and row 14 the first after
  // the colour table, at 118. Rows of 32 bytes need no padding, being a multiple of four.
  for (int row = 0; row < 15; ++row)
    EXPECT_EQ(Bytes(file.begin() + 118 + (14 - row) * 32, file.begin() + 118 + (15 - row) * 32),
              Bytes(stored + row * 32, stored + (row + 1) * 32))
        << row;
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 118),
            testing::colour_table(window.data() + anchor + nine.palette_at, 16));

  // Placed after the byte checks, so those still run where Pillow is not installed.
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  std::vector<std::string> paths, sizes;
  for (const FieldIcon& icon : builder::field_icon_layout()) {
    paths.push_back(dir.file(icon.name + ".BMP"));
    sizes.push_back(std::to_string(icon.width) + " " + std::to_string(icon.height) + " P");
  }
  EXPECT_EQ(testing::pillow_sizes(paths), sizes);
  // The top row's first byte holds pixels 0 and 1, the bottom row's last byte
  // pixels 62 and 63 of row 14.
  const int first = stored[0], last = stored[479];
  const Bytes table = testing::colour_table(window.data() + anchor + nine.palette_at, 16);
  testing::expect_pillow_reads(
      dir.file(nine.name + ".BMP"), "P", 64, 15,
      {testing::pil_point(0, 0, first >> 4, table), {1, 0, first & 15}, {63, 14, last & 15}});
}

}  // namespace
}  // namespace orvalis
