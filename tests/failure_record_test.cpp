// The failure record a step leaves for its front end: code, tag and, for a
// short read, the block that came short; cleared for every step and handed
// over as each step ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/messages.h"
#include "extract/picture_sets.h"
#include "tests/support/extraction_harness.h"
#include "tests/support/recording_sink.h"
#include "tests/support/sample_drive.h"
#include "tests/support/test_support.h"
#include "tools/builder/event_blocks.h"
#include "tools/builder/item_blocks.h"
#include "tools/builder/portrait_blocks.h"

namespace orvalis {
namespace {

using builder::ArchiveBuilder;
using testing::Bytes;
using testing::RecordingSink;

// The tag is held as a string of its own because the Failure it comes from ends with the
// Extraction inside run_step_of.
struct Noted {
  Result code;
  std::string tag;
  uint64_t block_at, block_size, block_got;
};

// Runs the one step of menu answer `answer` over the bytes.
Noted run_step_of(const Bytes& data, char answer, PictureSink& sink) {
  MemoryArchive archive(data.data(), data.size());
  Directory dir;
  read_dirtable(archive, dir.data(), kDirectoryEntries);
  Extraction x{archive, sink};
  testing::CaptureStdout console;
  // find_set's result is used without a null check, so `answer` must be one of the menu's sets.
  // Only the first step runs, whatever else the set holds.
  const Result result = extract_step(x, dir, find_set(answer)->steps[0]);
  EXPECT_EQ(console.finish(), "") << "the core prints nothing";
  // The return value and the record have to agree: kReported exactly when a failure was noted, kOk
  // otherwise.
  EXPECT_EQ(result, x.failure.failed() ? kReported : kOk);
  const Failure& f = x.failure;
  return {f.code, f.tag, f.block_at, f.block_size, f.block_got};
}

// Comparing field by field lets a failing test name the field that differs.
void expect_noted(const Noted& got, const Noted& want) {
  EXPECT_EQ(got.code, want.code);
  EXPECT_EQ(got.tag, want.tag);
  EXPECT_EQ(got.block_at, want.block_at);
  EXPECT_EQ(got.block_size, want.block_size);
  EXPECT_EQ(got.block_got, want.block_got);
}

TEST(FailureRecord, AShortReadNotesTheBlockThatCameShort) {
  {
    SCOPED_TRACE("portraits, one byte short");
    ArchiveBuilder a;
    const uint32_t at = a.place(builder::kPortraitEntry, builder::sample_portrait_block());
    a.set_size(at + builder::kPortraitBlockBytes - 1);
    RecordingSink sink;
    // The record gives the block's offset in the archive, its full size and the bytes that were
    // there: 323583 of 323584.
    expect_noted(run_step_of(a.bytes(), '2', sink),
                 {kReadFailed, "dec_ssface_p", at, 323584, 323583});
    EXPECT_TRUE(sink.pictures.empty());
  }
  {
    SCOPED_TRACE("event pictures, 1000 bytes of the third record");
    ArchiveBuilder a;
    std::vector<Bytes> records;
    for (int n = 1; n <= builder::kEventPictures; ++n)
      records.push_back(builder::sample_event_record(n));
    const uint32_t first = builder::add_event_records(a, records);
    a.set_size(first + 2 * builder::kEventRecordBytes + 1000);
    RecordingSink sink;
    // Two whole records come first, so the short block starts 524288 bytes after the first record,
    // and its size is that of one record, not of the whole set. The two pictures before it have
    // already reached the sink.
    expect_noted(run_step_of(a.bytes(), '1', sink),
                 {kReadFailed, "dec_ssevent_p", first + 2 * 262144, 262144, 1000});
    EXPECT_EQ(sink.pictures.size(), 2u);
  }
}

TEST(FailureRecord, AFailedPictureNotesWhatFailed) {
  ArchiveBuilder a;
  builder::add_sample_items(a);
  {
    SCOPED_TRACE("the sink refuses the third icon");
    // This sink takes pictures 0 and 1 and refuses the one with index 2. A write failure has no
    // short block, so the three block fields stay zero.
    RecordingSink sink(2);
    expect_noted(run_step_of(a.bytes(), '3', sink), {kWriteFailed, "bmp_out", 0, 0, 0});
    EXPECT_EQ(sink.pictures.size(), 2u);
  }
  {
    SCOPED_TRACE("the sink has said why itself");
    // The sink's own kReported is kept as the code and is not replaced by kWriteFailed, so a front
    // end can tell that the reason was already given.
    struct SaidSink : PictureSink {
      Result write(const Picture&) override { return kReported; }
    } sink;
    expect_noted(run_step_of(a.bytes(), '3', sink), {kReported, "bmp_out", 0, 0, 0});
  }
  {
    SCOPED_TRACE("all written");
    RecordingSink sink;
    expect_noted(run_step_of(a.bytes(), '3', sink), {kOk, "", 0, 0, 0});
    EXPECT_EQ(sink.pictures.size(), 25u);
  }
}

// A picture the sink cannot write (-602) is noted once, as bmp_out, and ends
// its step: the pictures before it are written, none after it, and the
// dialogue says it once. Every extractor, on the sample, failing at the
// pictures given.
TEST(FailureRecord, AFailedWriteIsNotedOnceAndEndsTheStep) {
  // `step` is an index into the steps of the answer's set, and `fail_at` holds zero-based picture
  // numbers within that step.
  struct Row {
    const char* what;
    char answer;
    int step;
    std::vector<int> fail_at;
  };
  // The numbers include first and last pictures: 168 is the last of 169 event pictures and 444 the
  // last of 445 field icons.
  const Row rows[] = {
      {"event pictures", '1', 0, {0, 3, 168}},
      {"portraits", '2', 0, {0, 4, 138}},
      {"item icons", '3', 0, {2}},
      {"title scan", '4', 0, {0, 1}},
      {"meeting scenes", '4', 1, {0, 2}},
      {"game-over screens", '4', 2, {0, 1, 2}},
      {"battle backgrounds", '5', 0, {5}},
      {"field icons", '6', 0, {0, 200, 444}},
      {"soldier sprite banks", '7', 0, {0, 1}},
      {"general sprite banks", '8', 0, {1}},
  };
  const Bytes& data = testing::sample_archive_bytes();
  MemoryArchive archive(data.data(), data.size());
  Directory dir;
  read_dirtable(archive, dir.data(), kDirectoryEntries);
  const std::string write_failed = std::string(text::kErrorPrefix) +
                                   testing::cp932("ファイルの書き込みに失敗しました。in bmp_out\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ExtractorStep& step = find_set(row.answer)->steps[row.step];
    // A run without failure gives the full list of names first; each failing run must then yield
    // exactly its first k names.
    RecordingSink whole;
    Extraction clean{archive, whole};
    ASSERT_EQ(extract_step(clean, dir, step), kOk);
    const std::vector<std::string> names = whole.names();
    for (int k : row.fail_at) {
      SCOPED_TRACE(k);
      // Without this guard, names.begin() + k below could run past the end of the list.
      ASSERT_LT(size_t(k), names.size());
      RecordingSink sink(k);
      Extraction x{archive, sink};
      testing::CaptureStdout console;
      const Result result = extract_step(x, dir, step);
      EXPECT_EQ(console.finish(), "") << "the core prints nothing";
      EXPECT_EQ(result, kReported);
      EXPECT_EQ(x.failure.code, kWriteFailed);
      EXPECT_STREQ(x.failure.tag, "bmp_out");
      EXPECT_EQ(sink.names(), std::vector<std::string>(names.begin(), names.begin() + k));
      // A second capture starts only after the first has finished, which separates what the step
      // prints from what the dialogue says about it. The exact comparison would also catch a
      // message printed twice.
      testing::CaptureStdout said;
      testing::said_as_dialogue(x, result);
      EXPECT_EQ(said.finish(), write_failed);
    }
  }
}

TEST(FailureRecord, EveryStepIsToldItsOwnFailureInOrder) {
  // No blocks at all: every step of menu answer 4 comes short, and each is
  // handed over with its own tag before the next starts.
  const Bytes data = ArchiveBuilder().bytes();
  MemoryArchive archive(data.data(), data.size());
  Directory dir;
  read_dirtable(archive, dir.data(), kDirectoryEntries);
  RecordingSink sink;
  Extraction x{archive, sink};
  std::vector<Noted> told;
  // A failed step does not stop the set: all three steps run and are reported, and the overall
  // result is still kReported.
  const Result result =
      run_set(x, dir, *find_set('4'), [&](const ExtractorStep& step, const Failure& f) {
        EXPECT_STREQ(step.tag, f.tag);
        // The fields are copied out during the callback because the same record is cleared for the
        // next step.
        told.push_back({f.code, f.tag, f.block_at, f.block_size, f.block_got});
      });
  EXPECT_EQ(result, kReported);
  ASSERT_EQ(told.size(), 3u);
  // The expected offset is built from the same directory entry the step uses; of the 650000 bytes
  // wanted there, none could be read.
  expect_noted(told[0], {kReadFailed, "dec_back1_p", dir[673] + 68608, 650000, 0});
  EXPECT_EQ(told[1].tag, "dec_backm_p");
  EXPECT_EQ(told[2].tag, "dec_backg_p");

  // A step that succeeds after one that failed is told no failure.
  ArchiveBuilder a;
  builder::add_sample_items(a);
  const Bytes items = a.bytes();
  MemoryArchive item_archive(items.data(), items.size());
  // dir is filled again from the new archive before the next run, since its entries still describe
  // the empty one.
  read_dirtable(item_archive, dir.data(), kDirectoryEntries);
  Extraction y{item_archive, sink};
  // The first failure recorded wins, so this stale one would hide a later result unless run_set
  // cleared it before the step. The callback is also called for a step that succeeds, with an
  // empty record.
  y.failure.record(kNoMemory, "left over");
  EXPECT_EQ(run_set(y, dir, *find_set('3'),
                    [](const ExtractorStep&, const Failure& f) { EXPECT_FALSE(f.failed()); }),
            kOk);
}

TEST(FailureRecord, TheFirstFailureIsKeptAndLongTagsAreCut) {
  Failure f;
  EXPECT_EQ(f.record(kNotSupported, "RE_OPEN"), kReported);
  EXPECT_EQ(f.record(kWriteFailed, "bmp_out"), kReported);
  // short_read returns kReadFailed even when an earlier failure is on record, but it changes
  // nothing there: code and tag remain those of the first call and the block size stays 0.
  EXPECT_EQ(f.short_read(1, 2, 3), kReadFailed);
  EXPECT_EQ(f.code, kNotSupported);
  EXPECT_STREQ(f.tag, "RE_OPEN");
  EXPECT_EQ(f.block_size, 0u);

  Failure g;
  g.record(kWriteFailed, std::string(100, 'x').c_str());
  // One byte of the tag array is kept for the terminator, so a 100-character tag is cut to the
  // array's size less one.
  EXPECT_EQ(std::string(g.tag), std::string(sizeof g.tag - 1, 'x'));
}

}  // namespace
}  // namespace orvalis
