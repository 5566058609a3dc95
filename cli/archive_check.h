#pragma once
// Whether DATA.0 is the game's archive by what its sets answered.
#include <vector>

#include "cli/output_names.h"
#include "cli/session.h"
#include "cli/step_results.h"
#include "extract/thread_pool.h"

namespace orvalis::cli {

// DATA.0 is the archive when its directory holds all 688 entries and the
// blocks of at least one set lie inside it. steps: what the chosen sets'
// steps answered; when none of the sets is usable, the other sets are tried
// too. kExitOk, or kExitUnusable after saying why.
int check_archive(const Session& session, const std::vector<StepResult>& steps,
                  const OutputOptions& options, ThreadPool& workers);

}  // namespace orvalis::cli
