// orvalis list SOURCE: every file extract would write, without writing any.
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/produce.h"
#include "cli/records.h"
#include "cli/session.h"
#include "cli/workers.h"

namespace orvalis::cli {

namespace {

struct ListOptions {
  PictureOptions pictures;
  bool json = false;
};

int run_list(const ListOptions& o) {
  Workers workers(o.pictures.jobs > 0 ? o.pictures.jobs : default_jobs());
  Session session;
  Plan plan;
  int status = prepare(o.pictures, session, workers, plan);
  if (status == kExitUnusable) return status;
  // The pictures are encoded as extract would encode them, so that the sizes
  // shown are the sizes written; nothing is written.
  if (!produce(session.source, session.dir, plan, o.pictures.output(), workers))
    status = kExitFailed;

  if (o.json) {
    std::printf("%s\n", files_document(session.source, plan, o.pictures.output().format,
                                       [&](size_t i) { return planned_for_output(plan, i); })
                            .dump(2)
                            .c_str());
    return status;
  }
  for (size_t i = 0; i < plan.files.size(); ++i) {
    if (!planned_for_output(plan, i)) continue;
    const PlannedFile& f = plan.files[i];
    std::printf("%-32s %5d x %-5d %2u bit %10" PRIu64 " bytes\n", f.path.c_str(), int(f.width),
                int(f.height), unsigned(f.depth), f.bytes);
  }
  return status;
}

}  // namespace

Command add_list_command(CLI::App& parent) {
  auto o = std::make_shared<ListOptions>();
  CLI::App* app = parent.add_subcommand(
      "list", "Show every file extract would write (path, size, depth, bytes); write nothing");
  app->footer("Example:\n  orvalis list --set portraits --format png disc.iso");
  add_picture_options(app, o->pictures);
  app->add_flag("--json", o->json, "JSON, in the form of extract's manifest");
  return {app, [o] { return run_list(*o); }};
}

}  // namespace orvalis::cli
