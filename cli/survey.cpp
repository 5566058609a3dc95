#include "cli/survey.h"

#include <map>
#include <memory>

#include "cli/workers.h"
#include "image/encode.h"

namespace orvalis::cli {

namespace {

// One stream per worker over DATA.0, opened on first use; null when it
// cannot be opened.
class Streams {
 public:
  Streams(const Source& source, int workers) : source_(source), streams_(size_t(workers)) {}
  Archive* at(int worker) {
    std::unique_ptr<Archive>& stream = streams_[size_t(worker)];
    if (!stream) stream = source_.open_stream();
    return stream.get();
  }

 private:
  const Source& source_;
  std::vector<std::unique_ptr<Archive>> streams_;
};

// Takes note of each picture of one step; stops the step at the first one
// the writers refuse, as extract's sink does.
class SurveySink : public PictureSink {
 public:
  SurveySink(size_t step, const PictureSet& set, const OutputOptions& options, bool sized,
             std::vector<PlannedFile>& files, SurveyedStep& span)
      : step_(step), set_(set), options_(options), sized_(sized), files_(files), span_(span) {}

  bool refused() const { return !span_.whole(); }

  Result write(const Picture& p) override {
    if (refused()) return kReported;
    PlannedFile f = plan_file(step_, set_, p, options_);
    if (!f.valid) return refuse(f, "cannot be written: " + describe(kBadArgument, ""));
    if (sized_ && options_.format == Format::kPng) {
      thread_local std::vector<uint8_t> encoded;
      thread_local PngWork work;
      const bool transparent = options_.transparent && set_.background_zero;
      const Result result = encode_png(p, transparent, encoded, options_.png_level, &work);
      if (result != kOk) return refuse(f, "cannot be encoded: " + describe(result, ""));
      f.file.bytes = encoded.size();
    }
    files_.push_back(std::move(f));
    return kOk;
  }

 private:
  Result refuse(const PlannedFile& f, std::string why) {
    span_.refused_path = f.file.path;
    span_.refused_why = std::move(why);
    return kReported;
  }

  size_t step_;
  const PictureSet& set_;
  const OutputOptions& options_;
  bool sized_;
  std::vector<PlannedFile>& files_;
  SurveyedStep& span_;
};

}  // namespace

bool FlatNames::add(const std::string& path, const PictureSet* set) {
  const auto [it, fresh] = owner_.emplace(path, set);
  if (fresh || it->second == set) return true;
  if (clash_.empty())
    clash_ = "--flat: " + path + " would be written by both " + it->second->name + " and " +
             set->name + "; extract them into folders of their own";
  return false;
}

bool survey(const Source& source, const Directory& dir, const std::vector<const PictureSet*>& sets,
            const OutputOptions& options, bool sized, Workers& workers, Survey& result,
            std::string& why) {
  result = Survey{};
  for (const PictureSet* set : sets)
    for (int i = 0; i < set->step_count; ++i) {
      StepResult step;
      step.set = set;
      step.step = i;
      result.steps.push_back(std::move(step));
    }
  result.spans.resize(result.steps.size());

  std::vector<std::vector<PlannedFile>> found(result.steps.size());
  Streams streams(source, workers.size());
  std::vector<char> unopened(size_t(workers.size()), 0);
  workers.run(result.steps.size(), [&](int worker, size_t index) {
    StepResult& step = result.steps[index];
    Archive* stream = streams.at(worker);
    if (stream == nullptr) {
      unopened[size_t(worker)] = 1;
      step.result = kReported;
      return;
    }
    SurveySink sink(index, *step.set, options, sized, found[index], result.spans[index]);
    step.result = run_step(*stream, dir, *step.set, step.step, options.limits, options.pal0, sink,
                           step.failure);
    // A picture the writers refuse ends the step; the step is not skipped.
    if (sink.refused()) {
      step.result = kOk;
      step.failure = Failure{};
    }
  });
  for (char failed : unopened) {
    if (failed) {
      why = "cannot open " + source.path;
      return false;
    }
  }

  for (size_t i = 0; i < result.steps.size(); ++i) {
    SurveyedStep& span = result.spans[i];
    span.first = result.files.size();
    span.count = found[i].size();
    for (PlannedFile& f : found[i]) result.files.push_back(std::move(f));
  }
  // Of pictures with one path the last wins, as when they are written in turn.
  result.superseded.assign(result.files.size(), 0);
  std::map<std::string, size_t> last;
  for (size_t i = 0; i < result.files.size(); ++i) {
    if (!result.steps[result.files[i].step].usable()) continue;
    auto [it, fresh] = last.emplace(result.files[i].file.path, i);
    if (!fresh) {
      result.superseded[it->second] = 1;
      it->second = i;
    }
  }
  return true;
}

}  // namespace orvalis::cli
