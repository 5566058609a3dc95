// orvalis inject --pictures DIR --out NEW SOURCE: the edited pictures of DIR
// put back into NEW, a copy of SOURCE (DATA.0, or the disc image with only
// bytes inside DATA.0 changed). SOURCE is never written.
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "cli/atomic_file.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/inject_files.h"
#include "cli/inject_patch.h"
#include "cli/iso_image.h"
#include "cli/messages.h"
#include "cli/output_check.h"
#include "cli/picture_options.h"
#include "cli/processors.h"
#include "cli/records.h"
#include "cli/session.h"
#include "cli/set_list.h"
#include "cli/step_results.h"
#include "cli/usage.h"
#include "extract/thread_pool.h"
#include "inject/file_match.h"
#include "inject/inject.h"
#include "inject/joined_thread.h"
#include "io/files.h"
#include "io/temp_name.h"

namespace orvalis::cli {

namespace {

namespace fs = std::filesystem;
using inject::Verdict;

struct InjectOptions {
  std::string source, pictures, out, manifest, patch;
  std::string sets = "all";
  bool pal0 = false, dry_run = false, strict = false, flat = false, force = false;
  bool nearest = false, quiet = false;
  int jobs = 0;  // 0: one per processor
};

// One file of the folder and what became of it.
struct Outcome {
  const FoundFile* file = nullptr;
  const PictureSet* set = nullptr;
  Verdict verdict = Verdict::kRefused;
  std::string why;
  const inject::FileOutcome* planned = nullptr;   // for the files that were planned
  const inject::KnownPicture* picture = nullptr;  // the one it stands for
};

using PictureName = std::function<std::string(size_t picture)>;

std::string plural(uint64_t n, const char* one, const char* many) {
  return with_commas(n) + " " + (n == 1 ? one : many);
}

std::string ranges_words(const std::vector<inject::Span>& ranges) {
  uint64_t bytes = 0;
  for (const inject::Span& r : ranges) bytes += r.length;
  std::string s = plural(ranges.size(), "range", "ranges") + ", " + plural(bytes, "byte", "bytes");
  for (size_t i = 0; i < ranges.size() && i < 4; ++i)
    s += std::string(i == 0 ? ": " : ", ") + std::to_string(ranges[i].offset) + " +" +
         std::to_string(ranges[i].length);
  if (ranges.size() > 4) s += ", ...";
  return s;
}

bool write_manifest(const InjectOptions& o, const Session& session,
                    const std::vector<Outcome>& outcomes) {
  nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
  for (const Outcome& out : outcomes) {
    if (out.verdict != Verdict::kChanged) continue;
    for (const inject::Span& r : out.planned->ranges)
      ranges.push_back({{"file", out.file->path},
                        {"set", out.set->name},
                        {"offset", r.offset},
                        {"length", r.length}});
  }
  const nlohmann::ordered_json doc = {
      {"source", session.source.given},
      {"kind", session.source.kind_name()},
      {"new", o.out.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(o.out)},
      {"patch",
       o.patch.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(o.patch)},
      {"dry_run", o.dry_run},
      {"ranges", std::move(ranges)}};
  return write_manifest_file(o.manifest, doc);
}

// The pictures that show the same pixels as an edited one, named.
std::string also_words(const std::string& path, const inject::KnownPicture& edited,
                       const std::vector<size_t>& also, const inject::Catalogue& catalogue,
                       const PictureName& name) {
  std::string s = path + " also changes ";
  bool other_palettes = false;
  for (size_t i = 0; i < also.size(); ++i) {
    const inject::KnownPicture& k = catalogue.pictures[also[i]];
    other_palettes = other_palettes || k.origin.palette != edited.origin.palette;
    if (i < 8) s += (i == 0 ? "" : ", ") + name(also[i]);
  }
  if (also.size() > 8) s += " and " + plural(also.size() - 8, "more picture", "more pictures");
  return s + (other_palettes ? ": the same pixels under other palettes" : ": the same pixels");
}

// Per set on standard output: how many changed, were unchanged, were
// refused; the palette entries given new colours and the pictures that
// change with an edit; with --dry-run the ranges replaced.
void print_report(const InjectOptions& o, const std::vector<const PictureSet*>& sets,
                  const std::vector<Outcome>& outcomes, const inject::Catalogue& catalogue,
                  const PictureName& name) {
  for (const PictureSet* set : sets) {
    size_t counts[3] = {0, 0, 0};
    uint64_t pixels = 0, colours = 0, nearest = 0;
    for (const Outcome& out : outcomes) {
      if (out.set != set) continue;
      ++counts[int(out.verdict)];
      if (out.verdict == Verdict::kChanged) {
        pixels += out.planned->rounded_pixels;
        colours += out.planned->rounded_colours;
        nearest += out.planned->nearest_pixels;
      }
    }
    std::string line = std::string(set->name) + ": " + with_commas(counts[1]) + " changed, " +
                       with_commas(counts[0]) + " unchanged, " + with_commas(counts[2]) +
                       " refused";
    if (pixels != 0 || colours != 0)
      line += "; rounded down: " + plural(pixels, "pixel", "pixels") + ", " +
              plural(colours, "palette entry", "palette entries");
    if (nearest != 0)
      line += "; " + plural(nearest, "pixel", "pixels") + " of new colours taken as the nearest " +
              "palette colour";
    say_out(line);
    for (const Outcome& out : outcomes) {
      if (out.set != set || out.verdict != Verdict::kChanged) continue;
      const inject::FileOutcome& p = *out.planned;
      const std::string& path = out.file->path;
      if (o.dry_run) say_out("  " + path + ": " + ranges_words(p.ranges));
      for (const inject::EntryChange& e : p.entries)
        say_out("  " + path + ": palette entry " + std::to_string(e.entry) + " now holds " +
                std::to_string(e.rgb[0]) + " " + std::to_string(e.rgb[1]) + " " +
                std::to_string(e.rgb[2]) +
                (e.recoloured ? " (every picture that showed it is recoloured so)"
                              : " (no other picture uses it)"));
      if (!p.also.empty()) say_out("  " + also_words(path, *out.picture, p.also, catalogue, name));
    }
  }
}

inject::Destination destination(const InjectOptions& o, const Session& session) {
  inject::Destination d{session.source.path, {}, o.out};
  if (session.source.kind == SourceKind::kImage) {
    for (const FileStretch& s : image_stretches(session.source.extents))
      d.extents.push_back({s.at, s.bytes});
  } else {
    d.extents.push_back({0, session.source.size});
  }
  return d;
}

// ": " and the first failure the extractors noted of a set, in words; "".
std::string first_failure(const inject::CataloguedSet& set) {
  for (const Failure& r : set.failures)
    if (r.code < kReported) return ": " + describe(r.code, r.tag);
  return "";
}

// How the pictures folder is laid out: set folders as extract writes them,
// or (with --flat, or when it holds pictures and no set folder) all in one,
// which may be one set's own folder ("pictures/portraits").
struct FolderForm {
  bool flat;
  const PictureSet* set;  // the folder is this set's own
};

FolderForm folder_form(const std::string& dir, bool flat) {
  if (flat) return {true, nullptr};
  std::error_code ec;
  bool set_folders = false, pictures = false;
  for (const fs::directory_entry& e : fs::directory_iterator(io::fs_path(dir), ec)) {
    const std::string n = io::text_of(e.path().filename());
    if (find_set_by_name(n.c_str()) != nullptr && e.is_directory(ec)) set_folders = true;
    std::string ext = io::text_of(e.path().extension());
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    if ((ext == ".PNG" || ext == ".BMP") && e.is_regular_file(ec)) pictures = true;
  }
  if (set_folders || !pictures) return {false, nullptr};
  const std::string base = io::text_of(io::fs_path(dir).lexically_normal().filename());
  return {true,
          find_set_by_name(base.empty()
                               ? io::text_of(fs::absolute(io::fs_path(dir), ec).filename()).c_str()
                               : base.c_str())};
}

// A folder below `dir` that holds set folders, as a hint: " (did you mean
// --pictures DIR/pics?)", or "".
std::string folder_hint(const std::string& dir) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(io::fs_path(dir), ec)) {
    if (!e.is_directory(ec)) continue;
    for (const fs::directory_entry& f : fs::directory_iterator(e.path(), ec))
      if (f.is_directory(ec) &&
          find_set_by_name(io::text_of(f.path().filename()).c_str()) != nullptr)
        return " (did you mean --pictures " + io::text_of(io::fs_path(dir) / e.path().filename()) +
               "?)";
  }
  return "";
}

