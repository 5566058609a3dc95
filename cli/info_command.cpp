// orvalis info SOURCE: what the source is and whether DATA.0 on it is whole.
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/session.h"
#include "cli/workers.h"

namespace orvalis::cli {

namespace {

struct InfoOptions {
  std::string source;
  int jobs = 0;
};

bool any_code(const PlannedStep& step, Result code) {
  for (const Reported& r : step.reported)
    if (r.code == code) return true;
  return false;
}

void print_step(const PlannedStep& step, bool first_of_set) {
  const PictureSet& set = *step.set;
  const char* state = step.usable()                   ? "blocks inside DATA.0"
                      : any_code(step, kReadFailed)   ? "blocks run past the end of DATA.0"
                      : any_code(step, kNotSupported) ? "blocks inside DATA.0, markers not found"
                                                      : "cannot be extracted";
  char head[40];
  std::snprintf(head, sizeof head, "%c %-10s", first_of_set ? set.answer : ' ',
                first_of_set ? set.name : "");
  std::printf("  %s %-14s %s", head, set.steps[step.step].tag, state);
  if (step.usable()) std::printf(", %zu files", step.count);
  std::printf("\n");
  if (!step.usable())
    for (const Reported& r : step.reported)
      std::printf("      %s\n", describe(r.code, r.tag).c_str());
}

int run_info(const InfoOptions& o) {
  Source source;
  std::string why;
  if (!locate_source(o.source, source, why)) {
    say_error(why);
    return kExitUnusable;
  }
  std::printf("source:     %s\n", source.given.c_str());
  std::printf("kind:       %s\n", source.kind_name());
  if (source.kind == SourceKind::kImage) {
    std::printf("DATA.0:     %" PRIu64 " bytes in %zu extent%s, from block %u\n", source.size,
                source.extents.size(), source.extents.size() == 1 ? "" : "s",
                source.extents.empty() ? 0u : source.extents[0].lsn);
  } else {
    std::printf("DATA.0:     %s, %" PRIu64 " bytes\n", source.path.c_str(), source.size);
  }

  Session session;
  session.source = source;
  if (!load_directory(session)) return kExitUnusable;
  std::printf("directory:  %u of %u entries\n", session.entries, kDirectoryEntries);
  if (session.entries < kDirectoryEntries) {
    std::printf("verdict:    not the game's DATA.0 (its directory is not whole)\n");
    return kExitUnusable;
  }

  install_reporter();
  Workers workers(o.jobs > 0 ? o.jobs : default_jobs());
  Plan plan;
  if (!survey(source, session.dir, all_sets(), OutputOptions{}, workers, plan, why)) {
    say_error(why);
    return kExitUnusable;
  }
  std::printf("sets:\n");
  int usable = 0, sets = 0;
  const PictureSet* last = nullptr;
  for (const PlannedStep& step : plan.steps) {
    if (step.set != last) {
      ++sets;
      usable += set_usable(plan, *step.set) ? 1 : 0;
    }
    print_step(step, step.set != last);
    last = step.set;
  }
  if (usable == 0) {
    std::printf("verdict:    not the game's DATA.0 (no set's blocks lie inside it)\n");
    return kExitUnusable;
  }
  if (usable < sets) {
    std::printf("verdict:    the game's DATA.0, incomplete: %d of %d sets can be extracted\n",
                usable, sets);
    return kExitFailed;
  }
  std::printf("verdict:    the game's DATA.0, complete: all %d sets can be extracted\n", sets);
  return kExitOk;
}

}  // namespace

Command add_info_command(CLI::App& parent) {
  auto o = std::make_shared<InfoOptions>();
  CLI::App* app = parent.add_subcommand(
      "info", "Say what SOURCE is and whether each set's blocks lie inside DATA.0");
  app->footer("Example:\n  orvalis info disc.iso");
  app->add_option("SOURCE", o->source, "DATA.0, a folder holding it, or an ISO 9660 disc image")
      ->required();
  app->add_option("--jobs,-j", o->jobs, "Parallel workers (default: one per processor)")
      ->check(CLI::Range(1, 1024));
  return {app, [o] { return run_info(*o); }};
}

}  // namespace orvalis::cli
