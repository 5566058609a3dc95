#pragma once
// One extraction step of a set, run for the command-line tool: what its
// extractor reports is said with the set's name, or kept.
#include <vector>

#include "cli/messages.h"
#include "extract/picture_sets.h"

namespace orvalis::cli {

// What one extraction step answered.
struct StepResult {
  const PictureSet* set = nullptr;
  int step = 0;                    // in set->steps
  Result result = kOk;             // kOk, or what the extractor answered when it failed
  std::vector<Reported> reported;  // what errormes was told meanwhile
  bool usable() const { return result == kOk; }
};

// Runs step `step` of the set at those picture limits, with that set's name
// on every report (kept in `capture` when given, a limit's refusal with its
// report). Answers the extractor's result. range: the pictures to decode,
// for a step that can be decoded in parts (ExtractorStep::pictures).
Result run_step(Archive& archive, const Directory& dir, const PictureSet& set, int step,
                const PictureLimits& limits, PictureSink& sink, std::vector<Reported>* capture,
                PictureRange range = {});

// Says why each step that failed is skipped. Answers whether any.
bool report_skipped(const std::vector<StepResult>& steps);

// Whether the steps hold the set and every step of it is usable.
bool set_usable(const std::vector<StepResult>& steps, const PictureSet& set);

}  // namespace orvalis::cli
