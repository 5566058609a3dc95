#include "cli/set_walk.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "extract/set_run.h"
#include "extract/thread_pool.h"

namespace orvalis::cli {

namespace {

// Numbers the pictures of one part from its first index on; a picture
// after one refused already is not shown to the visitor.
class WalkSink : public PictureSink {
 public:
  WalkSink(const SetRun::Job& job, size_t step, std::atomic<uint64_t>& refused,
           const WalkVisitor& visit)
      : job_(job), step_(step), refused_(refused), visit_(visit), next_(job.where().range.begin) {}
  Result write(const Picture& p) override {
    const uint64_t index = next_++;
    if (index > refused_.load() || visit_(job_.step().source, step_, job_.set(), index, p) != kOk) {
      uint64_t was = refused_.load();
      while (index < was && !refused_.compare_exchange_weak(was, index)) {
      }
      return kReported;
    }
    return kOk;
  }

 private:
  const SetRun::Job& job_;
  size_t step_;
  std::atomic<uint64_t>& refused_;
  const WalkVisitor& visit_;
  uint64_t next_;
};

}  // namespace

bool walk_sets(const std::vector<WalkSource>& sources, ThreadPool& workers,
               const WalkVisitor& visit, std::vector<std::vector<WalkedStep>>& steps,
               std::string& why) {
  std::vector<RunSource> from;
  for (const WalkSource& s : sources) {
    RunSource r;
    r.open = [source = s.source] { return source->open_stream(); };
    r.dir = s.dir;
    r.sets = s.sets;
    r.limits = s.limits;
    r.pal0 = s.pal0;
    from.push_back(std::move(r));
  }
  SetRun run(std::move(from), workers.size());
  // Each step's number among its source's steps, and the first picture
  // refused in it so far, which ends the other parts of the step there.
  std::vector<size_t> number(run.steps().size());
  std::vector<size_t> first_of(sources.size(), SIZE_MAX);
  for (size_t i = 0; i < run.steps().size(); ++i) {
    const size_t s = run.steps()[i].source;
    if (first_of[s] == SIZE_MAX) first_of[s] = i;
    number[i] = i - first_of[s];
  }
  std::vector<std::atomic<uint64_t>> refused(run.steps().size());
  for (std::atomic<uint64_t>& r : refused) r = UINT64_MAX;
  run.run(&workers, [&](SetRun::Job& job) {
    const size_t step = job.where().step;
    WalkSink sink(job, number[step], refused[step], visit);
    job.decode(sink);
  });
  if (const size_t s = run.unopened_source(); s != SIZE_MAX) {
    why = "cannot open " + sources[s].source->path;
    return false;
  }
  steps.assign(sources.size(), {});
  for (size_t i = 0; i < run.steps().size(); ++i) {
    const RunStep& at = run.steps()[i];
    const PartOutcome outcome = run.step_outcome(i);
    WalkedStep step;
    step.result.set = at.picture_set;
    step.result.step = at.step;
    // A step with a refused picture keeps the pictures before it.
    if (outcome.end == PartEnd::kRefused) step.refused = outcome.refused;
    if (outcome.end == PartEnd::kFailed) {
      step.result.result = outcome.result;
      step.result.failure = outcome.failure;
    }
    steps[at.source].push_back(step);
  }
  return true;
}

}  // namespace orvalis::cli
