#include "cli/run_step.h"

namespace orvalis::cli {

Result run_step(Archive& archive, const Directory& dir, const PictureSet& set, int step,
                const PictureLimits& limits, PictureSink& sink, std::vector<Reported>* capture,
                PictureRange range) {
  Extraction x{archive, sink, limits};
  x.range = range;
  ReportContext context(set.name, capture);
  const Result result = run_set_step(x, dir, set, step);
  if (x.refusal.refused && capture != nullptr)
    for (Reported& r : *capture)
      if (r.code == kNotSupported && r.tag == x.refusal.bank) r.refusal = x.refusal;
  return result;
}

bool set_usable(const std::vector<StepResult>& steps, const PictureSet& set) {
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
    if (step.reported.empty()) {
      say_error(head + describe(step.result, step.set->steps[step.step].tag));
      continue;
    }
    for (const Reported& r : step.reported) say_error(head + describe(r));
  }
  return any;
}

}  // namespace orvalis::cli
