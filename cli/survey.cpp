/*
 * Runs the chosen sets' steps through a sink that plans files instead of writing them, then joins
 * what the workers found into one list. During the run each part has a file list and a refusal
 * record of its own; they are gathered into the Survey step by step afterwards, so its order does
 * not hang on the workers' timing. FlatNames stands apart from that: it remembers the first set to
 * claim each path.
 */
#include "cli/survey.h"

#include <map>
#include <memory>

#include "extract/set_run.h"

#include "extract/thread_pool.h"
#include "image/encode.h"

namespace orvalis::cli {

namespace {

// Takes note of each picture of one step; stops the step at the first one
// the writers refuse, as extract's sink does.
class SurveySink : public PictureSink {
 public:
  SurveySink(size_t step, const PictureSet& set, const OutputOptions& options, bool sized,
             std::vector<PlannedFile>& files, SurveyedStep& span)
      : step_(step), set_(set), options_(options), sized_(sized), files_(files), span_(span) {}

  bool refused() const { return !span_.whole(); }

  Result write(const Picture& p) override {
    // Later pictures get the same answer without being planned, so the path and reason of the
    // first refusal stay.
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
  // emplace leaves an older entry alone: the first set stays the owner, and may claim its path
  // again without a clash.
  const auto [it, fresh] = owner_.emplace(path, set);
  if (fresh || it->second == set) return true;
  if (clash_.empty())
    clash_ = "--flat: " + path + " would be written by both " + it->second->name + " and " +
             set->name + "; extract them into folders of their own";
  return false;
}

bool survey(const Source& source, const Directory& dir, const std::vector<const PictureSet*>& sets,
            const OutputOptions& options, bool sized, ThreadPool& workers, Survey& result,
            std::string& why) {
  result = Survey{};
  SetRun run({run_source(source, dir, sets, options)}, workers.size());
  // Sized before the run, so no job moves these outer vectors while another writes to its own
  // element.
  std::vector<std::vector<PlannedFile>> found(run.parts().size());
  std::vector<SurveyedStep> refusals(run.parts().size());
  run.run(&workers, [&](SetRun::Job& job) {
    SurveySink sink(job.where().step, job.set(), options, sized, found[job.part()],
                    refusals[job.part()]);
    job.decode(sink);
  });

  if (run.unopened_source() != SIZE_MAX) {
    why = "cannot open " + source.path;
    return false;
  }
  for (size_t i = 0; i < run.steps().size(); ++i) {
    const PartOutcome outcome = run.step_outcome(i);
    StepResult step;
    step.set = run.steps()[i].picture_set;
    step.step = run.steps()[i].step;
    // A picture the writers refuse ends the step; the step is not skipped.
    if (outcome.end == PartEnd::kFailed) {
      step.result = outcome.result;
      step.failure = outcome.failure;
    }
    result.steps.push_back(std::move(step));
    SurveyedStep span;
    // With 5 files gathered already and 3 from this step, first is 5 and count becomes 3; the
    // parts are appended back to back, so a step's files lie side by side.
    span.first = result.files.size();
    run.each_counted(i, [&](size_t k) {
      for (PlannedFile& f : found[k]) result.files.push_back(std::move(f));
      if (!refusals[k].whole()) {
        span.refused_path = std::move(refusals[k].refused_path);
        span.refused_why = std::move(refusals[k].refused_why);
      }
    });
    span.count = result.files.size() - span.first;
    result.spans.push_back(std::move(span));
  }
  // Of pictures with one path the last wins, as when they are written in turn.
  result.superseded.assign(result.files.size(), 0);
  std::map<std::string, size_t> last;
  for (size_t i = 0; i < result.files.size(); ++i) {
    // Files of a failed step neither take a path nor lose one; written() turns them down by their
    // step. PlannedFile::step has to be an index into result.steps here.
    if (!result.steps[result.files[i].step].usable()) continue;
    auto [it, fresh] = last.emplace(result.files[i].file.path, i);
    if (!fresh) {
      // Files 2, 5 and 9 with one path: 5 marks 2, then 9 marks 5, and 9 keeps its 0.
      result.superseded[it->second] = 1;
      it->second = i;
    }
  }
  return true;
}

}  // namespace orvalis::cli
