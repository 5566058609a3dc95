// orvalis extract [options] SOURCE: writes the pictures of the chosen sets.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/archive_check.h"
#include "cli/atomic_file.h"
#include "cli/checksum_list.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/extract_run.h"
#include "cli/file_identity.h"
#include "cli/gallery_command.h"
#include "cli/messages.h"
#include "cli/output_check.h"
#include "cli/output_folders.h"
#include "cli/picture_options.h"
#include "cli/processors.h"
#include "cli/progress.h"
#include "cli/records.h"
#include "cli/session.h"
#include "cli/sheet_run.h"
#include "cli/sheets.h"
#include "cli/terminal.h"
#include "extract/thread_pool.h"
#include "io/files.h"

namespace orvalis::cli {

namespace {

namespace fs = std::filesystem;

struct ExtractOptions {
  PictureOptions pictures;
  std::string out = ".";
  std::string manifest;
  bool quiet = false;
  bool gallery = false;
  bool sheets = false;  // sprite banks and field icons as sheets with frame lists
  bool checksums = false;
};

// Records the files written, and only those.
bool write_manifest(const ExtractOptions& o, const Session& session,
                    const std::vector<FileRecord>& written) {
  return write_manifest_file(o.manifest,
                             files_document(session.source, written, o.pictures.output().format));
}

// SHA256SUMS in the output folder: the files written, and only those.
bool write_checksums(const ExtractOptions& o, const std::vector<FileRecord>& written) {
  const std::string path = o.out + "/" + kChecksumFile;
  return write_text_file(path, checksum_list(written), path);
}

// Temporary files that runs killed outright (SIGKILL, a crash) left in the
// folders this run writes pictures into: removed, and how many said. Only
// those folders: the manifest's may be any folder of the user's.
void remove_stale_files(const ExtractOptions& o, const std::vector<const PictureSet*>& sets) {
  std::vector<std::string> folders = {o.out};
  if (!o.pictures.flat)
    for (const PictureSet* set : sets) folders.push_back(io::joined(o.out, set->name));
  sweep_folders(std::move(folders), o.quiet);
}

// On standard output, per set extracted: "portraits: 140 files in out/portraits".
void print_summary(const ExtractOptions& o, const RunOutcome& run) {
  for (size_t i = 0; i < run.steps.size(); ++i) {
    const StepResult& step = run.steps[i];
    if (!step.usable() || run.no_folder[i] != 0 || (i > 0 && run.steps[i - 1].set == step.set))
      continue;
    size_t files = 0;
    for (const FileRecord& f : run.files) files += f.set == step.set ? 1 : 0;
    const std::string folder = o.pictures.flat ? o.out : io::joined(o.out, step.set->folder);
    say_out(std::string(step.set->name) + ": " + with_commas(files) + " files in " + folder);
  }
}

int run_extract(const ExtractOptions& o) {
  const int jobs = o.pictures.jobs > 0 ? o.pictures.jobs : default_jobs();

  // Where the files go, before anything is decoded.
  std::string why;
  if (!check_output_folder(o.out, why) ||
      (!o.manifest.empty() && !check_manifest_path(o.manifest, o.out, why))) {
    say_error(why);
    return kExitUnusable;
  }
  if (o.checksums && !o.manifest.empty() &&
      names_one_file(o.manifest, o.out + "/" + kChecksumFile)) {
    say_error("--manifest " + o.manifest + ": is where --checksums writes its list; name " +
              "another file");
    return kExitUnusable;
  }

  Session session;
  std::vector<const PictureSet*> sets;
  const int opened = open_sets(o.pictures, session, sets);
  if (opened != kExitOk) return opened;
  if (!o.manifest.empty() &&
      (!check_manifest_apart(o.manifest, {{session.source.path, "SOURCE"}}, why) ||
       !check_manifest_clear_of_pictures(o.manifest, o.out, sets, o.pictures.output(), o.gallery,
                                         why))) {
    say_error(why);
    return kExitUnusable;
  }
  remove_stale_files(o, sets);

  const Progress::Mode mode = o.quiet               ? Progress::Mode::kQuiet
                              : error_is_terminal() ? Progress::Mode::kTerminal
                                                    : Progress::Mode::kLines;
  // With --sheets the sets whose pictures go on sheets are written apart.
  std::vector<const PictureSet*> alone, on_sheets;
  for (const PictureSet* set : sets)
    (o.sheets && sheet_set(*set) ? on_sheets : alone).push_back(set);
  size_t steps = 0;
  for (const PictureSet* set : alone) steps += size_t(set->step_count);
  Progress progress(mode, steps, o.out == "." ? "" : io::joined(o.out, ""));
  const RunOptions options{o.pictures.output(), o.out, jobs, o.checksums};
  ThreadPool workers(decoding_threads(jobs));
  RunOutcome run = extract_sets(session.source, session.dir, alone, options, workers, progress);
  progress.end();
  if (!on_sheets.empty()) {
    RunOutcome sheets = extract_sheets(session.source, session.dir, on_sheets, options, workers);
    for (size_t i = 0; i < sheets.steps.size(); ++i) {
      run.steps.push_back(std::move(sheets.steps[i]));
      run.no_folder.push_back(sheets.no_folder[i]);
    }
    for (FileRecord& f : sheets.files) run.files.push_back(std::move(f));
    run.made.insert(run.made.end(), sheets.made.begin(), sheets.made.end());
    run.failed = run.failed || sheets.failed;
  }

  // DATA.0 is the archive when the blocks of at least one set lie inside it;
  // when every set chosen was skipped, the others are tried.
  if (!o.pictures.force &&
      check_archive(session, run.steps, o.pictures.output(), workers) != kExitOk) {
    remove_empty_folders(run.made, o.out, true);
    return kExitUnusable;
  }
  remove_empty_folders(run.made, o.out, false);
  if (!run.clash.empty()) {
    say_error(run.clash);
    return kExitUnusable;
  }
  int status = report_skipped(run.steps, session.source) ? kExitFailed : kExitOk;
  if (run.failed) status = kExitFailed;
  if (!o.quiet) print_summary(o, run);
  if (!o.manifest.empty() && !write_manifest(o, session, run.files)) status = kExitFailed;
  if (o.checksums && !write_checksums(o, run.files)) status = kExitFailed;
  // The page shows what the folder holds, also after a failed set.
  if (o.gallery && write_gallery_page(o.out, o.quiet, run.files) != kExitOk) status = kExitFailed;
  return status;
}

}  // namespace

Command add_extract_command(CLI::App& parent) {
  auto o = std::make_shared<ExtractOptions>();
  CLI::App* app = parent.add_subcommand("extract", "Write the pictures of the chosen sets");
  app->footer(
      "Examples:\n"
      "  orvalis extract --out pictures /media/cdrom\n"
      "  orvalis extract --set portraits,8 --format png --transparent \\\n"
      "      --out pictures disc.iso\n"
      "  orvalis extract --gallery --out pictures disc.iso");
  add_picture_options(app, o->pictures);
  app->add_option("--out,-o", o->out, "Output folder (created if missing)")->capture_default_str();
  app->add_option("--manifest", o->manifest, "Also write a JSON record of every file written");
  app->add_flag("--quiet,-q", o->quiet, "Print errors only");
  app->add_flag("--sheets", o->sheets,
                "Sprite banks and field icons as sheets: one picture a bank and palette (a field "
                "icon group and sheet), its frame list beside it as JSON (KV10100_01.json)");
  app->add_flag("--checksums", o->checksums,
                "Also write SHA256SUMS in the output folder (for sha256sum -c), and each file's "
                "SHA-256 in the manifest");
  app->add_flag("--gallery", o->gallery,
                "Also write index.html in the output folder, a page showing every picture there");
  return {app, [o] { return run_extract(*o); }};
}

}  // namespace orvalis::cli
