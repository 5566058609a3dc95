#pragma once
// What the extraction steps of a run answered, for the command-line tool to
// say in its words: the failure each extractor noted, and how much of DATA.0
// the source holds.
#include <vector>

#include "cli/messages.h"
#include "cli/output_names.h"
#include "cli/source.h"
#include "extract/picture_sets.h"
#include "extract/set_run.h"

namespace orvalis::cli {

// What one extraction step answered.
struct StepResult {
  const PictureSet* set = nullptr;
  int step = 0;         // in set->steps
  Result result = kOk;  // kOk, or -1 when the extractor failed
  Failure failure;      // what the extractor noted when it failed
  bool usable() const { return result == kOk; }
};

// The source's sets as the set runner takes them: each worker opens a
// stream of its own over DATA.0, the pictures decoded at those limits and
// with that palette-0 choice.
RunSource run_source(const Source& source, const Directory& dir,
                     const std::vector<const PictureSet*>& sets, const OutputOptions& options);

// How much of DATA.0 the source holds (an image may be cut short).
ArchiveBytes archive_bytes(const Source& source);

// Says why each step that failed is skipped, in a user's words with numbers.
// Answers whether any.
bool report_skipped(const std::vector<StepResult>& steps, const Source& source);

// The failed steps of a set known only by their failures, one a step in
// step order (as inject's catalogue keeps them), added to `steps`: each is
// the step whose extractor the failure's tag names, else the set's first.
void add_failed_steps(const PictureSet& set, const std::vector<Failure>& failures,
                      std::vector<StepResult>& steps);

// Whether the steps hold the set and every step of it is usable.
bool set_usable(const std::vector<StepResult>& steps, const PictureSet& set);

}  // namespace orvalis::cli