// Pictures named as the user's files are: "portraits/FACE_000.PNG" (no
// folder with --flat), in the form of the first file given.
PictureName picture_namer(const std::vector<FoundFile>& found, const inject::Catalogue& catalogue) {
  std::string ext = ".PNG";
  if (!found.empty()) {
    const std::string& p = found[0].full;  // a sheet's frame: the sheet's
    const size_t dot = p.find_last_of('.');
    if (dot != std::string::npos) ext = p.substr(dot);
  }
  const bool flat = !found.empty() && found[0].set == nullptr;
  return [&catalogue, ext, flat](size_t picture) {
    const inject::KnownPicture& k = catalogue.pictures[picture];
    return (flat || k.set == nullptr ? std::string() : std::string(k.set->folder) + "/") + k.name +
           ext;
  };
}

// NEW: before any work, a file (or nothing yet) in a folder that is there,
// and neither SOURCE nor the manifest; the patch apart from them. kExitOk,
// or the status of a refusal said.
int check_new(const InjectOptions& o, const Session& session) {
  std::error_code ec;
  if (!o.out.empty() && fs::is_directory(io::fs_path(o.out), ec)) {
    say_error("--out: " + o.out + " is a folder; name the new file");
    return kExitUnusable;
  }
  // A file or a link is replaced; anything else would be replaced too, or
  // written through (a device), or block (a FIFO).
  const fs::file_status standing = fs::status(io::fs_path(o.out), ec);
  if (!o.out.empty() && fs::exists(standing) && !fs::is_regular_file(standing)) {
    say_error("--out: " + o.out + " is " +
              (fs::is_fifo(standing)     ? "a FIFO"
               : fs::is_socket(standing) ? "a socket"
                                         : "a device") +
              ", not a file; name the new file");
    return kExitUnusable;
  }
  // Before any work: NEW is made in its folder, which must be there.
  const fs::path folder = io::fs_path(o.out).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    say_error("--out: " + o.out + ": there is no folder " + io::text_of(folder));
    return kExitUnusable;
  }
  if (!o.out.empty() && inject::same_file(o.out, session.source.path)) {
    say_error("--out: " + o.out + " is " + session.source.path +
              " itself; the source is never written: name a new file");
    return kExitUnusable;
  }
  std::vector<KeptFile> kept = {{session.source.path, "SOURCE"}};
  if (!o.out.empty()) kept.push_back({o.out, "NEW"});
  if (!o.patch.empty()) kept.push_back({o.patch, "the patch"});
  if (std::string apart; !o.manifest.empty() && !check_manifest_apart(o.manifest, kept, apart)) {
    say_error(apart);
    return kExitUnusable;
  }
  if (std::string apart;
      !o.patch.empty() && !check_patch_path(o.patch, session.source.path, o.out, apart)) {
    say_error(apart);
    return kExitUnusable;
  }
  return kExitOk;
}

