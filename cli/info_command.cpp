// orvalis info SOURCE: what the source is and whether DATA.0 on it is whole.
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/find_disc.h"
#include "cli/messages.h"
#include "cli/picture_options.h"
#include "cli/processors.h"
#include "cli/session.h"
#include "cli/set_list.h"
#include "cli/step_results.h"
#include "cli/survey.h"
#include "extract/thread_pool.h"

namespace orvalis::cli {

namespace {

// The command line's values; jobs at 0 leaves the number of threads to default_jobs().
struct InfoOptions {
  std::string source;
  int jobs = 0;
  uint32_t max_pictures = kBankPictureLimit;
};

// Whether no step of the set ends short.
bool set_whole(const Survey& plan, const PictureSet& set) {
  // Steps and spans run in parallel, so one index serves both. A set with no step in the plan
  // counts as whole.
  for (size_t i = 0; i < plan.steps.size(); ++i)
    if (plan.steps[i].set == &set && !plan.spans[i].whole()) return false;
  return true;
}

void print_step(const StepResult& step, const SurveyedStep& span, bool first_of_set,
                const ArchiveBytes& archive) {
  const PictureSet& set = *step.set;
  const Result code = step.failure.code;
  // The first case that fits wins, so a refusal over too many pictures is named before the plain
  // test for missing markers is reached.
  const char* state = step.usable()                  ? "blocks inside DATA.0"
                      : code == kReadFailed          ? "blocks run past the end of DATA.0"
                      : step.failure.refusal.refused ? "blocks inside DATA.0, too many pictures"
                      : code == kNotSupported        ? "blocks inside DATA.0, markers not found"
                                                     : "cannot be extracted";
  // The answer letter, a blank and the name padded to 10 make a column of 12 characters. Later
  // steps of the set fill it with blanks, so their words line up under the first.
  char head[40];
  std::snprintf(head, sizeof head, "%c %-10s", first_of_set ? set.answer : ' ',
                first_of_set ? set.name : "");
  // Sets of several steps name each one: "title scan", "meeting scenes".
  const std::string what =
      set.step_count > 1 ? step_words(set, step.step).substr(4) : std::string();
  std::string line = "  " + std::string(head) + " " + what;
  // Pads the step's words to 18 characters: 10 characters get 8 blanks. The size is unsigned, so
  // without the test a longer text would wrap round to a huge count.
  line += std::string(what.size() < 18 ? 18 - what.size() : 0, ' ') + " " + state;
  if (step.usable()) line += ", " + with_commas(span.count) + " files";
  // Where extract ends the step short.
  if (step.usable() && !span.whole())
    line += ", then " + span.refused_path + " " + span.refused_why;
  say_out(line);
  // Failure codes from kReported on get no second line, just the state words above.
  if (!step.usable() && step.failure.code < kReported)
    say_out("      " + describe_step(step.failure, set, step.step, archive));
}

// The label goes before the first line only; the rest get 12 blanks, the label's width. With no
// lines of evidence nothing is printed, not even the label.
void print_evidence(const Session& session) {
  const char* head = "evidence:   ";
  for (const std::string& line : describe_evidence(session)) {
    say_out(head + line);
    head = "            ";
  }
}

void print_source(const Session& session) {
  const Source& source = session.source;
  say_out("source:     " + source.given);
  say_out(std::string("kind:       ") + source.kind_name());
  if (source.kind == SourceKind::kImage) {
    const size_t extents = source.extents.size();
    // An image without extents is reported as starting at block 0, as there is no first extent to
    // read.
    say_out("DATA.0:     " + with_commas(source.size) + " bytes in " + with_commas(extents) +
            (extents == 1 ? " extent" : " extents") + ", from block " +
            with_commas(extents == 0 ? 0 : source.extents[0].lsn));
  } else {
    say_out("DATA.0:     " + source.path + ", " + with_commas(source.size) + " bytes");
  }
  say_out("directory:  " + with_commas(session.entries) + " of " + with_commas(kDirectoryEntries) +
          " entries");
}

// The verdict first, the evidence under it, then what the source is and
// what each set's dry run found.
int run_info(const InfoOptions& o) {
  // Each stage needs the one before it: the source is located, its directory loaded, its markers
  // judged, and only then are the sets surveyed. The survey is complete before anything is
  // printed, since the verdict comes first and depends on every set.
  Session session;
  std::string why;
  std::string given = o.source;
  // The search has already said why it failed, so nothing is added here. A failed locate_source
  // only fills in the reason, which has to be printed.
  if (given.empty() && !find_mounted_disc("info", given)) return kExitUnusable;
  if (!locate_source(given, session.source, why)) {
    say_error(why);
    return kExitUnusable;
  }
  if (!load_directory(session)) return kExitUnusable;
  // Without the markers no survey is made. The findings still go to standard output as a normal
  // report, and the exit status carries the refusal.
  if (!session.evidence.recognised()) {
    const std::string cut = ends_before_markers(session);
    say_out("verdict:    not the game's archive: " +
            (cut.empty() ? "none of its markers is where the game puts them"
                         : cut + ": if it is a copy cut short, `orvalis extract --force` extracts "
                                 "what is in it"));
    print_evidence(session);
    print_source(session);
    return kExitUnusable;
  }

  ThreadPool workers(o.jobs > 0 ? o.jobs : default_jobs());
  Survey plan;
  OutputOptions options;
  options.limits = limits_for(o.max_pictures);
  if (!survey(session.source, session.dir, all_sets(), options, false, workers, plan, why)) {
    say_error(why);
    return kExitUnusable;
  }
  int usable = 0, sets = 0, short_sets = 0;
  const PictureSet* last = nullptr;
  for (const StepResult& step : plan.steps) {
    // A set is counted when its pointer first differs from the step before. This relies on the
    // steps of one set standing side by side; a set split in two would be counted twice.
    if (step.set == last) continue;
    ++sets;
    const bool set_ok = set_usable(plan.steps, *step.set);
    usable += set_ok ? 1 : 0;
    // A set that extract ends short counts as one that cannot be extracted.
    short_sets += set_ok && !set_whole(plan, *step.set) ? 1 : 0;
    last = step.set;
  }
  int status = kExitOk;
  // Short sets are counted among the usable ones only, so the difference below cannot go under
  // zero. With 6 sets, 5 usable and 1 of those short, 5 - 1 = 4 is less than 6 and the verdict
  // reads 4 of 6. If every usable set is short, the verdict is the incomplete one with 0 sets, not
  // this first case.
  if (usable == 0) {
    say_out("verdict:    the game's DATA.0, but no set can be extracted from it");
    status = kExitFailed;
  } else if (usable - short_sets < sets) {
    say_out("verdict:    the game's DATA.0, incomplete: " + std::to_string(usable - short_sets) +
            " of " + std::to_string(sets) + " sets can be extracted");
    status = kExitFailed;
  } else {
    say_out("verdict:    the game's DATA.0, complete: all " + std::to_string(sets) +
            " sets can be extracted");
  }
  print_evidence(session);
  print_source(session);
  say_out("sets:");
  // Cleared because the count above left it at the final set. With a single set, its name would
  // otherwise be missing from the list.
  last = nullptr;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    print_step(plan.steps[i], plan.spans[i], plan.steps[i].set != last,
               archive_bytes(session.source));
    last = plan.steps[i].set;
  }
  return status;
}

}  // namespace

Command add_info_command(CLI::App& parent) {
  // The parser writes into these fields after this function has returned. The callback holds a
  // share of the pointer, which keeps them alive until the command runs.
  auto o = std::make_shared<InfoOptions>();
  CLI::App* app = parent.add_subcommand(
      "info", "Say what SOURCE is and whether each set's blocks lie inside DATA.0");
  app->footer("Example:\n  orvalis info disc.iso");
  // Not marked as required: left out, it stays an empty string, which run_info takes as the
  // request to search.
  app->add_option("SOURCE", o->source,
                  "DATA.0, a folder holding it, an ISO 9660 disc image or a device holding one; "
                  "left out: the mounted disc that holds DATA.0");
  add_jobs_option(app, o->jobs);
  add_limits_option(app, o->max_pictures);
  return {app, [o] { return run_info(*o); }};
}

}  // namespace orvalis::cli
