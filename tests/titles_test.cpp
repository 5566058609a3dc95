/*
 * Checks the title scan, which looks for marked pictures in a 650000-byte window of the archive
 * and hands each one to a sink. A test lists pictures as kind and offset, builds a window from
 * them, wraps it in an archive, runs the extractor and compares what the sink received with the
 * same window bytes. The window therefore serves as both input and expected result. The cases
 * cover the order and naming of pictures, where the scan may start, the limit for each marker
 * kind, blocks that cross the window's end, short archives and, last, the BMP files themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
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
using builder::ScanKind;
using testing::Bytes;
using testing::RecordingSink;

// The size of the scan buffer, 650000 bytes. Many offsets below are chosen against this end, so a
// change here moves the edges those cases stand on.
constexpr size_t kScan = builder::kScanBytes;

// Bytes that differ from their neighbours, so that they never hold a marker
// (each marker begins with two equal bytes) and a wrong offset shows.
Bytes stuff(size_t size, int seed) {
  // Neighbours differ by 5, or by 6 where j / 251 steps up, so no two in a row are equal. The j /
  // 251 term also keeps the pattern from repeating every 256 bytes: with seed 0, byte 0 is 0 and
  // byte 256 is 1.
  Bytes b(size);
  for (size_t j = 0; j < size; ++j) b[j] = uint8_t(j * 5 + size_t(seed) * 17 + j / 251);
  return b;
}

// One picture to lay in a window. The offset is that of its six-byte marker; the palette follows
// at at + 6 and the pixels come right after the palette.
struct Placed {
  ScanKind kind;
  size_t at;
};

// Palette and pixels without the six marker bytes, which callers add themselves. A screen gives
// 512 + 76800 = 77312.
size_t block_bytes(ScanKind kind) {
  const builder::ScanShape& s = builder::scan_shape(kind);
  return s.palette_bytes + s.pixel_bytes;
}

// A window of `size` bytes with the pictures at their offsets; each
// picture's palette and pixels are stuff of its own.
Bytes scan_window(const std::vector<Placed>& pictures, size_t size = kScan) {
  // The background's seed 99 stays clear of the pictures' seeds, which run 2 and 3, 4 and 5 and so
  // on, so bytes taken from the background or from another picture show as a mismatch. Pictures
  // are laid in list order, and where two overlap the later one overwrites the earlier; some cases
  // rely on this to put a marker inside another picture's block.
  Bytes window = stuff(size, 99);
  int seed = 0;
  for (const Placed& p : pictures) {
    const builder::ScanShape& s = builder::scan_shape(p.kind);
    seed += 2;
    builder::put_scan_picture(window, p.at, p.kind, stuff(s.palette_bytes, seed),
                              stuff(s.pixel_bytes, seed + 1));
  }
  return window;
}

// An archive together with the two places the tests need: the entry's offset, which the extractor
// is given, and the window's own offset, from which expected origins and reads are reckoned.
struct ScanArchive {
  Bytes data;
  uint32_t offset;     // entry 673
  uint64_t window_at;  // 68608 bytes further
};

// Cutting the archive right at the window's end makes the window's length decide how much the
// extractor can read, which the short-buffer and past-the-end cases depend on.
ScanArchive scan_archive(const Bytes& window) {
  ArchiveBuilder a;
  const uint32_t at = builder::add_scan_window(a, window);
  Bytes data = a.bytes();
  data.resize(at + window.size());  // nothing after the window
  return {data, a.entry(builder::kScanEntry), at};
}

// Takes the archive from outside so that a test can pass one that records its reads; the overload
// below serves the tests that only need the bytes.
Result extract_scan(Archive& archive, uint32_t offset, PictureSink& sink) {
  archive.seek(777);  // the extractor positions the archive itself
  Extraction x{archive, sink};
  return testing::said_as_dialogue(x, dec_back1_p(x, offset));
}

Result extract_scan(const ScanArchive& a, PictureSink& sink) {
  MemoryArchive archive(a.data.data(), a.data.size());
  return extract_scan(archive, a.offset, sink);
}

// The picture at `at` of the window came out whole: its size, depth,
// palette, pixels and origin.
void expect_picture(const testing::RecordedPicture& p, const Bytes& window, const ScanArchive& a,
                    const Placed& placed) {
  const builder::ScanShape& s = builder::scan_shape(placed.kind);
  SCOPED_TRACE(p.name);
  EXPECT_EQ(p.width, s.width);
  EXPECT_EQ(p.height, s.height);
  EXPECT_EQ(p.depth, s.depth);
  // Skips the six marker bytes. Palette entries take two bytes each, so half the palette's size is
  // the number of colours. The origins checked below are offsets in the whole archive, hence
  // window_at is added to these window offsets.
  const size_t palette = placed.at + 6, pixels = palette + s.palette_bytes;
  EXPECT_EQ(p.palette, testing::colour_table(window.data() + palette, s.palette_bytes / 2));
  EXPECT_EQ(p.pixels,
            Bytes(window.begin() + long(pixels), window.begin() + long(pixels + s.pixel_bytes)));
  EXPECT_EQ(p.origin.palette, a.window_at + palette);
  EXPECT_EQ(p.origin.pixels, a.window_at + pixels);
}

std::string not_supported() {
  return std::string(text::kErrorPrefix) + testing::cp932("このファイルは非対応です。> RE_OPEN\n");
}

// Pictures one after another from `at`, with `gap` bytes between.
std::vector<Placed> in_a_row(std::vector<ScanKind> kinds, size_t at, size_t gap) {
  // Each step is marker, block and gap: a screen at 200 with a gap of 2 puts the next marker at
  // 200 + 6 + 77312 + 2 = 77520. All block sizes are even, so an even start and an even gap keep
  // every marker at an even offset, where the scan looks.
  std::vector<Placed> out;
  for (ScanKind k : kinds) {
    out.push_back({k, at});
    at += 6 + block_bytes(k) + gap;
  }
  return out;
}

TEST(TitleScan, EveryMarkerUpToItsLimitInTheOrderFound) {
  using K = ScanKind;
  // Four screens, eight KUNSHU and seven TITLE pictures, the most the scan takes of each kind,
  // mixed so that each kind must keep a count of its own. They end before 623000, inside the
  // buffer.
  const std::vector<Placed> placed =
      in_a_row({K::screen, K::kunshu, K::title, K::title, K::kunshu, K::screen, K::title, K::kunshu,
                K::kunshu, K::title, K::kunshu, K::screen, K::kunshu, K::title, K::title, K::kunshu,
                K::kunshu, K::screen, K::title},
               200, 2);
  const Bytes window = scan_window(placed);
  const ScanArchive a = scan_archive(window);
  RecordingSink sink;
  ASSERT_EQ(extract_scan(a, sink), 0);
  // Screens become TITLE_0, MAP, OPTION and READY in turn; TITLE pictures are numbered from 1,
  // because the first screen has taken TITLE_0.
  const std::vector<std::string> names = {
      "TITLE_0",   "KUNSHU_0s", "TITLE_1",   "TITLE_2",   "KUNSHU_1s", "MAP",       "TITLE_3",
      "KUNSHU_2s", "KUNSHU_3s", "TITLE_4",   "KUNSHU_4s", "OPTION",    "KUNSHU_5s", "TITLE_5",
      "TITLE_6",   "KUNSHU_6s", "KUNSHU_7s", "READY",     "TITLE_7"};
  ASSERT_EQ(sink.names(), names);
  for (size_t i = 0; i < placed.size(); ++i) expect_picture(sink.pictures[i], window, a, placed[i]);
}

// Only a screen marker at an even offset from 0 to 16502 starts the scan. Without one the result
// is -1, the not-supported message is printed and nothing reaches the sink. In the case with
// pictures before the start, each later picture overwrites the earlier one's pixels but leaves its
// marker whole, so the markers at 100 and 8000 really are there to be ignored.
TEST(TitleScan, TheScanStartsAtTheFirstScreenMarkerUpTo16502) {
  struct Case {
    const char* what;
    std::vector<Placed> placed;
    std::vector<std::string> names;  // empty: the start is not found
  };
  const Case cases[] = {
      {"at 0", {{ScanKind::screen, 0}}, {"TITLE_0"}},
      {"at 16502", {{ScanKind::screen, 16502}}, {"TITLE_0"}},
      {"pictures before the start are not seen",
       {{ScanKind::kunshu, 100}, {ScanKind::title, 8000}, {ScanKind::screen, 16000}},
       {"TITLE_0"}},
      {"at 16504", {{ScanKind::screen, 16504}}, {}},
      {"at an odd offset", {{ScanKind::screen, 16501}, {ScanKind::screen, 101}}, {}},
      {"other markers only", {{ScanKind::kunshu, 0}, {ScanKind::title, 1000}}, {}},
      {"no marker", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes window = scan_window(c.placed);
    RecordingSink sink;
    testing::CaptureStdout console;
    const Result r = extract_scan(scan_archive(window), sink);
    // Capturing ends before the checks because gtest reports failures on standard output, where
    // they would otherwise be swallowed.
    const std::string printed = console.finish();
    EXPECT_EQ(sink.names(), c.names);
    EXPECT_EQ(r, c.names.empty() ? -1 : 0);
    EXPECT_EQ(printed, c.names.empty() ? not_supported() : "");
  }
}

TEST(TitleScan, MarkersPastTheirLimitsArePassedOverTwoBytesAtATime) {
  using K = ScanKind;
  // A fifth screen marker right before a KUNSHU picture, a ninth KUNSHU
  // marker right before a TITLE picture, an eighth TITLE marker at the end:
  // the ignored markers' blocks are scanned through.
  std::vector<Placed> placed = in_a_row({K::screen, K::screen, K::screen, K::screen}, 0, 0);
  // 309272, just after the fourth screen. If the scan skipped a whole block for this surplus
  // marker, it would jump over the KUNSHU picture that starts six bytes later; moving on two bytes
  // at a time finds it.
  size_t at = placed.back().at + 6 + block_bytes(K::screen);
  std::vector<size_t> ignored;
  ignored.push_back(at);  // the fifth screen marker
  placed.push_back({K::kunshu, at + 6});
  // Twelve is two markers: the ignored one and that of the picture right behind it.
  at += 12 + block_bytes(K::kunshu);
  for (int n = 1; n < 8; ++n, at += 6 + block_bytes(K::kunshu)) placed.push_back({K::kunshu, at});
  ignored.push_back(at);  // the ninth KUNSHU marker
  placed.push_back({K::title, at + 6});
  at += 12 + block_bytes(K::title);
  for (int n = 1; n < 7; ++n, at += 6 + block_bytes(K::title)) placed.push_back({K::title, at});
  ignored.push_back(at);  // the eighth TITLE marker

  Bytes window = scan_window(placed);
  // Written after the window is filled, since these bare markers replace background bytes and have
  // no palette or pixels of their own.
  builder::put_scan_marker(window, ignored[0], K::screen);
  builder::put_scan_marker(window, ignored[1], K::kunshu);
  builder::put_scan_marker(window, ignored[2], K::title);
  const ScanArchive a = scan_archive(window);
  RecordingSink sink;
  ASSERT_EQ(extract_scan(a, sink), 0);
  ASSERT_EQ(sink.pictures.size(), 19u);
  EXPECT_EQ(sink.names()[4], "KUNSHU_0s");
  EXPECT_EQ(sink.names()[12], "TITLE_1");
  EXPECT_EQ(sink.names()[18], "TITLE_7");
  for (size_t i = 0; i < placed.size(); ++i) expect_picture(sink.pictures[i], window, a, placed[i]);
}

TEST(TitleScan, MarkersInsideAWrittenBlockAreNeverSeen) {
  // The screen fills 0 to 77317, so the TITLE marker sits on the first byte after it. Finding it
  // shows that the scan resumes exactly at the block's end.
  Bytes window = scan_window({{ScanKind::screen, 0}, {ScanKind::title, 77318}});
  // Inside the screen's palette and pixels, at even offsets.
  builder::put_scan_marker(window, 6, ScanKind::screen);
  // No KUNSHU or TITLE picture has been taken yet, so these markers would be accepted if the scan
  // looked inside the block; a limit is not what hides them.
  builder::put_scan_marker(window, 1000, ScanKind::kunshu);
  builder::put_scan_marker(window, 40000, ScanKind::title);
  builder::put_scan_marker(window, 77310, ScanKind::screen);
  const ScanArchive a = scan_archive(window);
  RecordingSink sink;
  ASSERT_EQ(extract_scan(a, sink), 0);
  ASSERT_EQ(sink.names(), (std::vector<std::string>{"TITLE_0", "TITLE_1"}));
  expect_picture(sink.pictures[1], window, a, {ScanKind::title, 77318});
}

// A hit whose block runs past the 650000-byte buffer: completed from the
// archive that follows when it holds the rest, else passed over.
TEST(TitleScan, ABlockRunningPastTheBufferIsCompletedFromTheArchive) {
  struct Case {
    const char* what;
    std::vector<Placed> placed;  // after the screen at 0
    size_t window;               // bytes of the archive from the window on
    std::vector<std::string> names;
    std::vector<size_t> written;  // indexes into placed of the pictures written
  };
  // 649994 is the last offset at which a six-byte marker still fits in the buffer. The archive
  // then ends exactly with that screen's last pixel, 727312 bytes from the window's start.
  const size_t whole_screen = 649994 + 6 + 77312;
  // The edges are exact: a TITLE picture at 649706 ends at 649706 + 6 + 288 = 650000 and needs
  // nothing more, while one at 649900 ends at 650194, past an archive cut at 650100. In the last
  // case the screen would end at 677318 and the KUNSHU picture at 668918, both beyond 660000, so
  // only the TITLE picture lying inside the screen's range is written.
  const Case cases[] = {
      {"a screen at the last offset, the rest held",
       {{ScanKind::screen, 649994}},
       whole_screen,
       {"TITLE_0", "MAP"},
       {0}},
      {"a KUNSHU picture, the rest held and more",
       {{ScanKind::kunshu, 640000}},
       whole_screen,
       {"TITLE_0", "KUNSHU_0s"},
       {0}},
      {"a TITLE picture ending exactly at the buffer's end",
       {{ScanKind::title, 649706}},
       kScan,
       {"TITLE_0", "TITLE_1"},
       {0}},
      {"the archive ends inside the block", {{ScanKind::title, 649900}}, 650100, {"TITLE_0"}, {}},
      {"the archive ends at the buffer's end",
       {{ScanKind::kunshu, 620000}},
       kScan,
       {"TITLE_0"},
       {}},
      {"the scan goes on after a hit passed over",
       {{ScanKind::screen, 600000}, {ScanKind::title, 620000}, {ScanKind::kunshu, 630000}},
       660000,
       {"TITLE_0", "TITLE_1"},
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Placed> placed = {{ScanKind::screen, 0}};
    placed.insert(placed.end(), c.placed.begin(), c.placed.end());
    Bytes window = scan_window(placed, c.window);
    // Holds the window to the case's length whatever placing a picture across its end has done to
    // it.
    window.resize(c.window);
    const ScanArchive a = scan_archive(window);
    RecordingSink sink;
    ASSERT_EQ(extract_scan(a, sink), 0);
    ASSERT_EQ(sink.names(), c.names);
    // The sink's first picture is the screen at 0, which is not in c.placed, hence i + 1.
    for (size_t i = 0; i < c.written.size(); ++i)
      expect_picture(sink.pictures[i + 1], window, a, c.placed[c.written[i]]);
  }
}

TEST(TitleScan, TheRestIsReadOnlyForAHitThatNeedsIt) {
  struct Case {
    const char* what;
    std::vector<Placed> placed;
    std::vector<std::pair<uint64_t, size_t>> reads;  // from the window's offset
  };
  // The KUNSHU picture lacks only 28918 bytes past the buffer, yet the expected second read is
  // 77312 bytes, a whole screen block, so its size does not depend on the picture's kind.
  const Case cases[] = {
      {"all blocks inside", {{ScanKind::screen, 0}, {ScanKind::title, 649706}}, {{0, kScan}}},
      {"a block past the end",
       {{ScanKind::screen, 0}, {ScanKind::kunshu, 640000}},
       {{0, kScan}, {kScan, 77312}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 80000 extra bytes exceed that 77312-byte read, so the archive's end cannot shorten it.
    const ScanArchive a = scan_archive(scan_window(c.placed, kScan + 80000));
    testing::RecordingArchive archive(a.data);
    RecordingSink sink;
    ASSERT_EQ(extract_scan(archive, a.offset, sink), 0);
    EXPECT_EQ(sink.pictures.size(), 2u);
    std::vector<std::pair<uint64_t, size_t>> reads;
    for (const auto& r : archive.reads()) reads.emplace_back(r.first - a.window_at, r.second);
    EXPECT_EQ(reads, c.reads);
  }
}

TEST(TitleScan, AMarkerReachingPastTheBufferIsNotAMarker) {
  // Four of its six bytes in the buffer, the other two right after it.
  Bytes window = scan_window({{ScanKind::screen, 0}}, kScan + 80000);
  // The whole picture is present in the archive, so the only ground for missing it is that its
  // marker does not fit in the buffer.
  builder::put_scan_picture(window, 649996, ScanKind::title, stuff(32, 1), stuff(256, 2));
  RecordingSink sink;
  ASSERT_EQ(extract_scan(scan_archive(window), sink), 0);
  EXPECT_EQ(sink.names(), std::vector<std::string>{"TITLE_0"});
}

TEST(TitleScan, AShortBufferIsAReadFailureAndWritesNothing) {
  // 16508 bytes would just hold a start marker at 16502, and the last size lacks a single byte. A
  // valid screen marker at 0 does not help: the buffer must be filled completely before anything
  // is written.
  for (size_t size : {size_t(0), size_t(16508), kScan - 1}) {
    SCOPED_TRACE(size);
    Bytes window = scan_window({{ScanKind::screen, 0}});
    window.resize(size);
    RecordingSink sink;
    EXPECT_EQ(extract_scan(scan_archive(window), sink), kReadFailed);
    EXPECT_TRUE(sink.pictures.empty());
  }
}

TEST(TitleScan, FilesAreBmpsThatPillowReads) {
  const std::vector<Placed> placed =
      in_a_row({ScanKind::screen, ScanKind::kunshu, ScanKind::title}, 16502, 0);
  const Bytes window = scan_window(placed);
  testing::TempDir dir;
  {
    // The sink writes into the working folder, so the folder is changed for this block only and
    // changed back before the files are read and the temporary folder is removed.
    testing::ScopedCwd cwd(dir.path());
    testing::CaptureStdout out;
    BmpOutSink sink;
    ASSERT_EQ(extract_scan(scan_archive(window), sink), 0);
    EXPECT_EQ(out.finish(), testing::done_lines({"TITLE_0.BMP", "KUNSHU_0s.BMP", "TITLE_1.BMP"}));
  }
  struct FileCase {
    const char* name;
    size_t size, pixels_at, stride;
    const char* pil;
  };
  // The pixels start after the BMP headers of 14 + 40 bytes and a table of four bytes per colour:
  // 54 + 256 * 4 = 1078, or 54 + 16 * 4 = 118 for the 16-colour picture. A 32-pixel row at four
  // bits takes 16 bytes, so TITLE_1 has 118 + 16 * 16 = 374 bytes.
  const FileCase cases[] = {
      {"TITLE_0.BMP", 77878, 1078, 320, "320 240 P"},
      {"KUNSHU_0s.BMP", 39478, 1078, 160, "160 240 P"},
      {"TITLE_1.BMP", 374, 118, 16, "32 16 P"},
  };
  std::vector<std::string> paths, pil;
  for (size_t i = 0; i < 3; ++i) {
    const FileCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const Bytes file = testing::read_file(dir.file(c.name));
    ASSERT_EQ(file.size(), c.size);
    EXPECT_EQ(testing::le32(file, 10), c.pixels_at);
    // The top row is the file's last.
    const size_t palette_bytes = builder::scan_shape(placed[i].kind).palette_bytes;
    const auto top = window.begin() + long(placed[i].at + 6 + palette_bytes);
    EXPECT_EQ(Bytes(file.end() - long(c.stride), file.end()), Bytes(top, top + long(c.stride)));
    paths.push_back(dir.file(c.name));
    pil.push_back(c.pil);
  }
  // The checks on size and bytes come before this, so they still run where Pillow is not found.
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  EXPECT_EQ(testing::pillow_sizes(paths), pil);
  // TITLE_1: the top row's first byte holds pixels 0 and 1.
  const size_t pixels = placed[2].at + 6 + 32;
  const Bytes table = testing::colour_table(window.data() + placed[2].at + 6, 16);
  // The high four bits are the left pixel, so swapped halves would show here.
  const int left = window[pixels] >> 4, right = window[pixels] & 15;
  testing::expect_pillow_reads(dir.file("TITLE_1.BMP"), "P", 32, 16,
                               {{0, 0, left}, testing::pil_point(1, 0, right, table)});
}

}  // namespace
}  // namespace orvalis