// The files of the pictures folder, in the form it has. false when it
// cannot be read (said).
bool gather_files(const InjectOptions& o, const std::vector<const PictureSet*>& sets,
                  std::vector<FoundFile>& found, std::vector<std::string>& ignored) {
  std::string why;
  const FolderForm form = folder_form(o.pictures, o.flat);
  if (!find_picture_files(o.pictures, sets, form.flat, found, ignored, why)) {
    say_error("--pictures: " + why);
    return false;
  }
  if (form.set != nullptr) {  // a set's own folder: its files are that set's
    const bool chosen = std::find(sets.begin(), sets.end(), form.set) != sets.end();
    for (FoundFile& f : found) f.set = form.set;
    if (!chosen) found.clear();
  }
  return true;
}

// The files matched to their pictures: an outcome for each (those of no
// picture go to `ignored`), and for those of one picture the edit to plan
// with its plan made already, or the file read now.
struct Matched {
  std::vector<Outcome> outcomes;
  std::vector<inject::EditedFile> edits;
  std::vector<size_t> edit_of;  // outcome index of each edit
  std::vector<inject::FilePlan> plans;
};

Matched match_pictures(const std::vector<FoundFile>& found,
                       const std::vector<inject::FileMatch>& matches,
                       const inject::Catalogue& catalogue, inject::EarlyPlans& early,
                       ThreadPool& workers, std::vector<std::string>& ignored) {
  Matched r;
  std::vector<Outcome>& outcomes = r.outcomes;
  std::vector<inject::EditedFile>& edits = r.edits;
  std::vector<size_t>& edit_of = r.edit_of;
  std::vector<inject::FilePlan>& plans = r.plans;
  for (size_t i = 0; i < found.size(); ++i) {
    const FoundFile& f = found[i];
    const inject::FileMatch& m = matches[i];
    Outcome out;
    out.file = &f;
    out.set = m.kind == inject::FileMatch::kPicture || m.kind == inject::FileMatch::kSeveralSets
                  ? catalogue.pictures[m.picture].set
                  : f.set;
    switch (m.kind) {
      case inject::FileMatch::kNoPicture:
        ignored.push_back(f.path);
        continue;
      case inject::FileMatch::kSetNotExtracted:
        out.why = std::string("SOURCE cannot extract ") + f.set->name + first_failure(*m.set);
        break;
      case inject::FileMatch::kSeveralSets:
        out.why = std::string("names a picture of both ") + out.set->name + " and " +
                  catalogue.pictures[m.other].set->name + "; put them into set folders";
        break;
      case inject::FileMatch::kPicture:
        // Planned already, or read below; one that cannot be read is refused.
        inject::FilePlan* planned = early.find(catalogue.pictures[m.picture], i);
        if (planned != nullptr && planned->unread) {
          out.why = planned->outcome.why;
          break;
        }
        edit_of.push_back(outcomes.size());
        edits.push_back({f.path, m.picture, {}});
        plans.push_back(planned != nullptr ? std::move(*planned) : inject::FilePlan{});
        break;
    }
    outcomes.push_back(std::move(out));
  }
  // The other files read side by side (no threads are started for none).
  std::vector<char> unread(edits.size(), 0);
  std::vector<size_t> unplanned;
  for (size_t i = 0; i < edits.size(); ++i)
    if (!plans[i].planned) unplanned.push_back(i);
  workers.run(unplanned.size(), [&](int, size_t n) {
    const size_t i = unplanned[n];
    Outcome& out = outcomes[edit_of[i]];
    const inject::KnownPicture& k = catalogue.pictures[edits[i].picture];
    unread[i] = !read_found_file(*out.file, k.width, k.height, edits[i].file, out.why);
  });
  for (size_t i = edits.size(); i-- > 0;) {
    if (!unread[i]) continue;
    edits.erase(edits.begin() + long(i));
    edit_of.erase(edit_of.begin() + long(i));
    plans.erase(plans.begin() + long(i));
  }

  return r;
}

