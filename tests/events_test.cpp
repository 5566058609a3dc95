#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "extract/extractors.h"
#include "extract/picture_sets.h"
#include "tests/support/extraction_harness.h"
#include "tests/support/pillow_check.h"
#include "tests/support/recording_archive.h"
#include "tests/support/recording_sink.h"
#include "tests/support/test_support.h"
#include "tools/builder/event_blocks.h"

namespace orvalis {
namespace {

using builder::ArchiveBuilder;
using testing::Bytes;
using testing::RecordingSink;

// Canvas word of record n at column x, row y: every pixel of every record
// differs from its neighbours, so a crop one pixel or one record off shows.
uint16_t word_at(int n, int x, int y) {
  return uint16_t((x * 7 + y * 131 + n * 17) & 0x7FFF);
}

// The 24-bit pixel (blue, green, red) of a colour word.
Bytes bgr(uint16_t w) {
  return {uint8_t((w >> 10 & 31) * 8), uint8_t((w >> 5 & 31) * 8), uint8_t((w & 31) * 8)};
}

Bytes event_record_for(int n) {
  builder::Canvas c(512, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 512; ++x) c.at(x, y) = word_at(n, x, y);
  return builder::event_record(c);
}

struct EventArchive {
  Bytes data;
  uint32_t offset;  // of record 1
};

// `records` whole records (170 adds one past the set), then `extra` bytes of
// the next one.
EventArchive event_archive(int records, size_t extra = 0) {
  std::vector<Bytes> r;
  for (int n = 1; n <= records; ++n) r.push_back(event_record_for(n));
  if (extra > 0) {
    r.push_back(event_record_for(records + 1));
    r.back().resize(extra);
  }
  ArchiveBuilder a;
  const uint32_t offset = builder::add_event_records(a, r);
  return {a.bytes(), offset};
}

const EventArchive& full_archive() {
  static const EventArchive a = event_archive(169);
  return a;
}

// How far the extractor read: the end of its furthest read.
uint64_t furthest_read(const testing::RecordingArchive& archive) {
  uint64_t furthest = 0;
  for (const auto& [offset, length] : archive.reads())
    furthest = std::max(furthest, offset + length);
  return furthest;
}

Result extract_events(const EventArchive& a, PictureSink& sink, uint64_t* furthest = nullptr,
                      PictureRange range = {}) {
  testing::RecordingArchive archive(a.data);
  Extraction x{archive, sink};
  x.range = range;
  const Result r = testing::said_as_dialogue(x, dec_ssevent_p(x, a.offset));
  if (furthest != nullptr) *furthest = furthest_read(archive);
  return r;
}

struct SizeCase {
  int n;
  int width, height, x, y;
  size_t file_size;
};
const SizeCase kSizeCases[] = {
    {1, 288, 136, 16, 16, 117558},   {144, 288, 136, 16, 16, 117558},
    {145, 288, 138, 16, 16, 119286}, {146, 288, 136, 16, 16, 117558},
    {154, 288, 136, 16, 16, 117558}, {155, 320, 240, 0, 0, 230454},
    {160, 320, 240, 0, 0, 230454},   {161, 320, 241, 0, 0, 231414},
    {169, 320, 241, 0, 0, 231414},
};

std::string event_name(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "EV%03d", n);
  return name;
}

// Picture row r of picture n as 24-bit bytes, from the canvas words.
Bytes expected_row(const SizeCase& c, int r) {
  Bytes row;
  for (int i = 0; i < c.width; ++i) {
    const Bytes px = bgr(word_at(c.n, c.x + i, c.y + r));
    row.insert(row.end(), px.begin(), px.end());
  }
  return row;
}

// For a sink that takes pictures as they come, for one that takes them
// bottom row first (the dialogue's) and for one that also gives room for
// the rows (the command-line tool's): the same pictures.
TEST(EventPictures, SizesCornersAndRowsAroundTheThresholds) {
  struct SinkCase {
    const char* what;
    bool bottom_first, room;
  };
  for (const SinkCase& k :
       {SinkCase{"top row first", false, false}, SinkCase{"bottom row first", true, false},
        SinkCase{"bottom row first, in the sink's room", true, true}}) {
    SCOPED_TRACE(k.what);
    RecordingSink sink(-1, k.bottom_first, k.room);
    uint64_t furthest = 0;
    ASSERT_EQ(extract_events(full_archive(), sink, &furthest), 0);
    ASSERT_EQ(sink.pictures.size(), 169u);
    for (const SizeCase& c : kSizeCases) {
      SCOPED_TRACE(c.n);
      const testing::RecordedPicture& p = sink.pictures[size_t(c.n - 1)];
      EXPECT_EQ(p.name, event_name(c.n));
      EXPECT_EQ(p.width, c.width);
      EXPECT_EQ(p.height, c.height);
      EXPECT_EQ(p.depth, 24);
      EXPECT_TRUE(p.palette.empty());
      const uint64_t record_at = full_archive().offset + uint64_t(c.n - 1) * 262144;
      EXPECT_EQ(p.origin.pixels, record_at + uint64_t(c.y * 512 + c.x) * 2);
      EXPECT_EQ(p.origin.palette, kNoOrigin);
      const size_t stride = size_t(c.width) * 3;  // 864 or 960: no padding
      ASSERT_EQ(p.pixels.size(), stride * size_t(c.height));
      for (int r : {0, 1, c.height - 1})
        EXPECT_EQ(Bytes(p.pixels.begin() + long(stride * size_t(r)),
                        p.pixels.begin() + long(stride * size_t(r + 1))),
                  expected_row(c, r))
            << "row " << r;
    }
    // Exactly 169 records: nothing after the last one is read.
    EXPECT_EQ(furthest, full_archive().offset + 169ull * 262144);
  }
}

TEST(EventPictures, ASeventiethRecordIsNotExtracted) {
  const EventArchive a = event_archive(170);
  RecordingSink sink;
  uint64_t furthest = 0;
  ASSERT_EQ(extract_events(a, sink, &furthest), 0);
  EXPECT_EQ(sink.pictures.size(), 169u);
  EXPECT_EQ(sink.pictures.back().name, "EV169");
  EXPECT_EQ(furthest, a.offset + 169ull * 262144);
}

TEST(EventPictures, FilesHaveTheirExactSizesAndPillowReadsThem) {
  testing::TempDir dir;
  {
    testing::ScopedCwd cwd(dir.path());
    testing::CaptureStdout out;
    BmpOutSink sink;
    ASSERT_EQ(extract_events(full_archive(), sink), 0);
    std::vector<std::string> names;
    for (int n = 1; n <= 169; ++n) names.push_back(event_name(n) + ".BMP");
    EXPECT_EQ(out.finish(), testing::done_lines(names));
  }
  for (const SizeCase& c : kSizeCases) {
    SCOPED_TRACE(c.n);
    const Bytes file = testing::read_file(dir.file(event_name(c.n) + ".BMP"));
    ASSERT_EQ(file.size(), c.file_size);
    EXPECT_EQ(testing::le32(file, 2), c.file_size);
    EXPECT_EQ(testing::le32(file, 10), 54u) << "no colour table";
    EXPECT_EQ(testing::le32(file, 18), uint32_t(c.width));
    EXPECT_EQ(testing::le32(file, 22), uint32_t(c.height));
    EXPECT_EQ(testing::le16(file, 28), 24);
    // The picture's first row (canvas row 16, or 0 from 155 on) is the file's last.
    const size_t stride = size_t(c.width) * 3;
    EXPECT_EQ(Bytes(file.end() - long(stride), file.end()), expected_row(c, 0));
    EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 54 + long(stride)),
              expected_row(c, c.height - 1));
  }

  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  for (const SizeCase& c : {kSizeCases[2], kSizeCases[5], kSizeCases[7]}) {
    SCOPED_TRACE(c.n);
    std::vector<testing::PilPoint> points;
    for (const auto& [x, y] : {std::pair<int, int>{0, 0}, {c.width - 1, c.height - 1}, {5, 3}}) {
      const Bytes px = bgr(word_at(c.n, c.x + x, c.y + y));
      points.push_back({x, y, -1, px[2], px[1], px[0]});
    }
    testing::expect_pillow_reads(dir.file(event_name(c.n) + ".BMP"), "RGB", c.width, c.height,
                                 points);
  }
}

