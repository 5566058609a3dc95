// Planning an injection: each file read into what it shows, the files of
// one palette settled together, two files for one picture, then what the
// changes do to one another and to every other picture.
#include <map>
#include <memory>
#include <set>

#include "inject/byte_users.h"
#include "inject/effects.h"
#include "inject/inject.h"

namespace orvalis::inject {

namespace {

// Names a picture as set/picture, with "?" standing in when it belongs to no set. plan_injection
// falls back on this when the options bring no naming function.
std::string default_name(const Catalogue& c, size_t picture) {
  const KnownPicture& k = c.pictures[picture];
  return std::string(k.set != nullptr ? k.set->name : "?") + "/" + k.name;
}

// Starts the outcome afresh, so counts and entries noted while the file still passed do not linger
// beside the refusal. The verdict is not set here: refusals count as such only while a new
// FileOutcome starts out as kRefused.
void refuse(FileOutcome& o, std::string why, Refusal refusal = Refusal::kOther) {
  o = FileOutcome{};
  o.why = std::move(why);
  o.refusal = refusal;
}

}  // namespace

// Takes one file as far as it can go without looking at other files. A 24-bit picture gets its
// finished edit here; a paletted one only has its colours read and is left pending for
// plan_palettes. On an early return the reason is in outcome.why and the verdict stays at its
// default.
FilePlan plan_file(Archive& source, const KnownPicture& k, const uint8_t* pixels,
                   const PictureFile& file, const InjectOptions& options) {
  FilePlan f;
  // Set before any check, so a file that fails one still counts as planned and plan_injection does
  // not plan it again when the plan is handed back in.
  f.planned = true;
  FileOutcome& o = f.outcome;
  if (std::string why = size_mismatch(k, file); !why.empty()) {
    o.why = std::move(why);
    return f;
  }
  // The order matters: stored_layout fills f.layout, which read_stored then uses to fetch the
  // bytes.
  if (!stored_layout(k.origin, k.width, k.height, k.depth, f.layout) ||
      !read_stored(source, f.layout, f.source) || !k.kept) {
    o.why = "its stored bytes cannot be read from the archive";
    return f;
  }
  if (k.depth == 24) {
    f.edit = direct_colour_edit(k, pixels, f.layout, f.source, file);
    o.verdict = f.edit.verdict;
    o.why = f.edit.why;
    return f;
  }
  if (!file_colours(k, pixels, file, options.pal0, f.colours, o.why)) return f;
  f.pending = true;
  f.palette = k.palette;
  return f;
}

namespace {

// The pending files settled palette by palette, on the pool's workers.
void plan_palettes(Archive& source, const Catalogue& catalogue, const ByteUsers& users,
                   const std::vector<EditedFile>& files, std::vector<FilePlan>& plans,
                   const InjectOptions& options, const Pool& pool) {
  // Keyed by offset and colour count, because plan_palette wants members alike in both: one offset
  // read as 16 and as 256 colours makes two groups. Each file falls into one group only, so
  // workers never write to the same plan.
  std::map<std::pair<uint64_t, uint32_t>, std::vector<size_t>> groups;
  for (size_t i = 0; i < plans.size(); ++i)
    if (plans[i].pending) {
      const Origin& o = catalogue.pictures[files[i].picture].origin;
      groups[{o.palette, o.colours}].push_back(i);
    }
  // The pool hands out numbers, which a map cannot be indexed by. The pointers stay good because
  // groups is not altered again.
  std::vector<const std::vector<size_t>*> order;
  for (const auto& [palette, members] : groups) order.push_back(&members);
  const PaletteRules rules{options.pal0, options.nearest, options.name};
  WorkerStreams streams = pool.streams(source);
  pool.each(order.size(), [&](int worker, size_t g) {
    const std::vector<size_t>& of = *order[g];
    std::vector<PaletteMember> members;
    for (size_t i : of) {
      // The reference holds only until the next emplace_back, but the member's own pointers lead
      // into plans, which does not grow here.
      PaletteMember& m = members.emplace_back();
      m.picture = files[i].picture;
      m.palette = &plans[i].palette;
      m.colours = &plans[i].colours;
    }
    Archive* stream = streams.at(worker);
    if (stream == nullptr) {
      for (size_t i : of) plans[i].outcome.why = "its stored bytes cannot be read from the archive";
      return;
    }
    plan_palette(members, catalogue, users, rules, *stream);
    for (size_t m = 0; m < of.size(); ++m) {
      FilePlan& f = plans[of[m]];
      const PaletteMember& p = members[m];
      f.pending = false;
      if (p.refused) {
        refuse(f.outcome, p.why, p.nearest_helps ? Refusal::kNewColour : Refusal::kOther);
        continue;
      }
      const KnownPicture& k = catalogue.pictures[p.picture];
      f.edit = paletted_edit(k, f.palette, f.layout, f.source, p.indices, p.table, options.pal0);
      f.outcome.verdict = f.edit.verdict;
      if (f.edit.verdict != Verdict::kChanged) continue;
      // Pixels rounded into an entry of their own colour; a new entry's
      // rounding is counted once, as the entry's.
      std::vector<char> changed_entry(256, 0);
      // Say three inexact pixels have indices 5, 5 and 9, and entry 9 was changed: the two on
      // entry 5 are counted here, the one on 9 is not.
      for (const EntryChange& c : p.changes) changed_entry[c.entry] = 1;
      for (size_t i = 0; i < p.indices.size(); ++i)
        if (f.colours.inexact[i] && !changed_entry[p.indices[i]]) ++f.edit.rounded_pixels;
      f.edit.nearest_pixels = p.nearest_pixels;
      f.outcome.entries = p.changes;
    }
  });
}

// Two files for one picture: one is taken when they show the same, else
// both are refused.
void settle_duplicates(const std::vector<EditedFile>& files, std::vector<FilePlan>& plans) {
  // File numbers are pushed in rising order, so of[0] is the earliest file given for the picture.
  // This must run after plan_palettes, since it compares finished verdicts and stored bytes.
  std::map<size_t, std::vector<size_t>> by_picture;
  for (size_t i = 0; i < files.size(); ++i) by_picture[files[i].picture].push_back(i);
  for (const auto& [picture, of] : by_picture) {
    if (of.size() < 2) continue;
    const FilePlan& first = plans[of[0]];
    // One refused file is enough to make this false; then every file of the picture is refused,
    // and an earlier reason gives way to this one.
    bool same = true;
    for (size_t i : of)
      same = same && plans[i].outcome.verdict != Verdict::kRefused &&
             plans[i].outcome.verdict == first.outcome.verdict &&
             plans[i].edit.stored == first.edit.stored;
    for (size_t n = 0; n < of.size(); ++n) {
      FilePlan& f = plans[of[n]];
      if (same) {
        if (n == 0) continue;
        f.outcome = FileOutcome{};
        f.outcome.verdict = Verdict::kUnchanged;  // the first stands for them
        f.edit = PlannedEdit{};
        f.edit.verdict = Verdict::kUnchanged;
        continue;
      }
      std::string others;
      for (size_t o : of)
        if (o != of[n]) others += (others.empty() ? "" : ", ") + files[o].path;
      refuse(f.outcome, "is one of " + std::to_string(of.size()) + " files for one picture (" +
                            others + "), which show it differently: keep one");
    }
  }
}

}  // namespace

// Plans in stages, each resting on the one before: files alone, palettes, duplicates, strictness,
// conflicts between changes, effects on other pictures, then the totals. A later stage looks only
// at files still kChanged, so a refusal takes a file out of all that follow. Entries of plans
// already marked planned are kept, and must stand in the same order as files.
InjectPlan plan_injection(Archive& source, const Catalogue& catalogue,
                          const std::vector<EditedFile>& files, const InjectOptions& given,
                          const Pool& pool, std::vector<FilePlan> plans,
                          const ByteUsers* given_users) {
  InjectOptions options = given;
  // The lambda holds the catalogue by reference and is copied into plan.name below, so the
  // catalogue must outlive the returned plan.
  if (!options.name) options.name = [&catalogue](size_t p) { return default_name(catalogue, p); };
  plans.resize(files.size());
  std::vector<size_t> unplanned;
  for (size_t i = 0; i < files.size(); ++i)
    if (!plans[i].planned) unplanned.push_back(i);
  {
    WorkerStreams streams = pool.streams(source);
    // Each call writes only its own element of plans, which is not resized meanwhile, so the
    // workers need no lock.
    pool.each(unplanned.size(), [&](int worker, size_t n) {
      const size_t i = unplanned[n];
      const KnownPicture& k = catalogue.pictures[files[i].picture];
      Archive* stream = streams.at(worker);
      if (stream == nullptr)
        plans[i].outcome.why = "its stored bytes cannot be read from the archive";
      else
        plans[i] = plan_file(*stream, k, k.pixels.data(), files[i].file, options);
    });
  }
  std::unique_ptr<ByteUsers> own_users;
  if (given_users == nullptr) own_users = std::make_unique<ByteUsers>(catalogue);
  const ByteUsers& users = given_users != nullptr ? *given_users : *own_users;
  plan_palettes(source, catalogue, users, files, plans, options, pool);
  settle_duplicates(files, plans);
  // Each file on its own: side by side.
  pool.each(plans.size(), [&](int, size_t i) {
    FilePlan& f = plans[i];
    const PlannedEdit& e = f.edit;
    FileOutcome& o = f.outcome;
    if (o.verdict != Verdict::kChanged) return;
    o.rounded_pixels = e.rounded_pixels;
    o.rounded_colours = e.rounded_colours;
    o.nearest_pixels = e.nearest_pixels;
    // Pixels moved to the nearest colour do not count against strict, only rounding does. The
    // message is complete before refuse clears the outcome.
    if (options.strict && (e.rounded_pixels != 0 || e.rounded_colours != 0)) {
      refuse(o,
             std::to_string(e.rounded_pixels) + (e.rounded_pixels == 1 ? " pixel" : " pixels") +
                 " and " + std::to_string(e.rounded_colours) +
                 (e.rounded_colours == 1 ? " palette entry" : " palette entries") +
                 " cannot be stored exactly",
             Refusal::kInexact);
      return;
    }
    f.differing = differing_ranges(f.layout, f.source, e.stored);
  });

  InjectPlan plan;
  plan.pal0 = options.pal0;
  plan.name = options.name;
  // Outcomes, edits, layouts and ranges move out, each keeping its file's number. The source bytes
  // stay behind in plans, where the effects stage still points at them.
  for (FilePlan& f : plans) {
    plan.outcomes.push_back(std::move(f.outcome));
    plan.edits.push_back(std::move(f.edit));
    plan.layouts.push_back(std::move(f.layout));
    plan.differing.push_back(std::move(f.differing));
  }

  // Shared bytes: every pair of changed pictures that disagrees is refused.
  std::vector<Change> changes;
  // Changes are numbered without the files that do not change, so this leads back: with files 0
  // and 2 changed, change 1 is file 2.
  std::vector<size_t> file_of;
  for (size_t i = 0; i < files.size(); ++i)
    if (plan.outcomes[i].verdict == Verdict::kChanged) {
      changes.push_back({&plan.differing[i], &plan.edits[i].stored});
      file_of.push_back(i);
    }
  // Reasons are gathered first and refusals made afterwards. If A clashes with B and B with C, all
  // three are refused, and B's reason names whichever clash came first.
  std::vector<std::string> disagree(files.size());
  for (const Conflict& c : find_conflicts(changes)) {
    const size_t a = file_of[c.a], b = file_of[c.b];
    const KnownPicture& ka = catalogue.pictures[files[a].picture];
    const KnownPicture& kb = catalogue.pictures[files[b].picture];
    if (disagree[a].empty())
      disagree[a] = "disagrees with " + files[b].path + " about the stored bytes of its " +
                    stored_position(ka.origin, plan.layouts[a], ka.depth, c.offset, c.bits);
    if (disagree[b].empty())
      disagree[b] = "disagrees with " + files[a].path + " about the stored bytes of its " +
                    stored_position(kb.origin, plan.layouts[b], kb.depth, c.offset, c.bits);
  }
  for (size_t i = 0; i < files.size(); ++i)
    if (!disagree[i].empty()) refuse(plan.outcomes[i], disagree[i]);

  // What the changes do to every other picture.
  std::vector<ChangedPicture> changed;
  // Numbered anew, as the conflicts may have taken files out since.
  file_of.clear();
  for (size_t i = 0; i < files.size(); ++i)
    if (plan.outcomes[i].verdict == Verdict::kChanged) {
      changed.push_back({files[i].picture, &plan.differing[i], &plan.edits[i].stored,
                         &plans[i].source, &plan.layouts[i]});
      file_of.push_back(i);
    }
  Effects effects = find_effects(catalogue, users, changed, source, options.pal0, options.name);
  for (size_t n = 0; n < changed.size(); ++n) {
    FileOutcome& o = plan.outcomes[file_of[n]];
    if (!effects.refusals[n].empty())
      refuse(o, effects.refusals[n]);
    else
      o.also = std::move(effects.also[n]);
  }
  plan.touched = std::move(effects.touched);

  changes.clear();
  std::set<const PictureSet*> verify;
  // Only now are the verdicts final, so the totals are taken here. An unchanged file adds to
  // neither count.
  for (size_t i = 0; i < files.size(); ++i) {
    const FileOutcome& o = plan.outcomes[i];
    if (o.verdict == Verdict::kChanged) ++plan.changed;
    if (o.verdict == Verdict::kRefused) ++plan.refused;
    if (o.verdict != Verdict::kChanged) continue;
    const Change one{&plan.differing[i], &plan.edits[i].stored};
    plan.outcomes[i].ranges = replaced_spans({one});
    changes.push_back(one);
    verify.insert(catalogue.pictures[files[i].picture].set);
  }
  plan.replaced = replaced_spans(changes);
  plan.spent = std::move(plans);
  for (const auto& [picture, look] : plan.touched) verify.insert(catalogue.pictures[picture].set);
  // Walking the catalogue gives the sets in its own order, where the pointer-ordered std::set
  // would give one that can vary from run to run.
  for (const CataloguedSet& s : catalogue.sets)
    if (verify.count(s.set) != 0) plan.verify_sets.push_back(s.set);
  return plan;
}

}  // namespace orvalis::inject
