// orvalis diff A B: which pictures differ between two sources or extracted
// folders, in any mix, by what they show (the colour of every pixel), not
// by the bytes of their files. Exit status as diff's: 0 the same pictures,
// 1 some differ or only one side has them, 2 trouble.
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/picture_options.h"
#include "cli/processors.h"
#include "cli/records.h"
#include "cli/session.h"
#include "cli/set_list.h"
#include "cli/shown_pictures.h"
#include "cli/usage.h"
#include "extract/thread_pool.h"

namespace orvalis::cli {

namespace {

struct DiffOptions {
  std::string a, b;
  std::string sets = "all";
  bool json = false, pal0 = false, force = false;
  int jobs = 0;  // 0: one per processor
  uint32_t max_pictures = kBankPictureLimit;
};

// One of the two.
struct Side {
  const char* label = "";  // "A", "B"
  std::string given;
  bool folder = false;  // an extracted folder, not a source
  // Filled by open_session for a source; an extracted folder leaves it as constructed.
  Session session;
  ShownSide shown;
  std::string kind() const { return folder ? "extracted folder" : session.source.kind_name(); }
};

enum class Verdict { kSame, kDiffers, kOnlyA, kOnlyB };

// The two pictures that share a set and a name. The pointers lead into the pictures of each Side's
// shown, so those vectors must stay put once pairing has begun; at least one pointer is set in
// each entry of the map.
struct Compared {
  const ShownPicture* a = nullptr;
  const ShownPicture* b = nullptr;
  Verdict verdict = Verdict::kSame;
};

// Per set: pictures on each side, and how they compare. `uncompared`: why
// the set is not compared picture by picture (a side cannot extract it).
struct SetCounts {
  // a and b count every picture of their side, also in a set that is not compared; the other four
  // then stay 0.
  size_t a = 0, b = 0, same = 0, differ = 0, only_a = 0, only_b = 0;
  std::string uncompared;
};

// A folder that holds no DATA.0 is an extracted folder; anything else is a source.
bool is_extracted_folder(const std::string& given) {
  std::error_code ec;
  // With ec given, a path that cannot be looked up counts as no directory instead of throwing, and
  // so goes on to open_session as a source.
  return std::filesystem::is_directory(given, ec) && archive_file_in(given).empty();
}

std::string size_words(const ShownPicture& p) {
  return std::to_string(p.width) + " x " + std::to_string(p.height);
}

std::string set_name(const PictureSet* set) {
  return set == nullptr ? "other" : set->name;
}

// Gathers what both sides show, pairs the pictures by set and name, gives each pair a verdict, and
// prints the result as JSON or text. The checks that can end the run early come before any of the
// result is printed, so a script never gets half a document from them.
int run_diff(const DiffOptions& o) {
  std::vector<const PictureSet*> sets;
  std::string bad;
  if (!parse_set_list(o.sets, sets, bad)) return usage_error("diff", unknown_set(bad));
  const bool all = sets.size() == all_sets().size();
  Side sides[2];
  sides[0].label = "A";
  sides[0].given = o.a;
  sides[1].label = "B";
  sides[1].given = o.b;
  for (Side& s : sides) {
    s.folder = is_extracted_folder(s.given);
    if (s.folder) continue;
    const int opened = open_session(s.given, o.force, s.session);
    if (opened != kExitOk) return opened;
  }

  // Both sources decoded side by side, each in one pass; then the folders.
  ThreadPool workers(o.jobs > 0 ? o.jobs : default_jobs());
  std::vector<WalkSource> sources;
  // Remembers whose entry is whose in sources: with a folder as A and a source as B, shown[0]
  // belongs to B.
  std::vector<Side*> of_source;
  const PictureLimits limits = limits_for(o.max_pictures);
  for (Side& s : sides)
    if (!s.folder) {
      sources.push_back({&s.session.source, &s.session.dir, sets, limits, o.pal0});
      of_source.push_back(&s);
    }
  std::string why;
  std::vector<ShownSide> shown;
  if (!sources.empty() && !show_sources(sources, workers, shown, why)) {
    say_error(why);
    return kExitUnusable;
  }
  for (size_t i = 0; i < of_source.size(); ++i) of_source[i]->shown = std::move(shown[i]);
  for (Side& s : sides)
    if (s.folder && !show_folder(s.given, sets, all, workers, s.shown, why)) {
      say_error(why);
      return kExitUnusable;
    }

  // The sets a side cannot extract are not compared picture by picture.
  std::map<const PictureSet*, SetCounts> counts;
  // Naming the key creates a zeroed entry, so a chosen set with no pictures still gets its line.
  // The sets lie in one array, as the subtraction in order needs, so the map's order by address is
  // also the table's.
  for (const PictureSet* set : sets) counts[set];
  if (all) counts[nullptr];
  for (const Side& s : sides)
    for (const StepResult& step : s.shown.skipped) {
      SetCounts& c = counts[step.set];
      // The first reason stands: A's, if both sides fail on the set.
      if (!c.uncompared.empty()) continue;
      Failure failure = step.failure;
      if (failure.code >= kReported) failure.code = step.result;
      c.uncompared = std::string(s.label) + " cannot extract it: " +
                     describe_step(failure, *step.set, step.step, archive_bytes(s.session.source));
    }

  // Every picture by set (menu order) and name.
  const auto order = [](const PictureSet* set) {
    // 99 puts pictures of no set last, so long as the table has no more than 99 sets.
    return set == nullptr ? 99 : int(set - picture_sets_begin());
  };
  std::map<std::pair<int, std::string>, Compared> pictures;
  for (int k = 0; k < 2; ++k)
    for (const ShownPicture& p : sides[k].shown.pictures) {
      SetCounts& c = counts[p.set];
      ++(k == 0 ? c.a : c.b);
      // Pairing stops here for such a set, or the pictures of the side that can extract it would
      // all come out as only there.
      if (!c.uncompared.empty()) continue;
      Compared& x = pictures[{order(p.set), p.name}];
      (k == 0 ? x.a : x.b) = &p;
    }
  for (auto& [key, x] : pictures) {
    // A missing side decides first, which keeps the later tests from following a null pointer. The
    // size is compared besides the digest, since pictures of 2 x 8 and 4 x 4 can hold the same
    // pixels in the same order.
    x.verdict =
        x.a == nullptr   ? Verdict::kOnlyB
        : x.b == nullptr ? Verdict::kOnlyA
        : x.a->digest == x.b->digest && x.a->width == x.b->width && x.a->height == x.b->height
            ? Verdict::kSame
            : Verdict::kDiffers;
    SetCounts& c = counts[(x.a != nullptr ? x.a : x.b)->set];
    ++(x.verdict == Verdict::kSame      ? c.same
       : x.verdict == Verdict::kDiffers ? c.differ
       : x.verdict == Verdict::kOnlyA   ? c.only_a
                                        : c.only_b);
  }
  // A set that could not be compared rules out the answer "same", even with no difference found.
  bool same = true;
  for (const auto& [set, c] : counts)
    same = same && c.differ == 0 && c.only_a == 0 && c.only_b == 0 && c.uncompared.empty();
  // What could not be read does not stop the comparison: the result is still printed, and the exit
  // status tells of the trouble.
  bool trouble = false;
  for (const Side& s : sides)
    for (const std::string& u : s.shown.unreadable) {
      say_error(std::string(s.label) + ": " + u);
      trouble = true;
    }

  const auto path_of = [](const ShownPicture* p) {
    return p == nullptr ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(p->path);
  };
  if (o.json) {
    nlohmann::ordered_json doc;
    for (const Side& s : sides)
      doc[s.label == std::string("A") ? "a" : "b"] = {{"given", s.given}, {"kind", s.kind()}};
    doc["same"] = same;
    nlohmann::ordered_json set_list = nlohmann::ordered_json::array();
    for (const auto& [set, c] : counts) {
      if (set == nullptr && c.a == 0 && c.b == 0) continue;
      set_list.push_back(
          {{"set", set_name(set)},
           {"a", c.a},
           {"b", c.b},
           {"same", c.same},
           {"differ", c.differ},
           {"only_a", c.only_a},
           {"only_b", c.only_b},
           {"uncompared", c.uncompared.empty() ? nlohmann::ordered_json(nullptr)
                                               : nlohmann::ordered_json(c.uncompared)}});
    }
    doc["sets"] = std::move(set_list);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& [key, x] : pictures) {
      if (x.verdict == Verdict::kSame) continue;
      list.push_back({{"set", set_name((x.a != nullptr ? x.a : x.b)->set)},
                      {"name", key.second},
                      {"verdict", x.verdict == Verdict::kDiffers ? "differs"
                                  : x.verdict == Verdict::kOnlyA ? "only_a"
                                                                 : "only_b"},
                      {"a", path_of(x.a)},
                      {"b", path_of(x.b)}});
    }
    doc["pictures"] = std::move(list);
    std::fputs(json_text(doc).c_str(), stdout);
  } else {
    for (const auto& [key, x] : pictures) {
      const ShownPicture& p = x.a != nullptr ? *x.a : *x.b;
      const std::string name = set_name(p.set) + "/" + key.second;
      // Sizes are given only when they differ, as equal ones would not explain the difference.
      if (x.verdict == Verdict::kDiffers)
        say_out(name + ": differs" +
                (x.a->width == x.b->width && x.a->height == x.b->height
                     ? ""
                     : " (" + size_words(*x.a) + " in A, " + size_words(*x.b) + " in B)"));
      if (x.verdict == Verdict::kOnlyA) say_out(name + ": only in A");
      if (x.verdict == Verdict::kOnlyB) say_out(name + ": only in B");
    }
    for (const auto& [set, c] : counts) {
      if (set == nullptr && c.a == 0 && c.b == 0) continue;
      std::string line =
          set_name(set) + ": " + with_commas(c.a) + " in A, " + with_commas(c.b) + " in B";
      if (!c.uncompared.empty()) {
        // The four other counts of this set are 0 and would read as a result, so the line ends
        // with the reason.
        say_out(line + ", not compared: " + c.uncompared);
        continue;
      }
      line += ": " + with_commas(c.same) + " the same";
      if (c.differ != 0)
        line += ", " + with_commas(c.differ) + (c.differ == 1 ? " differs" : " differ");
      if (c.only_a != 0) line += ", " + with_commas(c.only_a) + " only in A";
      if (c.only_b != 0) line += ", " + with_commas(c.only_b) + " only in B";
      say_out(line);
    }
    say_out(same ? "A and B show the same pictures" : "A and B differ");
  }
  // Trouble outranks the verdict: with one unreadable picture and ten differing ones the status is
  // 2, not 1.
  if (trouble) return kExitUnusable;
  return same ? kExitOk : kExitFailed;
}

}  // namespace

