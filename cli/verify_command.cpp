// orvalis verify SOURCE DIR: whether DIR holds what extract writes from
// SOURCE: every file it would write present and holding its bytes (a PNG:
// its pixels, at any compression level), no other picture file beside them.
// Exit status 0 whole, 1 not, 2 trouble.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/picture_options.h"
#include "cli/processors.h"
#include "cli/session.h"
#include "cli/set_list.h"
#include "cli/set_walk.h"
#include "cli/usage.h"
#include "cli/verify_file.h"
#include "extract/thread_pool.h"
#include "gallery/gallery.h"
#include "io/files.h"

namespace orvalis::cli {

namespace {

namespace fs = std::filesystem;

struct VerifyOptions {
  std::string source, dir;
  std::string sets = "all";
  std::string format;  // empty: as DIR's files are
  bool transparent = false, pal0 = false, force = false, quiet = false;
  int jobs = 0;  // 0: one per processor
  uint32_t max_pictures = kBankPictureLimit;
  // Asked whether --set was given at all: the text in sets is "all" by default and also when the
  // user types it.
  const CLI::Option* set_option = nullptr;
};

// A file extract would write, checked.
struct Checked {
  std::string path;
  const PictureSet* set = nullptr;
  CheckedFile file;
};

// ext is given in capitals and without the dot, since only the name's side is raised: "a.b.Png"
// matches "PNG". A name without a dot matches nothing.
bool has_extension(const std::string& name, const char* ext) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string e = name.substr(dot + 1);
  for (char& c : e) c = char(std::toupper(static_cast<unsigned char>(c)));
  return e == ext;
}

// Works from the folder to the source: the layout and format found in DIR settle the names and
// bytes to expect, then one walk over the source checks each picture's file, and last the folder's
// list is held against the expected paths to find extras. What keeps the check from being made
// returns early with its own exit status; missing, changed, extra and skipped items are gathered
// and reported together at the end.
int run_verify(const VerifyOptions& o) {
  std::vector<const PictureSet*> sets;
  std::string bad;
  if (!parse_set_list(o.sets, sets, bad)) return usage_error("verify", unknown_set(bad));
  gallery::PictureFolder folder;
  if (gallery::list_picture_folder(o.dir, folder) != kOk) {
    say_error(o.dir + ": no such folder, or it cannot be read");
    return kExitUnusable;
  }
  // The first unreadable entry ends the command: with part of DIR unknown, neither missing nor
  // extra files could be told.
  for (const std::string& u : folder.unreadable) {
    say_error(o.dir + "/" + u + ": cannot be read");
    return kExitUnusable;
  }
  // DIR's layout, as the gallery reads it: set folders, or all in one; a
  // set's own folder ("pictures/portraits") holds that set, unless --set
  // says which.
  const bool flat = std::none_of(sets.begin(), sets.end(), [&](const PictureSet* s) {
    return std::find(folder.set_folders.begin(), folder.set_folders.end(), s->name) !=
           folder.set_folders.end();
  });
  // One set folder of any kind in DIR is enough to rule this out. For "pictures/portraits" without
  // --set the list shrinks to that one set, while flat keeps the value found with the full list,
  // so the files are expected directly in DIR.
  if (flat && folder.set_folders.empty() && o.set_option->count() == 0) {
    std::error_code ec;
    std::string base = io::text_of(io::fs_path(o.dir).lexically_normal().filename());
    if (base.empty() || base == ".") base = fs::absolute(o.dir, ec).filename().string();
    if (const PictureSet* own = find_set_by_name(base.c_str())) sets = {own};
  }
  size_t png = 0, bmp = 0;
  for (const gallery::PlacedFile& f : folder.files) {
    png += has_extension(f.name, "PNG") ? 1 : 0;
    bmp += has_extension(f.name, "BMP") ? 1 : 0;
  }
  OutputOptions options;
  // Without --format the more frequent extension decides, and a tie gives BMP: 3 PNG and 3 BMP
  // files, or no files at all, mean kBmp. The option's own check lets only bmp and png through, in
  // small letters or capitals, so what is not PNG here is BMP.
  options.format = o.format.empty() ? (png > bmp ? Format::kPng : Format::kBmp)
                   : o.format == "png" || o.format == "PNG" ? Format::kPng
                                                            : Format::kBmp;
  options.flat = flat;
  options.transparent = o.transparent;
  options.pal0 = o.pal0;
  options.limits = limits_for(o.max_pictures);

  Session session;
  const int opened = open_session(o.source, o.force, session);
  if (opened != kExitOk) return opened;

  // Every picture decoded once, its file checked on the worker that decoded it.
  ThreadPool workers(o.jobs > 0 ? o.jobs : default_jobs());
  // A single source, hence the 0 given to found.put and found.each and the use of steps[0] below.
  // The entry points into session, which therefore has to outlive the walk.
  const std::vector<WalkSource> sources = {
      {&session.source, &session.dir, sets, options.limits, o.pal0}};
  WalkedPictures<Checked> found(sources);
  // Runs on the workers, so it shares nothing but found, where step and index say which picture a
  // result belongs to, whichever worker finishes first. The path kept in Checked is relative to
  // DIR, as it is later compared with the folder's list; only check_file gets the joined one.
  const WalkVisitor visit = [&](size_t, size_t step, const PictureSet& set, uint64_t index,
                                const Picture& p) {
    // As extract: a picture it cannot write ends its step.
    if (!picture_writable(p)) return kReported;
    Checked c;
    c.path = output_path(set, p.name, options);
    c.set = &set;
    c.file = check_file(io::joined(o.dir, c.path), p, options, set.background_zero);
    found.put(0, step, index, std::move(c));
    return kOk;
  };
  std::vector<std::vector<WalkedStep>> steps;
  std::string why;
  if (!walk_sets(sources, workers, visit, steps, why)) {
    say_error(why);
    return kExitUnusable;
  }
  // Of pictures with one path, the last, whose file extract leaves.
  std::map<std::string, Checked> expected;
  std::vector<StepResult> skipped;
  // Each assignment replaces an earlier picture with the same path, so the pictures have to come
  // in the order extract writes them. Steps that could not be extracted arrive through the second
  // callback and add nothing to expected.
  found.each(
      0, steps[0], [&](const WalkedStep&, Checked& c) { expected[c.path] = std::move(c); },
      [&](const WalkedStep& step) { skipped.push_back(step.result); });
  // A set with even one skipped step has an incomplete list of expected paths, so files in its
  // folder are not called extra.
  std::set<const PictureSet*> unchecked;
  for (const StepResult& s : skipped) unchecked.insert(s.set);

  // Picture files extract would not write there: of the sets checked, and
  // of none.
  std::vector<std::string> extra;
  for (const gallery::PlacedFile& f : folder.files) {
    // A file outside the set folders has no set; it counts as chosen, and is extra unless its path
    // is expected.
    const PictureSet* set = f.set.empty() ? nullptr : find_set_by_name(f.set.c_str());
    const bool chosen = set == nullptr || std::find(sets.begin(), sets.end(), set) != sets.end();
    // The folder's paths have '/'; extract's, the system's separator.
    std::string path = f.path;
    std::replace(path.begin(), path.end(), '/', io::kSeparator);
    if (chosen && unchecked.count(set) == 0 && expected.count(path) == 0) extra.push_back(path);
  }

  // Indexed by the value of FileState: the sums below take 0 as whole, 1 as missing and 2 as
  // changed, so the enum has to keep that order.
  size_t counts[3] = {0, 0, 0};
  for (const auto& [path, c] : expected) {
    ++counts[int(c.file.state)];
    if (c.file.state == FileState::kMissing) say_out("missing: " + path);
    if (c.file.state == FileState::kChanged) say_out("changed: " + path + ": " + c.file.why);
  }
  for (const std::string& path : extra) say_out("extra: " + path);
  const ArchiveBytes archive = archive_bytes(session.source);
  for (const StepResult& s : skipped) {
    Failure failure = s.failure;
    // Codes from kReported up are replaced by the step's own result before describe_step puts the
    // failure into words.
    if (failure.code >= kReported) failure.code = s.result;
    say_out(std::string(s.set->name) + ": not checked: SOURCE cannot extract it: " +
            describe_step(failure, *s.set, s.step, archive));
  }
  // A skipped step alone is enough for exit status 1, even when every file that could be checked
  // is whole. --quiet drops the two closing lines but changes neither the findings above nor the
  // status.
  const bool whole = counts[1] == 0 && counts[2] == 0 && extra.empty() && skipped.empty();
  if (!o.quiet) {
    std::string line = with_commas(expected.size()) + " files as extract writes them (" +
                       (options.format == Format::kPng ? "PNG" : "BMP") +
                       (flat ? ", in one folder" : ", in set folders") +
                       "): " + with_commas(counts[0]) + " whole, " + with_commas(counts[2]) +
                       " changed, " + with_commas(counts[1]) + " missing; " +
                       with_commas(extra.size()) + " extra";
    say_out(line);
    say_out(o.dir + (whole ? " is whole" : " is not what extract writes"));
  }
  return whole ? kExitOk : kExitFailed;
}

}  // namespace

