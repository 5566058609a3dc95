#pragma once
// The real run: the usable steps of a plan run again, and every picture they
// hand over is encoded and, when asked, written. With several workers a
// picture is copied and its encoding and writing queued, so even a set that
// is a single step spreads over every thread; the extractors themselves are
// the same as the dialogue's, one step per task, each task on the stream of
// the worker that runs it.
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
