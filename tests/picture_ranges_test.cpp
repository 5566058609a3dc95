// The steps that can be decoded in parts: on the sample, each part gives
// exactly the pictures of its range in the whole step, and on an archive cut short
// inside the step, the first part that fails fails as the whole step does,
// after the same pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extract/archive.h"
#include "extract/picture_sets.h"
#include "tests/support/recording_sink.h"
#include "tools/builder/sample.h"

namespace orvalis {
namespace {

using testing::RecordedPicture;
using testing::RecordingSink;

struct Decoded {
  std::vector<RecordedPicture> pictures;
  Result result = kOk;
  Failure failure;
};

Decoded decode(const std::vector<uint8_t>& data, const ExtractorStep& step, PictureRange range) {
  MemoryArchive archive(data.data(), data.size());
  Directory dir;
  read_dirtable(archive, dir.data(), kDirectoryEntries);
  RecordingSink sink;
  Extraction x{archive, sink};
  x.range = range;
  Decoded d;
  d.result = extract_step(x, dir, step);
  d.failure = x.failure;
  d.pictures = std::move(sink.pictures);
  return d;
}

// Every split step's parts, as the tools cut them and a few more.
std::vector<std::vector<PictureRange>> cuts(const ExtractorStep& step) {
  std::vector<std::vector<PictureRange>> all;
  for (int jobs : {2, 5, 15}) all.push_back(step_parts(step, jobs));
  const uint32_t n = step.pictures;
  all.push_back({{0, 1}, {1, n - 1}, {n - 1, n}, {n, UINT32_MAX}});
  all.push_back({{0, n / 3}, {n / 3, n / 3}, {n / 3, n / 3 + 1}, {n / 3 + 1, UINT32_MAX}});
  return all;
}

void expect_same(const RecordedPicture& got, const RecordedPicture& want) {
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.palette, want.palette) << want.name;
  EXPECT_EQ(got.pixels, want.pixels) << want.name;
  EXPECT_EQ(got.origin.pixels, want.origin.pixels) << want.name;
  EXPECT_EQ(got.origin.palette, want.origin.palette) << want.name;
}

std::vector<const ExtractorStep*> split_steps() {
  std::vector<const ExtractorStep*> steps;
  for (const PictureSet& set : picture_sets())
    for (int i = 0; i < set.step_count; ++i)
      if (set.steps[i].pictures != 0) steps.push_back(&set.steps[i]);
  return steps;
}

const std::vector<uint8_t>& sample() {
  static const std::vector<uint8_t> bytes = [] {
    builder::ArchiveBuilder archive;
    builder::build_sample(archive);
    return archive.bytes();
  }();
  return bytes;
}

TEST(PictureRanges, EachPartGivesThePicturesOfItsRange) {
  const std::vector<const ExtractorStep*> steps = split_steps();
  ASSERT_GE(steps.size(), 4u);
  for (const ExtractorStep* step : steps) {
    SCOPED_TRACE(step->tag);
    const Decoded whole = decode(sample(), *step, {});
    ASSERT_EQ(whole.result, kOk);
    ASSERT_EQ(whole.pictures.size(), step->pictures);
    // Each part gives exactly the pictures of its range: the tools number
    // a part's pictures from its first index on.
    for (const std::vector<PictureRange>& parts : cuts(*step))
      for (const PictureRange& range : parts) {
        SCOPED_TRACE(std::to_string(range.begin) + " to " + std::to_string(range.end));
        const Decoded part = decode(sample(), *step, range);
        ASSERT_EQ(part.result, kOk);
        const size_t first = std::min<size_t>(range.begin, step->pictures);
        ASSERT_EQ(part.pictures.size(), std::min<size_t>(range.end, step->pictures) - first);
        for (size_t i = 0; i < part.pictures.size(); ++i)
          expect_same(part.pictures[i], whole.pictures[first + i]);
      }
  }
}

TEST(PictureRanges, TheFirstFailingPartFailsAsTheWholeStep) {
  for (const ExtractorStep* step : split_steps()) {
    SCOPED_TRACE(step->tag);
    const Decoded complete = decode(sample(), *step, {});
    // Cut inside the stored pixels of a picture two thirds of the way in.
    const uint64_t cut = complete.pictures[complete.pictures.size() * 2 / 3].origin.pixels + 1;
    ASSERT_LT(cut, sample().size());
    const std::vector<uint8_t> short_copy(sample().begin(), sample().begin() + long(cut));
    const Decoded whole = decode(short_copy, *step, {});
    ASSERT_NE(whole.result, kOk);
    for (const std::vector<PictureRange>& parts : cuts(*step)) {
      std::vector<RecordedPicture> joined;
      bool failed = false;
      for (const PictureRange& range : parts) {
        Decoded part = decode(short_copy, *step, range);
        joined.insert(joined.end(), part.pictures.begin(), part.pictures.end());
        if (part.result == kOk) continue;
        failed = true;
        EXPECT_EQ(part.failure.code, whole.failure.code) << range.begin;
        EXPECT_STREQ(part.failure.tag, whole.failure.tag) << range.begin;
        EXPECT_EQ(part.failure.block_at, whole.failure.block_at) << range.begin;
        EXPECT_EQ(part.failure.block_size, whole.failure.block_size) << range.begin;
        EXPECT_EQ(part.failure.block_got, whole.failure.block_got) << range.begin;
        break;
      }
      EXPECT_TRUE(failed) << parts.size() << " parts";
      ASSERT_EQ(joined.size(), whole.pictures.size()) << parts.size() << " parts";
      for (size_t i = 0; i < joined.size(); ++i) expect_same(joined[i], whole.pictures[i]);
    }
  }
}

}  // namespace
}  // namespace orvalis
