// orvalis inject --pictures DIR --out NEW SOURCE: the edited pictures of DIR
// put back into NEW, a copy of SOURCE (DATA.0, or the disc image with only
// bytes inside DATA.0 changed). SOURCE is never written.
#include <signal.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/inject_files.h"
#include "cli/iso_image.h"
#include "cli/messages.h"
#include "cli/output_check.h"
#include "cli/records.h"
#include "cli/run_step.h"
#include "cli/session.h"
#include "cli/set_list.h"
#include "cli/usage.h"
#include "cli/workers.h"
#include "inject/inject.h"

namespace orvalis::cli {

namespace {

namespace fs = std::filesystem;
using inject::Verdict;

struct InjectOptions {
  std::string source, pictures, out, manifest;
  std::string sets = "all";
  bool pal0 = false, dry_run = false, strict = false, flat = false, force = false;
  int jobs = 0;  // 0: one per processor
};

// One file of the folder and what became of it.
struct Outcome {
  const FoundFile* file = nullptr;
  const PictureSet* set = nullptr;
  Verdict verdict = Verdict::kRefused;
  std::string why;
  const inject::FileOutcome* planned = nullptr;  // for the files that were planned
};

// The three signals that end a run are held back while NEW is being made,
// and asked about between its steps: an interrupted run then removes what it
// made and ends by the signal once it is gone.
class HeldSignals {
 public:
  HeldSignals() {
    sigemptyset(&set_);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, s);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  bool arrived() const {
    sigset_t pending;
    sigpending(&pending);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
      if (sigismember(&pending, s) == 1) return true;
    return false;
  }

 private:
  sigset_t set_, old_;
};

// A run holds a few buffers of a picture's size (up to some hundreds of KiB)
// for every picture, made and let go on all processors at once. Left to
// itself, glibc maps each such buffer apart and unmaps it when it is let go,
// and grows and trims its heaps in small steps: every one of those changes
// of the memory map stalls all threads (its lock, and the flushing of every
// processor's cached translations), and on the sample they cost more than
// the decoding. The buffers come from the heaps instead, which grow in large
// steps and keep what they hold until the run ends.
void tune_allocator() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
#endif
}

std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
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
  const nlohmann::ordered_json doc = {{"source", session.source.given},
                                      {"kind", session.source.kind_name()},
                                      {"new", o.out},
                                      {"dry_run", o.dry_run},
                                      {"ranges", std::move(ranges)}};
  return write_manifest_file(o.manifest, doc);
}

