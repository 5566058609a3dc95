#include "cli/produce.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "cli/messages.h"
#include "cli/workers.h"
#include "image/encode.h"

namespace orvalis::cli {

namespace {

// What the sizing sinks of one list run share.
struct SizingRun {
  const Plan& plan;
  std::vector<PlannedFile>& files;
  const OutputOptions& output;
  std::atomic<bool> failed{false};
};

class SizingSink : public PictureSink {
 public:
  SizingSink(SizingRun& run, const PlannedStep& step) : run_(run), step_(step) {}

  Result write(const Picture& p) override {
    const size_t k = seen_++;
    const char* set = step_.set->name;
    if (k >= step_.count || run_.files[step_.first + k].picture_name != (p.name ? p.name : "")) {
      // The same extractor over the same bytes named other pictures this time.
      say_error(std::string(set) + ": DATA.0 changed while it was being read");
      run_.failed = true;
      return kReported;
    }
    PlannedFile& file = run_.files[step_.first + k];
    // As extract: the first picture that cannot be written ends its set.
    if (!file.valid) {
      say_error(std::string(set) + ": " + file.path +
                ": cannot be written: " + describe(kBadArgument, ""));
      run_.failed = true;
      return kReported;
    }
    if (file.superseded || run_.output.format == Format::kBmp) return kOk;  // size known
    thread_local std::vector<uint8_t> encoded;
    const bool transparent = run_.output.transparent && background_is_index_zero(*step_.set);
    const Result result = encode_png(p, transparent, encoded, run_.output.png_level);
    if (result != kOk) {
      say_error(std::string(set) + ": " + file.path +
                ": cannot be encoded: " + describe(result, ""));
      run_.failed = true;
      return kReported;
    }
    file.bytes = encoded.size();
    return kOk;
  }

 private:
  SizingRun& run_;
  const PlannedStep& step_;
  size_t seen_ = 0;
};

}  // namespace

bool produce(const Source& source, const Directory& dir, Plan& plan, const OutputOptions& output,
             Workers& workers) {
  SizingRun run{plan, plan.files, output};
  std::vector<size_t> steps;
  for (size_t i = 0; i < plan.steps.size(); ++i)
    if (plan.steps[i].usable()) steps.push_back(i);
  // The biggest steps start first, so that the last to finish is a small one.
  std::stable_sort(steps.begin(), steps.end(),
                   [&](size_t a, size_t b) { return plan.steps[a].count > plan.steps[b].count; });

  Streams streams(source, workers.size());
  workers.run(steps.size(), [&](int worker, size_t n) {
    const PlannedStep& step = plan.steps[steps[n]];
    Archive* stream = streams.at(worker);
    if (stream == nullptr) {
      say_error(std::string(step.set->name) + ": cannot open " + source.path);
      run.failed = true;
      return;
    }
    SizingSink sink(run, step);
    if (run_step(*stream, dir, step, output.limits, sink, nullptr) != kOk) run.failed = true;
  });
  return !run.failed;
}

}  // namespace orvalis::cli
