// orvalis list SOURCE: every file extract would write, without writing any.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/picture_options.h"
#include "cli/processors.h"
#include "cli/records.h"
#include "cli/session.h"
#include "cli/survey.h"
#include "cli/terminal.h"
#include "extract/thread_pool.h"

namespace orvalis::cli {

namespace {

struct ListOptions {
  PictureOptions pictures;
  bool json = false;
};

int run_list(const ListOptions& o) {
  ThreadPool workers(o.pictures.jobs > 0 ? o.pictures.jobs : default_jobs());
  Session session;
  // Sized: the pictures are encoded as extract would encode them, so that the
  // sizes shown are the sizes written; nothing is written.
  Survey survey;
  int status = prepare(o.pictures, session, true, workers, survey);
  if (status == kExitUnusable) return status;
  // As extract: the first picture that cannot be written ends its step.
  for (size_t i = 0; i < survey.steps.size(); ++i) {
    const SurveyedStep& span = survey.spans[i];
    if (!survey.steps[i].usable() || span.whole()) continue;
    say_error(std::string(survey.steps[i].set->name) + ": " + span.refused_path + ": " +
              span.refused_why);
    status = kExitFailed;
  }
  std::vector<FileRecord> files;
  for (size_t i = 0; i < survey.files.size(); ++i)
    if (survey.written(i)) files.push_back(survey.files[i].file);

  if (o.json) {
    put_text(stdout, json_text(files_document(session.source, files, o.pictures.output().format)));
    return status;
  }
  for (const FileRecord& f : files) {
    char columns[64];
    std::snprintf(columns, sizeof columns, " %5d x %-5d %2u bit %10s bytes", int(f.width),
                  int(f.height), unsigned(f.depth), with_commas(f.bytes).c_str());
    std::string path = f.path;
    path.resize(std::max<size_t>(path.size(), 32), ' ');
    say_out(path + columns);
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
