/*
 * Flattens the sets of several sources into steps and parts, has workers decode the parts, and
 * works out from the parts' ends how each step ended. The constructor fixes all indices, so that
 * during a run each part writes only its own slot in outcomes_. run() rebuilds the streams and
 * passes every part through run_part(), which hands the caller's work a Job. Job::decode() then
 * puts the extractor in front of the caller's sink and notes the result. The outcome queries read
 * those slots and belong after the parts are over.
 */
#include "extract/set_run.h"

#include <algorithm>

#include "extract/thread_pool.h"
#include "image/pal0_sink.h"

namespace orvalis {

namespace {

// Hands the pictures on to the caller's sink and notes the first one it
// refuses, by its index in the step.
class PartWatch : public PictureSink {
 public:
  PartWatch(PictureSink& next, uint64_t first) : next_(next), index_(first) {}
  bool takes_bottom_first() const override { return next_.takes_bottom_first(); }
  uint8_t* room(int32_t width, int32_t height, uint16_t depth) override {
    return next_.room(width, height, depth);
  }
  Result write(const Picture& p) override {
    const Result result = next_.write(p);
    // UINT64_MAX means no refusal yet, so a later refusal cannot replace the first. The index
    // moves on either way: in a part starting at picture 8, the third write is picture 10.
    if (result != kOk && refused == UINT64_MAX) refused = index_;
    ++index_;
    return result;
  }
  uint64_t refused = UINT64_MAX;

 private:
  PictureSink& next_;
  uint64_t index_;
};

}  // namespace

// For steps A (whole), B (cut in two) and C (whole), parts_ becomes A, C, B1, B2, and step_parts_
// of B holds 2 and 3.
SetRun::SetRun(std::vector<RunSource> sources, int workers) : sources_(std::move(sources)) {
  std::vector<RunPart> split;
  for (size_t s = 0; s < sources_.size(); ++s)
    for (size_t i = 0; i < sources_[s].sets.size(); ++i) {
      const PictureSet* set = sources_[s].sets[i];
      for (int n = 0; n < set->step_count; ++n) {
        steps_.push_back({s, i, n, set});
        step_parts_.emplace_back();
        for (const PictureRange& range : step_parts(set->steps[n], workers)) {
          std::vector<RunPart>& to = range.whole() ? parts_ : split;
          to.push_back({steps_.size() - 1, range});
        }
      }
    }
  parts_.insert(parts_.end(), split.begin(), split.end());
  // Parts of one step lie in picture order among the split ones.
  for (size_t k = 0; k < parts_.size(); ++k) step_parts_[parts_[k].step].push_back(k);
  outcomes_.resize(parts_.size());
}

SetRun::~SetRun() = default;

// Needs run() to have filled streams_ first; before that there is no element to index.
Archive* SetRun::stream(int worker, size_t source) {
  return streams_[source].at(worker);
}

void SetRun::run(ThreadPool* pool, const Work& work, int most,
                 const std::function<void(int worker)>& after) {
  const int workers = pool == nullptr ? 1 : most > 0 ? std::min(most, pool->size()) : pool->size();
  // One source without an opener puts the whole run on one thread, since its shared archive would
  // otherwise be read by several workers at once.
  const bool side_by_side = workers > 1 && parts_.size() > 1 &&
                            std::all_of(sources_.begin(), sources_.end(),
                                        [](const RunSource& s) { return bool(s.open); });
  streams_.clear();
  for (const RunSource& s : sources_)
    streams_.emplace_back(s.open, s.shared, pool == nullptr ? 1 : pool->size(), side_by_side);
  if (!side_by_side) {
    for (size_t k = 0; k < parts_.size(); ++k) run_part(0, k, work);
    if (after) after(0);
    return;
  }
  // The calls of `after` are queued as extra tasks numbered past the parts: with 10 parts and 4
  // workers, tasks 10 to 13 run it.
  const size_t helpers = after ? size_t(workers) : 0;
  pool->run(
      parts_.size() + helpers,
      [&](int worker, size_t k) {
        if (k < parts_.size()) return run_part(worker, k, work);
        after(worker);
      },
      workers);
}

void SetRun::run_part(int worker, size_t k, const Work& work) {
  Archive* s = stream(worker, steps_[parts_[k].step].source);
  // Noted before the work runs, because decode() returns early without a stream and leaves this
  // outcome standing.
  if (s == nullptr) outcomes_[k].end = PartEnd::kUnopened;
  Job job(*this, k, worker, s);
  work(job);
}

Result SetRun::Job::decode(PictureSink& sink) {
  PartOutcome& out = run_.outcomes_[part_];
  if (stream_ == nullptr) return kReadFailed;
  const RunSource& source = run_.sources_[step().source];
  // Pictures go from the extractor through the palette-0 sink to the watch and then the caller's
  // sink, so a refusal by the caller's sink is seen here.
  PartWatch watch(sink, where().range.begin);
  Pal0Sink chosen(watch, source.pal0);
  Extraction x{*stream_, chosen, source.limits};
  x.range = where().range;
  const Result result = extract_step(x, *source.dir, set().steps[step().step]);
  if (watch.refused == UINT64_MAX && result == kOk) return kOk;
  // A refusal also makes the extractor answer with a failure, so the watch is asked first to tell
  // the two apart.
  out.end = watch.refused != UINT64_MAX ? PartEnd::kRefused : PartEnd::kFailed;
  out.refused = watch.refused;
  out.result = result;
  out.failure = x.failure;
  return result;
}

PartOutcome SetRun::step_outcome(size_t step) const {
  for (size_t k : step_parts_[step])
    if (outcomes_[k].end != PartEnd::kWhole) return outcomes_[k];
  return PartOutcome{};
}

// Looks at all parts rather than stopping at the first hit: whole steps of a later source stand in
// parts_ before the split steps of an earlier one.
size_t SetRun::unopened_source() const {
  size_t first = SIZE_MAX;
  for (size_t k = 0; k < parts_.size(); ++k)
    if (outcomes_[k].end == PartEnd::kUnopened)
      first = std::min(first, steps_[parts_[k].step].source);
  return first;
}

void SetRun::each_counted(size_t step, const std::function<void(size_t part)>& take) const {
  for (size_t k : step_parts_[step]) {
    take(k);
    if (outcomes_[k].end != PartEnd::kWhole) return;
  }
}

}  // namespace orvalis