TEST(EventPictures, AnArchiveEndingInsideRecordTenKeepsNineAndReportsTheRead) {
  // Inside picture 10's rows, and after them (155232 bytes into the record)
  // but before the record's end: a record cut short is not extracted, even
  // when the rows of its picture are all there.
  for (const size_t extra : {size_t(100000), size_t(250000)}) {
    SCOPED_TRACE(extra);
    const testing::SetReport report = testing::run_set_in_folder(event_archive(9, extra).data, '1');
    EXPECT_EQ(report.result, -1);
    std::vector<std::string> names;
    for (int n = 1; n <= 9; ++n) names.push_back(event_name(n) + ".BMP");
    EXPECT_EQ(report.console,
              testing::done_lines(names) + "Error!  " +
                  testing::cp932("ファイルの読み込みに失敗しました。in dec_ssevent_p\n"));
    EXPECT_EQ(report.files, names);
  }
}

// Of each record, only the pages that hold its picture's rows are read: from
// the page of the crop's first word to the page of its last, never past the
// record (after one byte at the end of the last record, which tells that the
// archive holds them all).
TEST(EventPictures, OnlyThePagesOfEachCropAreRead) {
  testing::RecordingArchive archive(full_archive().data);
  RecordingSink sink;
  Extraction x{archive, sink};
  ASSERT_EQ(dec_ssevent_p(x, full_archive().offset), 0);
  const auto& reads = archive.reads();
  ASSERT_EQ(reads.size(), 170u);
  const uint64_t end = full_archive().offset + 169ull * 262144;
  EXPECT_EQ(reads[0], (std::pair<uint64_t, size_t>(end - 1, 1)));
  for (const SizeCase& c : kSizeCases) {
    SCOPED_TRACE(c.n);
    const uint64_t record_at = full_archive().offset + uint64_t(c.n - 1) * 262144;
    const uint64_t first = record_at + uint64_t(c.y * 512 + c.x) * 2;
    const uint64_t last = first + uint64_t(c.height - 1) * 1024 + uint64_t(c.width) * 2;
    const auto [at, length] = reads[size_t(c.n)];
    EXPECT_EQ(at, first / 4096 * 4096);
    EXPECT_EQ(at + length, std::min(record_at + 262144, (last + 4095) / 4096 * 4096));
  }
}

