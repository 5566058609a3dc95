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

}  // namespace orvalis::cli
