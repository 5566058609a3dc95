#include "cli/set_walk.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "cli/workers.h"

namespace orvalis::cli {

namespace {

// A step as its parts end, side by side.
struct StepState {
  std::mutex lock;                     // guards failure_from and the step's result
  uint32_t failure_from = UINT32_MAX;  // the first picture of the part that failed
  std::atomic<uint64_t> refused{UINT64_MAX};

  void refuse(uint64_t index) {
    uint64_t was = refused.load();
    while (index < was && !refused.compare_exchange_weak(was, index)) {
    }
  }
};

struct Part {
  size_t source, step;
  PictureRange range;
};

// Numbers the pictures of one part from its first index on; a picture
// after one refused already is not shown to the visitor.
class WalkSink : public PictureSink {
 public:
  WalkSink(const Part& part, const PictureSet& set, StepState& state, const WalkVisitor& visit)
      : part_(part), set_(set), state_(state), visit_(visit), next_(part.range.begin) {}
  bool refused_here() const { return refused_here_; }
  Result write(const Picture& p) override {
    const uint64_t index = next_++;
    if (index > state_.refused.load() || visit_(part_.source, part_.step, set_, index, p) != kOk) {
      state_.refuse(index);
      refused_here_ = true;
      return kReported;
    }
    return kOk;
  }

 private:
  const Part& part_;
  const PictureSet& set_;
  StepState& state_;
  const WalkVisitor& visit_;
  uint64_t next_;
  bool refused_here_ = false;
};

}  // namespace

bool walk_sets(const std::vector<WalkSource>& sources, Workers& workers, const WalkVisitor& visit,
               std::vector<std::vector<WalkedStep>>& steps, std::string& why) {
  steps.assign(sources.size(), {});
  std::vector<std::vector<std::unique_ptr<StepState>>> states(sources.size());
  std::vector<Part> parts, split;
  for (size_t s = 0; s < sources.size(); ++s)
    for (const PictureSet* set : sources[s].sets)
      for (int i = 0; i < set->step_count; ++i) {
        WalkedStep step;
        step.result.set = set;
        step.result.step = i;
        steps[s].push_back(step);
        states[s].push_back(std::make_unique<StepState>());
        for (const PictureRange& range : step_parts(set->steps[i], workers.size()))
          (range.whole() ? parts : split).push_back({s, steps[s].size() - 1, range});
      }
  parts.insert(parts.end(), split.begin(), split.end());

  // One stream a worker and source, opened on first use.
  std::vector<std::vector<std::unique_ptr<Archive>>> streams(size_t(workers.size()));
  for (auto& of_worker : streams) of_worker.resize(sources.size());
  std::atomic<bool> unopened{false};
  workers.run(parts.size(), [&](int worker, size_t n) {
    const Part& part = parts[n];
    const WalkSource& source = sources[part.source];
    std::unique_ptr<Archive>& stream = streams[size_t(worker)][part.source];
    if (!stream) stream = source.source->open_stream();
    if (!stream) {
      unopened = true;
      return;
    }
    WalkedStep& step = steps[part.source][part.step];
    StepState& state = *states[part.source][part.step];
    WalkSink sink(part, *step.result.set, state, visit);
    Failure failure;
    const Result result = run_step(*stream, *source.dir, *step.result.set, step.result.step,
                                   source.limits, source.pal0, sink, failure, part.range);
    // A picture refused ends the part, which did not fail. Of parts that
    // failed, the first one's failure is the step's, as the whole step
    // decoded in one go would have stopped there.
    if (result == kOk || sink.refused_here()) return;
    std::lock_guard<std::mutex> hold(state.lock);
    if (part.range.begin > state.failure_from) return;
    state.failure_from = part.range.begin;
    step.result.result = result;
    step.result.failure = failure;
  });
  if (unopened) {
    for (const WalkSource& s : sources) {
      if (!s.source->open_stream()) {
        why = "cannot open " + s.source->path;
        return false;
      }
    }
    why = "cannot open a source";
    return false;
  }
  // As extract: a step with a refused picture keeps the pictures before it,
  // whatever a part failed at.
  for (size_t s = 0; s < sources.size(); ++s)
    for (size_t i = 0; i < steps[s].size(); ++i) {
      steps[s][i].refused = states[s][i]->refused.load();
      if (steps[s][i].refused != UINT64_MAX) {
        steps[s][i].result.result = kOk;
        steps[s][i].result.failure = Failure{};
      }
    }
  return true;
}

}  // namespace orvalis::cli
