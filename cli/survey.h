#pragma once
// The dry run: every extraction step of the chosen sets runs once with a sink
// that only takes note of each picture as the file it becomes. It answers
// which steps fail (DATA.0 ends inside their blocks, their markers are
// missing: extract skips them, so a truncated copy gives the sets that are
// whole and none half-written), the files of the others, and where a step
// ends short: at the first picture the writers refuse, where extract ends
// it. info, list and the check that DATA.0 is the archive use it; extract
// itself decodes once, without one, and finds the names --flat would have two
// sets share as it plans the files.
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/planned_file.h"
#include "cli/source.h"
#include "cli/step_results.h"
#include "extract/thread_pool.h"

namespace orvalis::cli {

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

// With --flat every file goes into one folder, where two sets must not write
// one name: the file of one would take the other's place. Told the files in
// the order of the steps and their pictures, it finds the first name a
// second set would write.
class FlatNames {
 public:
  // false when a file of another set has had the path; clash() then says so:
  // "--flat: X would be written by both A and B; extract them into folders
  // of their own".
  bool add(const std::string& path, const PictureSet* set);
  const std::string& clash() const { return clash_; }

 private:
  std::unordered_map<std::string, const PictureSet*> owner_;
  std::string clash_;
};

// Dry-runs every step of the sets (in menu order) on the workers, each with a
// stream of its own. With `sized`, PNG files are encoded as extract encodes
// them, so that their bytes are known (a picture the encoder fails on then
// ends its step). false with `why` when no stream could be opened.
bool survey(const Source& source, const Directory& dir, const std::vector<const PictureSet*>& sets,
            const OutputOptions& options, bool sized, ThreadPool& workers, Survey& result,
            std::string& why);

}  // namespace orvalis::cli