// Each planned file's outcome, in the words of the command line.
void word_outcomes(const inject::InjectPlan& plan, Matched& m, const inject::Catalogue& catalogue) {
  const std::vector<inject::EditedFile>& edits = m.edits;
  std::vector<Outcome>& outcomes = m.outcomes;
  for (size_t i = 0; i < edits.size(); ++i) {
    Outcome& out = outcomes[m.edit_of[i]];
    out.planned = &plan.outcomes[i];
    out.picture = &catalogue.pictures[edits[i].picture];
    out.verdict = plan.outcomes[i].verdict;
    out.why = plan.outcomes[i].why;
    if (plan.outcomes[i].refusal == inject::Refusal::kNewColour)
      out.why += "; use one of the palette's colours, or --nearest to take the nearest of them";
    if (plan.outcomes[i].refusal == inject::Refusal::kInexact) out.why += " (--strict)";
  }
}

int run_inject(const InjectOptions& o) {
  std::vector<const PictureSet*> sets;
  std::string bad;
  if (!parse_set_list(o.sets, sets, bad)) return usage_error("inject", unknown_set(bad));
  if (o.out.empty() && o.patch.empty())
    return usage_error("inject", "name NEW (--out), the patch (--patch), or both");
  Session session;
  const int opened = open_session(o.source, o.force, session);
  if (opened != kExitOk) return opened;
  if (const int usable = check_new(o, session); usable != kExitOk) return usable;

  // NEW's copy of SOURCE is made beside the listing of the pictures
  // folder, the decoding and the planning; a signal that ends the run takes
  // it with it (io/interrupts.h), and so does the sweep of a later run into
  // NEW's folder should this one be killed. The sweep of this run leaves it
  // alone (it holds its lock), and the listing passes over it, should it
  // stand in the pictures folder under a temporary name.
  std::unique_ptr<inject::NewFile> made;
  const inject::Destination to = destination(o, session);
  if (!o.dry_run && !o.out.empty()) {
    made = std::make_unique<inject::NewFile>(nullptr);
    made->begin(to.source, to.path);
  }
  std::vector<FoundFile> found;
  std::vector<std::string> ignored;
  if (!gather_files(o, sets, found, ignored)) return kExitUnusable;
  if (made) sweep_folders({io::folder_of(o.out)}, false);

  const inject::Decoding decoding{&session.dir, o.pal0};
  ThreadPool workers(o.jobs > 0 ? o.jobs : default_jobs());
  // The patch's source is read for its checksums meanwhile.
  std::unique_ptr<InjectPatch> patch;
  if (!o.dry_run && !o.patch.empty()) patch = std::make_unique<InjectPatch>();
  const inject::Pool pool{&workers, [&session] { return session.source.open_stream(); }};
  std::unique_ptr<Archive> stream = session.source.open_stream();
  if (!stream) {
    say_error("cannot open " + session.source.path);
    return kExitUnusable;
  }
  // Every picture is planned against the files that may stand for it as
  // the extractor hands it over, each file read just then (or by another
  // worker, while a set decoded by one worker goes on), so that no
  // picture's raster is kept for long.
  std::vector<inject::OfferedFile> offered;
  for (const FoundFile& f : found) offered.push_back({f.set, f.stem});
  const inject::FileIndex index(offered, sets);
  inject::EarlyPlans early(
      [&index](const PictureSet& set, const std::string& name, std::vector<size_t>& files) {
        index.candidates(set, name, files);
      },
      [&found](size_t i, const inject::KnownPicture& k, PictureFile& picture, std::string& why) {
        return read_found_file(found[i], k.width, k.height, picture, why);
      },
      {o.pal0, o.strict, o.nearest, nullptr});
  // Every set is catalogued, chosen or not: the bytes of a chosen set's
  // pictures may be another set's too.
  std::vector<const PictureSet*> every_set;
  for (const PictureSet* s = picture_sets_begin(); s != picture_sets_end(); ++s)
    every_set.push_back(s);
  const inject::Catalogue catalogue = inject::make_catalogue(
      *stream, decoding, every_set, [](const PictureSet&, const char*) { return false; }, pool,
      early.hook());
  const PictureName name = picture_namer(found, catalogue);

  // Each file to its picture, while who reads which bytes is worked out.
  std::unique_ptr<inject::ByteUsers> users;
  inject::JoinedThread listing_users(
      [&] { users = std::make_unique<inject::ByteUsers>(catalogue); });
  const std::vector<inject::FileMatch> matches = inject::match_files(catalogue, offered, sets);
  Matched m = match_pictures(found, matches, catalogue, early, workers, ignored);
  listing_users.join();
  std::vector<Outcome>& outcomes = m.outcomes;
  const std::vector<inject::EditedFile>& edits = m.edits;

  const inject::InjectPlan plan =
      inject::plan_injection(*stream, catalogue, edits, {o.pal0, o.strict, o.nearest, name}, pool,
                             std::move(m.plans), users.get());
  word_outcomes(plan, m, catalogue);
  // The sets SOURCE cannot extract (a copy cut short), said as extract says
  // them: of the chosen sets.
  std::vector<StepResult> failed;
  for (const inject::CataloguedSet& s : catalogue.sets)
    if (std::find(sets.begin(), sets.end(), s.set) != sets.end())
      add_failed_steps(*s.set, s.failures, failed);
  const bool skipped = report_skipped(failed, session.source);
  for (const std::string& path : ignored)
    say_error("warning: ignored " + (o.pictures == "." ? path : o.pictures + "/" + path) +
              ": extract writes no picture of that name");
  if (outcomes.empty()) {
    say_error("--pictures: " + o.pictures + ": no file in it is a picture extract writes" +
              folder_hint(o.pictures));
    return kExitUnusable;
  }
  size_t refused = 0;
  for (const Outcome& out : outcomes)
    if (out.verdict == Verdict::kRefused) {
      ++refused;
      say_error(out.file->path + ": refused: " + out.why);
    }
  if (!o.quiet) print_report(o, sets, outcomes, catalogue, name);
  if (!o.quiet && plan.changed == 0 && refused == 0)
    say_out("nothing to change: every picture is as SOURCE has it");

  int status = refused != 0 ? kExitFailed : kExitOk;
  if (skipped) status = kExitFailed;
  if (o.strict && refused != 0) {
    say_error("--strict: " + plural(refused, "picture", "pictures") + " refused; " +
              (o.out.empty() ? o.patch : o.out) + " not written");
    return kExitFailed;
  }
  if (o.dry_run) {
    if (!o.manifest.empty() && !write_manifest(o, session, outcomes)) status = kExitFailed;
    return status;
  }

  std::string why;
  if (patch) patch->begin(o.patch, to, plan);
  if (made && !inject::write_injection(*made, to, catalogue, edits, plan, decoding, why, pool)) {
    say_error(o.out + " not written: " + why);
    return kExitFailed;
  }
  if (patch && !patch->finish(why)) {
    say_error(o.patch + " not written: " + why);
    return kExitFailed;
  }
  if (!o.manifest.empty() && !write_manifest(o, session, outcomes)) status = kExitFailed;
  uint64_t bytes = 0;
  for (const inject::Span& s : plan.replaced) bytes += s.length;
  if (!o.quiet && !o.out.empty())
    say_out(o.out + ": " + plural(plan.changed, "picture", "pictures") + " changed, " +
            plural(bytes, "byte", "bytes") + " replaced, verified");
  if (!o.quiet && patch)
    say_out(o.patch + ": a patch of " + plural(patch->written(), "byte", "bytes") + " that turns " +
            to.source + " into " + (o.out.empty() ? "the new file" : o.out));
  // Everything is written and said: the catalogue, the plan, the pictures'
  // buffers and NEW's mappings are left for the system to take back.
  end_process(status);
}

}  // namespace

