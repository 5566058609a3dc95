/*
 * Accepts a source as soon as one picture set proves usable, asking first the steps already run
 * for the chosen sets and surveying the remaining sets only when none of those is.
 */
#include "cli/archive_check.h"

#include <algorithm>

#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/set_list.h"
#include "cli/survey.h"

namespace orvalis::cli {

int check_archive(const Session& session, const std::vector<StepResult>& steps,
                  const OutputOptions& options, ThreadPool& workers) {
  for (const StepResult& step : steps)
    if (set_usable(steps, *step.set)) return kExitOk;

  std::vector<const PictureSet*> others;
  for (const PictureSet* s : all_sets()) {
    const bool chosen = std::any_of(steps.begin(), steps.end(),
                                    [s](const StepResult& step) { return step.set == s; });
    if (!chosen) others.push_back(s);
  }
  Survey other;
  std::string why;
  // When every set was chosen, nothing is left to survey and the refusal below follows at once.
  if (!others.empty() &&
      survey(session.source, session.dir, others, options, false, workers, other, why)) {
    for (const PictureSet* s : others)
      if (set_usable(other.steps, *s)) return kExitOk;
  }
  say_error(archive_label(session.source) +
            ": not the game's DATA.0: the blocks of no picture set lie inside it (" +
            with_commas(session.source.size) + " bytes)");
  return kExitUnusable;
}

}  // namespace orvalis::cli