Command add_verify_command(CLI::App& parent) {
  // CLI11 keeps references to these fields and fills them when it parses, after this function has
  // returned. The options therefore live on the heap, and the copy of the pointer in the returned
  // lambda keeps them alive until the command runs.
  auto o = std::make_shared<VerifyOptions>();
  CLI::App* app = parent.add_subcommand(
      "verify", "Check that a folder holds exactly the files extract writes from SOURCE");
  app->footer(
      "DIR is read as the gallery reads it: set folders or all in one, BMP or PNG (the\n"
      "files' own format unless --format says).\n"
      "Exit status: 0 whole, 1 not, 2 trouble.\n"
      "Example:\n"
      "  orvalis verify disc.iso pictures");
  app->add_option("SOURCE", o->source, "DATA.0, a folder holding it, or an ISO 9660 disc image")
      ->required();
  app->add_option("DIR", o->dir, "The folder extract wrote")->required();
  o->set_option = app->add_option("--set", o->sets, set_option_help())->capture_default_str();
  app->add_option("--format", o->format, "bmp or png (default: as DIR's files are)")
      ->check(CLI::IsMember({"bmp", "png", "BMP", "PNG"}));
  app->add_flag("--transparent", o->transparent, "The PNG files were written with --transparent");
  app->add_flag("--pal0", o->pal0, "The files were written with --pal0");
  app->add_flag("--quiet,-q", o->quiet, "Only the files that are not as extract writes them");
  app->add_flag("--force", o->force, "Go on with a source that shows none of the game's markers");
  app->add_option("--jobs,-j", o->jobs, "Parallel workers (default: one per processor)")
      ->check(CLI::Range(1, 1024));
  add_limits_option(app, o->max_pictures);
  return {app, [o] { return run_verify(*o); }};
}

}  // namespace orvalis::cli