// Ranges of pictures decoded apart give, together, the pictures of the whole
// set; each reads only its own records.
TEST(EventPictures, RangesTogetherGiveTheWholeSet) {
  RecordingSink whole;
  ASSERT_EQ(extract_events(full_archive(), whole), 0);
  struct Case {
    uint32_t begin, end;
    size_t pictures;
  };
  const Case cases[] = {{0, 1, 1},     {1, 60, 59},   {60, 168, 108}, {168, 169, 1},
                        {168, 500, 1}, {169, 500, 0}, {7, 7, 0},      {0, 169, 169}};
  for (const Case& c : cases) {
    RecordingSink part;
    uint64_t furthest = 0;
    ASSERT_EQ(extract_events(full_archive(), part, &furthest, {c.begin, c.end}), 0) << c.begin;
    ASSERT_EQ(part.pictures.size(), c.pictures) << c.begin;
    for (size_t i = 0; i < c.pictures; ++i) {
      const testing::RecordedPicture& want = whole.pictures[c.begin + i];
      EXPECT_EQ(part.pictures[i].name, want.name);
      EXPECT_EQ(part.pictures[i].pixels, want.pixels) << want.name;
      EXPECT_EQ(part.pictures[i].origin.pixels, want.origin.pixels) << want.name;
    }
    if (c.pictures > 0) {
      EXPECT_EQ(furthest, full_archive().offset + uint64_t(c.begin + c.pictures) * 262144);
    }
  }
}

// The parts the tools decode side by side cover the step once, in order, one
// a job, each of eight pictures at least; a step decoded whole is one part.
TEST(StepParts, CoverTheStepOnceAJob) {
  struct Case {
    uint32_t pictures;
    int jobs;
    size_t parts;
  };
  const Case cases[] = {{0, 15, 1},  {169, 15, 15}, {169, 1, 1}, {169, 0, 1},
                        {20, 15, 2}, {7, 15, 1},    {16, 2, 2}};
  for (const Case& c : cases) {
    ExtractorStep step{};
    step.pictures = c.pictures;
    const std::vector<PictureRange> parts = step_parts(step, c.jobs);
    ASSERT_EQ(parts.size(), c.parts) << c.pictures << " pictures, " << c.jobs << " jobs";
    EXPECT_EQ(parts.front().begin, 0u);
    EXPECT_EQ(parts.back().end, UINT32_MAX);
    for (size_t k = 1; k < parts.size(); ++k) {
      EXPECT_EQ(parts[k].begin, parts[k - 1].end);
      EXPECT_GE(parts[k - 1].end - parts[k - 1].begin, 8u);
    }
    if (parts.size() > 1) {
      EXPECT_GE(c.pictures - parts.back().begin, 8u);
    }
  }
}

}  // namespace
}  // namespace orvalis
