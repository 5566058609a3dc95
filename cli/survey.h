#pragma once
// The dry run: every extraction step of the chosen sets runs once with a sink
// that only takes note of each picture as the file it becomes. It answers
// which steps fail (DATA.0 ends inside their blocks, their markers are
// missing: extract skips them, so a truncated copy gives the sets that are
// whole and none half-written), the files of the others, and where a step
// ends short: at the first picture the writers refuse, where extract ends
// it. info, list, the --flat clash check and the check that DATA.0 is the
// archive use it; extract itself decodes once, without one.
#include <string>
#include <vector>

#include "cli/planned_file.h"
#include "cli/run_step.h"
#include "cli/source.h"

namespace orvalis::cli {

class Workers;

struct SurveyedStep {
  size_t first = 0, count = 0;  // its files in Survey::files
  // When a picture ends the step: its path and why ("cannot be written:
  // ..."), as extract says it; the files before it are the step's files.
  std::string refused_path, refused_why;
  bool whole() const { return refused_path.empty(); }
};

struct Survey {
  std::vector<StepResult> steps;    // in menu order
  std::vector<SurveyedStep> spans;  // by step
  std::vector<PlannedFile> files;   // every one valid
  std::vector<char> superseded;     // by file: a later picture of a usable step has its path
  // Whether extract writes the file: its step is usable and no later picture
  // takes its path.
  bool written(size_t file) const {
    return steps[files[file].step].usable() && superseded[file] == 0;
  }
};

// Dry-runs every step of the sets (in menu order) on the workers, each with a
// stream of its own. With `sized`, PNG files are encoded as extract encodes
// them, so that their bytes are known (a picture the encoder fails on then
// ends its step). false with `why` when no stream could be opened.
bool survey(const Source& source, const Directory& dir, const std::vector<const PictureSet*>& sets,
            const OutputOptions& options, bool sized, Workers& workers, Survey& result,
            std::string& why);

}  // namespace orvalis::cli
