#pragma once
// The real run: the usable steps of a plan run again, and every picture they
// hand over is encoded and, when asked, written. The unit of parallel work is
// the step (one per set; titles has three): each runs on one worker, with that
// worker's stream, and writes its pictures in order. So a failure ends its set
// after the same files whatever the number of jobs, as in the dialogue.
#include <string>

#include "cli/plan.h"

namespace orvalis::cli {

class Progress;
class Workers;

struct ProduceOptions {
  OutputOptions output;
  std::string out_dir;      // the files' paths are below it
  bool write_files = true;  // false: encode only (list learns PNG sizes so)
};

// Fills in each file's bytes. Answers true when every file the plan names
// for the usable steps was produced; failures are said as they happen.
bool produce(const Source& source, const Directory& dir, Plan& plan, const ProduceOptions& options,
             Workers& workers, Progress* progress);

}  // namespace orvalis::cli
