// The set runner: whatever the workers, every part decoded once, each
// worker opening a stream of its own, and a step's outcome the one the whole
// step decoded in one go has, however its parts end.
#include "extract/set_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "extract/thread_pool.h"
#include "tests/support/sample_drive.h"

namespace orvalis {
namespace {

// The sample's bytes, with reads that touch [bad_from, bad_to) failing as a
// damaged disc's do; counts the streams opened.
struct SampleSource {
  const testing::Bytes& bytes = testing::sample_archive_bytes();
  uint64_t bad_from = 0, bad_to = 0;
  std::atomic<int> opened{0};
  Directory dir{};

  class Damaged : public Archive {
   public:
    explicit Damaged(const SampleSource& s) : s_(s) {}
    size_t read_at(uint64_t offset, uint8_t* dest, size_t length) override {
      if (offset < s_.bad_to && offset + length > s_.bad_from) return 0;
      return MemoryArchive(s_.bytes.data(), s_.bytes.size()).read_at(offset, dest, length);
    }

   private:
    const SampleSource& s_;
  };

  SampleSource() {
    MemoryArchive archive(bytes.data(), bytes.size());
    read_dirtable(archive, dir.data(), kDirectoryEntries);
  }
  RunSource source(std::vector<const PictureSet*> sets) {
    RunSource r;
    r.open = [this] {
      ++opened;
      return std::make_unique<Damaged>(*this);
    };
    r.dir = &dir;
    r.sets = std::move(sets);
    return r;
  }
};

// Takes each picture's name; refuses the one of index `refuse`.
class NameSink : public PictureSink {
 public:
  NameSink(std::vector<std::string>& names, uint64_t first, uint64_t refuse)
      : names_(names), index_(first), refuse_(refuse) {}
  Result write(const Picture& p) override {
    if (index_++ == refuse_) return kReported;
    names_.push_back(p.name);
    return kOk;
  }

 private:
  std::vector<std::string>& names_;
  uint64_t index_, refuse_;
};

struct Ran {
  std::vector<PartOutcome> steps;
  std::vector<std::vector<std::string>> names;  // by step, the parts that count
};

Ran run_sets(SampleSource& sample, const std::vector<const PictureSet*>& sets, int workers,
             uint64_t refuse = UINT64_MAX) {
  ThreadPool pool(workers);
  SetRun run({sample.source(sets)}, workers);
  std::vector<std::vector<std::string>> of_part(run.parts().size());
  std::vector<std::atomic<int>> decoded(run.parts().size());
  run.run(&pool, [&](SetRun::Job& job) {
    ++decoded[job.part()];
    NameSink sink(of_part[job.part()], job.where().range.begin, refuse);
    job.decode(sink);
  });
  for (size_t k = 0; k < decoded.size(); ++k) EXPECT_EQ(decoded[k], 1) << "part " << k;
  Ran ran;
  for (size_t i = 0; i < run.steps().size(); ++i) {
    ran.steps.push_back(run.step_outcome(i));
    ran.names.emplace_back();
    run.each_counted(i, [&](size_t k) {
      ran.names.back().insert(ran.names.back().end(), of_part[k].begin(), of_part[k].end());
    });
  }
  return ran;
}

std::vector<const PictureSet*> every_set() {
  std::vector<const PictureSet*> sets;
  for (const PictureSet& s : picture_sets()) sets.push_back(&s);
  return sets;
}

TEST(SetRun, PartsGiveWhatTheWholeStepsGive) {
  SampleSource sample;
  const Ran alone = run_sets(sample, every_set(), 1);
  for (int workers : {2, 5, 15}) {
    SCOPED_TRACE(workers);
    sample.opened = 0;
    const Ran ran = run_sets(sample, every_set(), workers);
    EXPECT_EQ(ran.names, alone.names);
    for (const PartOutcome& o : ran.steps) EXPECT_EQ(o.end, PartEnd::kWhole);
    EXPECT_LE(sample.opened, workers);
  }
}

// The events are decoded in parts. A damaged stretch under one of the first
// pictures fails the first part; a picture refused in a later part must not
// make the step one that stopped at that picture, as it would have never
// been reached.
TEST(SetRun, TheFirstPartThatEndsShortStandsForTheStep) {
  const std::vector<const PictureSet*> events = {find_set('1')};
  ASSERT_GT(events[0]->steps[0].pictures, 0u);
  SampleSource sample;
  const Ran whole = run_sets(sample, events, 1);
  ASSERT_EQ(whole.names[0].size(), size_t(kEventPictures));
  // The damage goes under the first picture's first stored pixel.
  struct FirstPixel : PictureSink {
    uint64_t at = kNoOrigin;
    Result write(const Picture& p) override {
      if (at == kNoOrigin) at = p.origin.pixels;
      return kOk;
    }
  } first;
  MemoryArchive archive(sample.bytes.data(), sample.bytes.size());
  Extraction x{archive, first};
  ASSERT_EQ(extract_step(x, sample.dir, events[0]->steps[0]), kOk);
  const uint64_t first_pixel = first.at;

  struct Case {
    const char* what;
    bool damaged;
    uint64_t refuse;
    PartEnd end;
    size_t counted;
  };
  const uint32_t last = kEventPictures - 1;
  for (const Case& c : {Case{"a refusal in the last part", false, last, PartEnd::kRefused, last},
                        Case{"a refusal in the first part", false, 3, PartEnd::kRefused, 3},
                        Case{"damage in the first part", true, UINT64_MAX, PartEnd::kFailed, 0},
                        Case{"damage first, a refusal later", true, last, PartEnd::kFailed, 0}}) {
    SCOPED_TRACE(c.what);
    sample.bad_from = sample.bad_to = 0;
    if (c.damaged) {
      sample.bad_from = first_pixel;
      sample.bad_to = first_pixel + 1;
    }
    for (int workers : {1, 4}) {
      SCOPED_TRACE(workers);
      const Ran ran = run_sets(sample, events, workers, c.refuse);
      EXPECT_EQ(ran.steps[0].end, c.end);
      if (c.end == PartEnd::kRefused) {
        EXPECT_EQ(ran.steps[0].refused, c.refuse);
        EXPECT_EQ(ran.names[0].size(), c.counted);
      }
    }
  }
}

TEST(SetRun, AStreamThatCannotBeOpenedEndsItsPartsUnopened) {
  SampleSource sample;
  RunSource source = sample.source({find_set('2')});
  source.open = [] { return std::unique_ptr<Archive>(); };
  ThreadPool pool(3);
  SetRun run({std::move(source)}, 3);
  bool decoded = false;
  run.run(&pool, [&](SetRun::Job& job) {
    std::vector<std::string> names;
    NameSink sink(names, 0, UINT64_MAX);
    decoded = job.decode(sink) == kOk || decoded;
  });
  EXPECT_FALSE(decoded);
  EXPECT_EQ(run.step_outcome(0).end, PartEnd::kUnopened);
  EXPECT_EQ(run.unopened_source(), 0u);
}

}  // namespace
}  // namespace orvalis
