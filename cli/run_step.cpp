/*
 * Decodes one step of a set through a Pal0Sink laid over the caller's sink, and judges steps once
 * they have run: whether a set came through whole, and why a step is skipped.
 */
#include "cli/run_step.h"

#include "image/pal0_sink.h"

namespace orvalis::cli {

Result run_step(Archive& archive, const Directory& dir, const PictureSet& set, int step,
                const PictureLimits& limits, bool pal0, PictureSink& sink, Failure& failure,
                PictureRange range) {
  Pal0Sink chosen(sink, pal0);
  Extraction x{archive, chosen, limits};
  x.range = range;
  const Result result = extract_step(x, dir, set.steps[step]);
  // x ends with this call, so the failure noted in it is copied out first.
  failure = x.failure;
  return result;
}

bool set_usable(const std::vector<StepResult>& steps, const PictureSet& set) {
  // Stays false when no step belongs to the set, so an empty list does not count as usable.
  bool seen = false;
  for (const StepResult& step : steps) {
    if (step.set != &set) continue;
    seen = true;
    if (!step.usable()) return false;
  }
  return seen;
}

bool report_skipped(const std::vector<StepResult>& steps) {
  bool any = false;
  for (const StepResult& step : steps) {
    if (step.usable()) continue;
    any = true;
    const std::string head = std::string(step.set->name) + ": skipped: ";
    if (step.failure.code >= kReported) {  // nothing noted: only the step's answer
      say_error(head + describe(step.result, step.set->steps[step.step].tag));
      continue;
    }
    say_error(head + describe(step.failure));
  }
  return any;
}

}  // namespace orvalis::cli