Command add_inject_command(CLI::App& parent) {
  auto o = std::make_shared<InjectOptions>();
  CLI::App* app = parent.add_subcommand(
      "inject", "Put edited pictures back into a copy of DATA.0 or of the disc image");
  app->footer(
      "Examples:\n"
      "  orvalis extract --format png --out pictures disc.iso\n"
      "  (edit pictures/portraits/FACE_012.PNG)\n"
      "  orvalis inject --pictures pictures --out new.iso disc.iso\n"
      "  orvalis inject --pictures pictures --patch faces.vcdiff disc.iso\n"
      "  (a player applies it: xdelta3 -d -s disc.iso faces.vcdiff new.iso)");
  app->add_option("SOURCE", o->source, "DATA.0, a folder holding it, or an ISO 9660 disc image")
      ->required();
  app->add_option("--pictures", o->pictures,
                  "The folder of pictures, as extract wrote it (BMP or PNG)")
      ->required();
  app->add_option("--out,-o", o->out,
                  "NEW: the new DATA.0, or the new disc image for an image SOURCE");
  app->add_option("--patch", o->patch,
                  "Also (or, without --out, only) write a VCDIFF patch that turns SOURCE into NEW "
                  "(xdelta3 -d -s SOURCE PATCH NEW applies it)");
  app->add_option("--set", o->sets, set_option_help())->capture_default_str();
  app->add_flag(
      "--pal0", o->pal0,
      "The pictures were extracted with --pal0: palette entry 0 as 01 01 01 is unchanged");
  app->add_flag("--dry-run", o->dry_run,
                "Say what would change and which bytes of DATA.0 it would replace; write nothing");
  app->add_flag(
      "--strict", o->strict,
      "Refuse pictures whose colours cannot be stored exactly; any refusal writes nothing");
  app->add_option("--manifest", o->manifest,
                  "Also write a JSON record of every range of DATA.0 replaced");
  app->add_flag("--flat", o->flat,
                "The pictures are all in one folder, not one folder per set (a folder with "
                "pictures and no set folders is taken so without it)");
  app->add_flag("--nearest", o->nearest,
                "A colour no palette entry can take becomes the nearest colour of the palette "
                "(counted in the report) instead of refusing the picture");
  app->add_flag("--quiet,-q", o->quiet, "Print errors only");
  app->add_flag("--force", o->force, "Go on with a SOURCE that shows none of the game's markers");
  add_jobs_option(app, o->jobs);
  return {app, [o] { return run_inject(*o); }};
}

}  // namespace orvalis::cli
