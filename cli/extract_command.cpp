// orvalis extract [options] SOURCE: writes the pictures of the chosen sets.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "cli/atomic_file.h"
#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/produce.h"
#include "cli/progress.h"
#include "cli/records.h"
#include "cli/session.h"
#include "cli/workers.h"

namespace orvalis::cli {

namespace {

namespace fs = std::filesystem;

struct ExtractOptions {
  PictureOptions pictures;
  std::string out = ".";
  std::string manifest;
  bool quiet = false;
  bool gallery = false;
};

// The output folder and, unless flat, one folder per set that is extracted.
// A set whose folder cannot be made is skipped (its steps marked failed).
bool make_folders(const ExtractOptions& o, Plan& plan) {
  bool ok = true;
  std::set<std::string> made;
  for (PlannedStep& step : plan.steps) {
    if (!step.usable()) continue;
    const std::string folder = o.pictures.flat ? o.out : o.out + "/" + step.set->name;
    if (made.count(folder) != 0) continue;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
      say_error(std::string(step.set->name) + ": cannot create the folder " + folder + ": " +
                (ec ? ec.message() : "not a folder"));
      ok = false;
      for (PlannedStep& s : plan.steps)
        if (s.set == step.set) s.result = kReported;
      continue;
    }
    made.insert(folder);
  }
  return ok;
}

// Records the files written, and only those.
bool write_manifest(const ExtractOptions& o, const Session& session, const Plan& plan,
                    const Progress& progress) {
  const std::string text = files_document(session.source, plan, o.pictures.output().format,
                                          [&](size_t file) { return progress.was_written(file); })
                               .dump(2) +
                           "\n";
  std::string error;
  if (write_file_atomically(0, o.manifest, reinterpret_cast<const uint8_t*>(text.data()),
                            text.size(), error))
    return true;
  say_error("cannot write the manifest " + o.manifest + ": " + error);
  return false;
}

// On standard output, per set extracted: "portraits: 140 files in out/portraits".
void print_summary(const ExtractOptions& o, const Plan& plan, const std::vector<size_t>& written) {
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const PlannedStep& step = plan.steps[i];
    if (!step.usable() || (i > 0 && plan.steps[i - 1].set == step.set)) continue;
    size_t files = 0;
    for (size_t j = i; j < plan.steps.size() && plan.steps[j].set == step.set; ++j)
      files += written[j];
    const std::string folder = o.pictures.flat ? o.out : o.out + "/" + step.set->name;
    std::printf("%s: %zu files in %s\n", step.set->name, files, folder.c_str());
  }
}

int run_extract(const ExtractOptions& o) {
  Workers workers(o.pictures.jobs > 0 ? o.pictures.jobs : default_jobs());
  // Before any thread starts, so that every thread inherits the blocked signals.
  const SignalGuard guard(workers.size());

  Session session;
  Plan plan;
  int status = prepare(o.pictures, session, workers, plan);
  if (status == kExitUnusable) return status;
  if (!make_folders(o, plan)) status = kExitFailed;

  const Progress::Mode mode = o.quiet            ? Progress::Mode::kQuiet
                              : ::isatty(2) != 0 ? Progress::Mode::kTerminal
                                                 : Progress::Mode::kLines;
  Progress progress(mode, plan, o.out == "." ? "" : o.out + "/");
  ProduceOptions produce_options{o.pictures.output(), o.out, true};
  const bool produced =
      produce(session.source, session.dir, plan, produce_options, workers, &progress);
  progress.end();
  if (!produced) status = kExitFailed;
  if (!o.quiet) print_summary(o, plan, progress.written_per_step());
  if (!o.manifest.empty() && !write_manifest(o, session, plan, progress)) status = kExitFailed;
  // The page shows what the folder holds, also after a failed set.
  if (o.gallery && write_gallery_page(o.out, o.quiet) != kExitOk) status = kExitFailed;
  return status;
}

}  // namespace

Command add_extract_command(CLI::App& parent) {
  auto o = std::make_shared<ExtractOptions>();
  CLI::App* app = parent.add_subcommand("extract", "Write the pictures of the chosen sets");
  app->footer(
      "Examples:\n"
      "  orvalis extract --out pictures /media/cdrom\n"
      "  orvalis extract --set portraits,8 --format png --transparent --out pictures disc.iso\n"
      "  orvalis extract --gallery --out pictures disc.iso");
  add_picture_options(app, o->pictures);
  app->add_option("--out,-o", o->out, "Output folder (created if missing)")->capture_default_str();
  app->add_option("--manifest", o->manifest, "Also write a JSON record of every file written");
  app->add_flag("--quiet,-q", o->quiet, "Print errors only");
  app->add_flag("--gallery", o->gallery,
                "Also write index.html in the output folder, a page showing every picture there");
  return {app, [o] { return run_extract(*o); }};
}

}  // namespace orvalis::cli
