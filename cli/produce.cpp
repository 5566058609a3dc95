#include "cli/produce.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "cli/atomic_file.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "cli/workers.h"
#include "image/bmp.h"
#include "image/encode.h"

namespace orvalis::cli {

namespace {

struct Run {
  const Plan& plan;
  std::vector<PlannedFile>& files;
  const ProduceOptions& options;
  Progress* progress;
  std::atomic<bool> failed{false};
};

// Encodes one picture and writes it; says what went wrong, naming the file.
bool finish_picture(Run& run, int worker, size_t index, const Picture& picture) {
  PlannedFile& file = run.files[index];
  const PictureSet& set = *run.plan.steps[file.step].set;
  thread_local std::vector<uint8_t> encoded;
  Result result = kOk;
  if (run.options.output.format == Format::kPng) {
    const bool transparent = run.options.output.transparent && background_is_index_zero(set);
    result = encode_png(picture, transparent, encoded);
  } else {
    result = encode_bmp(picture, encoded);
  }
  bool ok = result == kOk;
  if (!ok) {
    say_error(std::string(set.name) + ": " + file.path +
              ": cannot be encoded: " + describe(result, ""));
  } else {
    file.bytes = encoded.size();
    if (run.options.write_files) {
      const std::string path = run.options.out_dir + "/" + file.path;
      std::string error;
      ok = write_file_atomically(worker, path, encoded.data(), encoded.size(), error);
      if (!ok) say_error(std::string(set.name) + ": cannot write " + path + ": " + error);
    }
  }
  if (!ok) run.failed = true;
  if (run.progress != nullptr) run.progress->finished(index, ok);
  return ok;
}

class ProduceSink : public PictureSink {
 public:
  ProduceSink(Run& run, int worker, const PlannedStep& step)
      : run_(run), worker_(worker), step_(step) {}

  Result write(const Picture& p) override {
    const size_t k = seen_++;
    const char* set = step_.set->name;
    if (k >= step_.count || run_.files[step_.first + k].picture_name != (p.name ? p.name : "")) {
      // The same extractor over the same bytes named other pictures this time.
      say_error(std::string(set) + ": DATA.0 changed while it was being read");
      run_.failed = true;
      return kReported;
    }
    const size_t index = step_.first + k;
    const PlannedFile& file = run_.files[index];
    if (file.superseded) return kOk;
    // As in the dialogue, the first picture that cannot be written ends its
    // set: the files before it stay, whole.
    if (!file.valid) {
      say_error(std::string(set) + ": " + file.path +
                ": cannot be written: " + describe(kBadArgument, ""));
      run_.failed = true;
      if (run_.progress != nullptr) run_.progress->finished(index, false);
      return kReported;
    }
    return finish_picture(run_, worker_, index, p) ? kOk : kReported;
  }

 private:
  Run& run_;
  int worker_;
  const PlannedStep& step_;
  size_t seen_ = 0;
};

}  // namespace

bool produce(const Source& source, const Directory& dir, Plan& plan, const ProduceOptions& options,
             Workers& workers, Progress* progress) {
  Run run{plan, plan.files, options, progress};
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
    ProduceSink sink(run, worker, step);
    if (run_step(*stream, dir, step, sink, nullptr) != kOk) run.failed = true;
  });
  return !run.failed;
}

}  // namespace orvalis::cli