Command add_diff_command(CLI::App& parent) {
  // CLI11 writes the parsed values through references into *o, and the returned function runs
  // after this one has ended, so its copy of the shared pointer keeps the options alive.
  auto o = std::make_shared<DiffOptions>();
  CLI::App* app = parent.add_subcommand(
      "diff", "Which pictures differ between two sources or extracted folders, by what they show");
  app->footer(
      "A and B are each DATA.0, a folder holding it, a disc image or a drive, or a\n"
      "folder of pictures as extract writes it (set folders or flat, BMP or PNG).\n"
      "Exit status: 0 the same pictures, 1 they differ, 2 trouble.\n"
      "Examples:\n"
      "  orvalis diff disc.iso patched.iso\n"
      "  orvalis diff --set portraits disc.iso pictures");
  app->add_option("A", o->a, "The first source or folder")->required();
  app->add_option("B", o->b, "The second source or folder")->required();
  app->add_option("--set", o->sets, set_option_help())->capture_default_str();
  app->add_flag("--json", o->json, "A JSON document for scripts");
  app->add_flag("--pal0", o->pal0,
                "Sources decoded with palette entry 0 as 01 01 01, as extract --pal0 writes them");
  app->add_flag("--force", o->force, "Go on with a source that shows none of the game's markers");
  // The range leaves out 0, which stays the mark of an option not given and makes run_diff call
  // default_jobs.
  app->add_option("--jobs,-j", o->jobs, "Parallel workers (default: one per processor)")
      ->check(CLI::Range(1, 1024));
  add_limits_option(app, o->max_pictures);
  return {app, [o] { return run_diff(*o); }};
}

}  // namespace orvalis::cli
