#pragma once
// extract --sheets for the sets whose pictures go on sheets (sprite banks,
// field icons): each set decoded whole (by the set runner, on the
// command's workers), its frames kept, then laid out and written as
// sheets, each with its frame list beside it (KV10100_01.PNG and
// KV10100_01.json). A set a step of which fails is skipped, as extract skips
// it: none of its sheets is written.
#include <vector>

#include "cli/extract_run.h"
#include "extract/thread_pool.h"

namespace orvalis::cli {

RunOutcome extract_sheets(const Source& source, const Directory& dir,
                          const std::vector<const PictureSet*>& sets, const RunOptions& options,
                          ThreadPool& workers);

}  // namespace orvalis::cli