// Per set on standard output: how many changed, were unchanged, were refused.
void print_report(const InjectOptions& o, const std::vector<const PictureSet*>& sets,
                  const std::vector<Outcome>& outcomes) {
  for (const PictureSet* set : sets) {
    size_t counts[3] = {0, 0, 0};
    uint64_t pixels = 0, colours = 0;
    for (const Outcome& out : outcomes) {
      if (out.set != set) continue;
      ++counts[int(out.verdict)];
      if (out.verdict == Verdict::kChanged) {
        pixels += out.planned->rounded_pixels;
        colours += out.planned->rounded_colours;
      }
    }
    std::string line = std::string(set->name) + ": " + std::to_string(counts[1]) + " changed, " +
                       std::to_string(counts[0]) + " unchanged, " + std::to_string(counts[2]) +
                       " refused";
    if (pixels != 0 || colours != 0)
      line += "; rounded down: " + plural(pixels, "pixel", "pixels") + ", " +
              plural(colours, "palette entry", "palette entries");
    std::printf("%s\n", line.c_str());
    if (!o.dry_run) continue;
    for (const Outcome& out : outcomes)
      if (out.set == set && out.verdict == Verdict::kChanged)
        std::printf("  %s: %s\n", out.file->path.c_str(),
                    ranges_words(out.planned->ranges).c_str());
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

int run_inject(const InjectOptions& o) {
  tune_allocator();
  std::vector<const PictureSet*> sets;
  std::string bad;
  if (!parse_set_list(o.sets, sets, bad)) return usage_error("inject", unknown_set(bad));
  Session session;
  const int opened = open_session(o.source, o.force, session);
  if (opened != kExitOk) return opened;
  std::error_code ec;
  if (fs::is_directory(o.out, ec)) {
    say_error("--out: " + o.out + " is a folder; name the new file");
    return kExitUnusable;
  }
  // Before any work: NEW is made in its folder, which must be there.
  const fs::path folder = fs::path(o.out).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    say_error("--out: " + o.out + ": there is no folder " + folder.string());
    return kExitUnusable;
  }
  if (inject::same_file(o.out, session.source.path)) {
    say_error("--out: " + o.out + " is " + session.source.path +
              " itself; the source is never written: name a new file");
    return kExitUnusable;
  }
  if (std::string apart;
      !o.manifest.empty() &&
      !check_manifest_apart(o.manifest, {{session.source.path, "SOURCE"}, {o.out, "NEW"}}, apart)) {
    say_error(apart);
    return kExitUnusable;
  }
  std::vector<FoundFile> found;
  std::vector<std::string> ignored;
  std::string why;
  if (!find_picture_files(o.pictures, sets, o.flat, found, ignored, why)) {
    say_error("--pictures: " + why);
    return kExitUnusable;
  }

  const inject::SetRunner run = [&](Archive& a, const PictureSet& set, int step, PictureRange range,
                                    PictureSink& sink, Failure& failure) {
    return run_step(a, session.dir, set, step, PictureLimits{}, o.pal0, sink, failure, range);
  };
  // NEW's copy of SOURCE is made beside the decoding and planning. From
  // here the signals that end a run are held back (every thread started
  // below holds them back too), so that NEW never outlives the run.
  std::optional<HeldSignals> held;
  std::unique_ptr<inject::NewFile> made;
  const inject::Destination to = destination(o, session);
  if (!o.dry_run) {
    held.emplace();
    made = std::make_unique<inject::NewFile>([&held] { return held->arrived(); });
    made->begin(to.source, to.path);
  }
  Workers workers(o.jobs > 0 ? o.jobs : default_jobs());
  inject::Pool pool;
  pool.workers = workers.size();
  pool.run = [&workers](size_t count, const inject::Task& task) { workers.run(count, task); };
  pool.open = [&session] { return session.source.open_stream(); };
  std::unique_ptr<Archive> stream = session.source.open_stream();
  if (!stream) {
    say_error("cannot open " + session.source.path);
    return kExitUnusable;
  }
  // Every picture is planned against the files that may stand for it as
  // the extractor hands it over, each file read just then (or by another
  // worker, while a set decoded by one worker goes on), so that no
  // picture's raster is kept for long.
  std::map<std::pair<const PictureSet*, std::string>, std::vector<size_t>> files_of;
  for (size_t i = 0; i < found.size(); ++i) files_of[{found[i].set, found[i].stem}].push_back(i);
  const auto files_for = [&](const PictureSet& set, const char* name) {
    return files_of.find({o.flat ? nullptr : &set, name_stem(name)});
  };
  inject::EarlyPlans early(
      [&](const PictureSet& set, const std::string& name, std::vector<size_t>& files) {
        auto it = files_for(set, name.c_str());
        if (it != files_of.end()) files = it->second;
      },
      [&found](size_t i, PictureFile& picture, std::string& why) {
        return read_found_file(found[i], picture, why);
      },
      {o.pal0, o.strict});
  const inject::Catalogue catalogue = inject::make_catalogue(
      *stream, sets, run, [](const PictureSet&, const char*) { return false; }, pool, early.hook());

  // Each file to its picture.
  std::map<std::pair<const PictureSet*, std::string>, size_t> by_name;
  std::map<std::string, std::vector<size_t>> by_stem;
  std::map<const PictureSet*, const inject::CataloguedSet*> catalogued;
  for (const inject::CataloguedSet& s : catalogue.sets) catalogued[s.set] = &s;
  for (size_t i = 0; i < catalogue.pictures.size(); ++i) {
    const inject::KnownPicture& k = catalogue.pictures[i];
    by_name[{k.set, name_stem(k.name)}] = i;
    by_stem[name_stem(k.name)].push_back(i);
  }
  std::vector<Outcome> outcomes;
  std::vector<inject::EditedFile> edits;
  std::vector<size_t> edit_of;  // outcome index of each edit
  std::vector<inject::FilePlan> plans;
  for (const FoundFile& f : found) {
    Outcome out;
    out.file = &f;
    out.set = f.set;
    std::vector<size_t> pictures;
    if (f.set != nullptr) {
      auto it = by_name.find({f.set, f.stem});
      if (it != by_name.end()) pictures.push_back(it->second);
    } else {
      pictures = by_stem[f.stem];
    }
    const bool set_failed = f.set != nullptr && catalogued[f.set]->result != kOk;
    if (pictures.empty() && !set_failed) {
      ignored.push_back(f.path);
      continue;
    }
    if (set_failed) {
      // The first failure the extractors noted says why.
      const Failure* noted = nullptr;
      for (const Failure& r : catalogued[f.set]->failures)
        if (noted == nullptr && r.code < kReported) noted = &r;
      out.why = std::string("SOURCE cannot extract ") + f.set->name +
                (noted == nullptr ? "" : ": " + describe(noted->code, noted->tag));
    } else if (pictures.size() > 1) {
      out.set = catalogue.pictures[pictures[0]].set;
      out.why = std::string("names a picture of both ") + out.set->name + " and " +
                catalogue.pictures[pictures[1]].set->name + "; put them into set folders";
    } else {
      out.set = catalogue.pictures[pictures[0]].set;
      // Planned already, or read below; one that cannot be read is refused.
      inject::FilePlan* planned =
          early.find(catalogue.pictures[pictures[0]], size_t(&f - found.data()));
      if (planned != nullptr && planned->unread) {
        out.why = planned->outcome.why;
      } else {
        edit_of.push_back(outcomes.size());
        edits.push_back({f.path, pictures[0], {}});
        plans.push_back(planned != nullptr ? std::move(*planned) : inject::FilePlan{});
      }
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
    unread[i] = !read_found_file(*out.file, edits[i].file, out.why);
  });
  for (size_t i = edits.size(); i-- > 0;) {
    if (!unread[i]) continue;
    edits.erase(edits.begin() + long(i));
    edit_of.erase(edit_of.begin() + long(i));
    plans.erase(plans.begin() + long(i));
  }

  const inject::InjectPlan plan =
      inject::plan_injection(*stream, catalogue, edits, {o.pal0, o.strict}, pool, std::move(plans));
  for (size_t i = 0; i < edits.size(); ++i) {
    Outcome& out = outcomes[edit_of[i]];
    out.planned = &plan.outcomes[i];
    out.verdict = plan.outcomes[i].verdict;
    out.why = plan.outcomes[i].why;
  }
  // Interrupted before a word was said: the run ends by the signal as soon
  // as NEW is gone.
  if (held && held->arrived()) return kExitFailed;
  // The sets SOURCE cannot extract (a copy cut short), said as extract says them.
  std::vector<StepResult> failed;
  for (const inject::CataloguedSet& s : catalogue.sets)
    add_failed_steps(*s.set, s.failures, failed);
  const bool skipped = report_skipped(failed, session.source);
  for (const std::string& path : ignored)
    say_error("warning: ignored " + (o.pictures == "." ? path : o.pictures + "/" + path) +
              ": extract writes no picture of that name");
  size_t refused = 0;
  for (const Outcome& out : outcomes)
    if (out.verdict == Verdict::kRefused) {
      ++refused;
      say_error(out.file->path + ": refused: " + out.why);
    }
  print_report(o, sets, outcomes);

  int status = refused != 0 ? kExitFailed : kExitOk;
  if (skipped) status = kExitFailed;
  if (o.strict && refused != 0) {
    say_error("--strict: " + plural(refused, "picture", "pictures") + " refused; " + o.out +
              " not written");
    return kExitFailed;
  }
  if (o.dry_run) {
    if (!o.manifest.empty() && !write_manifest(o, session, outcomes)) status = kExitFailed;
    return status;
  }

  if (!inject::write_injection(*made, to, catalogue, edits, plan, run, why, pool)) {
    say_error(o.out + " not written: " + why);
    return kExitFailed;
  }
  made.reset();
  held.reset();
  if (!o.manifest.empty() && !write_manifest(o, session, outcomes)) status = kExitFailed;
  uint64_t bytes = 0;
  for (const inject::Span& s : plan.replaced) bytes += s.length;
  std::printf("%s: %s changed, %s replaced, verified\n", o.out.c_str(),
              plural(plan.changed, "picture", "pictures").c_str(),
              plural(bytes, "byte", "bytes").c_str());
  return status;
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
      "  orvalis inject --pictures pictures --out new.iso disc.iso");
  app->add_option("SOURCE", o->source, "DATA.0, a folder holding it, or an ISO 9660 disc image")
      ->required();
  app->add_option("--pictures", o->pictures,
                  "The folder of pictures, as extract wrote it (BMP or PNG)")
      ->required();
  app->add_option("--out,-o", o->out,
                  "NEW: the new DATA.0, or the new disc image for an image SOURCE")
      ->required();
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
  app->add_flag("--flat", o->flat, "The pictures are all in one folder, not one folder per set");
  app->add_flag("--force", o->force, "Go on with a SOURCE that shows none of the game's markers");
  app->add_option("--jobs,-j", o->jobs, "Parallel workers (default: one per processor)")
      ->check(CLI::Range(1, 1024));
  return {app, [o] { return run_inject(*o); }};
}

}  // namespace orvalis::cli
