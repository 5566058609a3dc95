#pragma once
// The sizes of the files a plan names: the usable steps run again and every
// picture they hand over is encoded as extract encodes it, and not written
// (list shows PNG sizes so). One step per worker, each with its own stream.
#include "cli/plan.h"

namespace orvalis::cli {

class Workers;

// Fills in each file's bytes. Answers true when every file the plan names
// for the usable steps was encoded; failures are said as they happen.
bool produce(const Source& source, const Directory& dir, Plan& plan, const OutputOptions& output,
             Workers& workers);

}  // namespace orvalis::cli
