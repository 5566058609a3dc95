/*
 * Turns edited picture files into patches on an archive and writes a checked copy. plan_file
 * settles 24-bit pictures at once and leaves the others pending, since files sharing a palette are
 * planned together; EarlyPlans calls it during cataloguing, plan_injection for files without a
 * plan. plan_injection then settles palettes, duplicates, conflicts over shared bytes and effects
 * on other pictures, in that order, the last two only for files still changed. write_injection
 * lays the new bytes over the copy, checks the result against the plan and only then commits it.
 */
#include "inject/inject.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "image/bmp.h"
#include "inject/byte_users.h"
#include "inject/effects.h"
#include "inject/runs_sort.h"
#include "inject/verify.h"

namespace orvalis::inject {

namespace {

std::string default_name(const Catalogue& c, size_t picture) {
  const KnownPicture& k = c.pictures[picture];
  return std::string(k.set != nullptr ? k.set->name : "?") + "/" + k.name;
}

// Starts from a fresh outcome, so that rounding counts and palette entries of an abandoned change
// do not survive into the refusal. The verdict needs no assignment: a new FileOutcome is already
// refused.
void refuse(FileOutcome& o, std::string why, Refusal refusal = Refusal::kOther) {
  o = FileOutcome{};
  o.why = std::move(why);
  o.refusal = refusal;
}

}  // namespace

// The outcome starts out refused, so an early return needs only a reason. A 24-bit picture leaves
// with its final verdict; any other depth that gets through leaves pending, still marked refused,
// until plan_palettes decides.
FilePlan plan_file(Archive& source, const KnownPicture& k, const uint8_t* pixels,
                   const PictureFile& file, const InjectOptions& options) {
  FilePlan f;
  f.planned = true;
  FileOutcome& o = f.outcome;
  if (std::string why = size_mismatch(k, file); !why.empty()) {
    o.why = std::move(why);
    return f;
  }
  // The layout comes first because read_stored fills f.source by it. A picture that is not kept
  // also stops here, before `pixels` is used, which may then be empty.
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
  // Copied because plan_palettes needs it later, when the `k` of an early plan no longer exists.
  f.palette = k.palette;
  return f;
}

EarlyPlans::EarlyPlans(Candidates candidates, Reader read, const InjectOptions& options)
    : candidates_(std::move(candidates)), read_(std::move(read)), options_(options) {}

// The hook and the jobs it returns hold `this`, so the EarlyPlans must outlive them. An empty job
// means nothing is left to do: no file may stand for the picture, or the planning was done on the
// spot.
PictureHook EarlyPlans::hook() {
  return [this](Archive& stream, KnownPicture& known, const Picture& p, bool hand_back) {
    HookJob job;
    std::vector<size_t> files;
    candidates_(*known.set, known.name, files);
    if (files.empty()) return job;
    // The picture as extract writes it: its palette kept, its raster read
    // where the extractor holds it (or a copy of it, for a job).
    KnownPicture k;
    k.set = known.set;
    k.name = known.name;
    k.width = known.width;
    k.height = known.height;
    k.depth = known.depth;
    k.origin = known.origin;
    k.kept = bmp_check(p.palette, p.pixels, p.width, p.height, p.depth) == kOk;
    if (k.kept && p.depth < 16) k.palette.assign(p.palette, p.palette + bmp_palette_bytes(p.depth));
    // A plan for each file, made here or by the job; each has its place
    // already, which the other workers leave alone.
    std::vector<FilePlan*> places;
    {
      // The lock covers only the handing out of places. Adding to the end of a deque moves no
      // element, so these pointers stay good while others add theirs, and reading and planning can
      // run unlocked.
      const std::lock_guard<std::mutex> hold(lock_);
      for (size_t file : files) {
        known.notes.push_back(plans_.size());
        plans_.emplace_back().file = file;
        places.push_back(&plans_.back());
      }
    }
    const auto plan = [this](Archive& from, const KnownPicture& picture, const uint8_t* pixels,
                             FilePlan& f) {
      // Set aside because plan_file returns a whole new FilePlan whose `file` is 0; the number is
      // put back below, as find compares it.
      const size_t file = f.file;
      PictureFile edited;
      if (!read_(file, picture, edited, f.outcome.why))
        f.unread = true;
      else
        f = plan_file(from, picture, pixels, edited, options_);
      f.file = file;
    };
    if (!hand_back) {
      for (FilePlan* f : places) plan(stream, k, p.pixels, *f);
      return job;
    }
    if (k.kept)
      k.pixels.assign(p.pixels, p.pixels + size_t(bmp_stride(p.width, p.depth)) * size_t(p.height));
    // The job owns the picture and a copy of its pixels, since it may run after this call has
    // returned; the pointers in `places` lead into plans_.
    job = [plan, k = std::move(k), places = std::move(places)](Archive& from) {
      for (FilePlan* f : places) plan(from, k, k.pixels.data(), *f);
    };
    return job;
  };
}

// Follows the places the hook noted on the picture to the one with this file number. It takes no
// lock, so the workers that add plans must be done.
FilePlan* EarlyPlans::find(const KnownPicture& picture, size_t file) {
  for (size_t n : picture.notes)
    if (n < plans_.size() && plans_[n].file == file) return &plans_[n];
  return nullptr;
}

namespace {

// The pending files settled palette by palette, on the pool's workers.
void plan_palettes(Archive& source, const Catalogue& catalogue, const ByteUsers& users,
                   const std::vector<EditedFile>& files, std::vector<FilePlan>& plans,
                   const InjectOptions& options, const Pool& pool) {
  // Keyed by the palette and colour count in the picture's origin: files agreeing in both go to
  // plan_palette together, so that their claims on its entries are weighed as one.
  std::map<std::pair<uint64_t, uint32_t>, std::vector<size_t>> groups;
  for (size_t i = 0; i < plans.size(); ++i)
    if (plans[i].pending) {
      const Origin& o = catalogue.pictures[files[i].picture].origin;
      groups[{o.palette, o.colours}].push_back(i);
    }
  std::vector<const std::vector<size_t>*> order;
  for (const auto& [palette, members] : groups) order.push_back(&members);
  const PaletteRules rules{options.pal0, options.nearest, options.name};
  WorkerStreams streams(pool, source);
  // Each pending plan is in exactly one group, so the workers write to different elements of
  // `plans` and need no lock.
  pool.each(order.size(), [&](int worker, size_t g) {
    const std::vector<size_t>& of = *order[g];
    std::vector<PaletteMember> members;
    for (size_t i : of) {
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
      for (const EntryChange& c : p.changes) changed_entry[c.entry] = 1;
      // A pixel marked inexact that lands on entry 5 is not counted here if entry 5 is among the
      // changes; one that lands on entry 9, which kept its colour, is.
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
  // Has to run after plan_palettes: until then a pending file has neither a verdict of its own nor
  // stored bytes to compare.
  std::map<size_t, std::vector<size_t>> by_picture;
  for (size_t i = 0; i < files.size(); ++i) by_picture[files[i].picture].push_back(i);
  for (const auto& [picture, of] : by_picture) {
    if (of.size() < 2) continue;
    const FilePlan& first = plans[of[0]];
    // All must agree with the first and none may be refused. Of three files where two match and
    // the third differs, all three are refused.
    bool same = true;
    for (size_t i : of)
      same = same && plans[i].outcome.verdict != Verdict::kRefused &&
             plans[i].outcome.verdict == first.outcome.verdict &&
             plans[i].edit.stored == first.edit.stored;
    for (size_t n = 0; n < of.size(); ++n) {
      FilePlan& f = plans[of[n]];
      if (same) {
        if (n == 0) continue;
        // Left as changed, these files would be counted, patched and checked again for the same
        // picture.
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

InjectPlan plan_injection(Archive& source, const Catalogue& catalogue,
                          const std::vector<EditedFile>& files, const InjectOptions& given,
                          const Pool& pool, std::vector<FilePlan> plans) {
  InjectOptions options = given;
  // The default holds the catalogue by reference and is passed on in plan.name, so the catalogue
  // must outlive the plan.
  if (!options.name) options.name = [&catalogue](size_t p) { return default_name(catalogue, p); };
  plans.resize(files.size());
  std::vector<size_t> unplanned;
  for (size_t i = 0; i < files.size(); ++i)
    if (!plans[i].planned) unplanned.push_back(i);
  {
    WorkerStreams streams(pool, source);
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
  const ByteUsers users(catalogue);
  plan_palettes(source, catalogue, users, files, plans, options, pool);
  settle_duplicates(files, plans);
  for (FilePlan& f : plans) {
    const PlannedEdit& e = f.edit;
    FileOutcome& o = f.outcome;
    if (o.verdict != Verdict::kChanged) continue;
    o.rounded_pixels = e.rounded_pixels;
    o.rounded_colours = e.rounded_colours;
    o.nearest_pixels = e.nearest_pixels;
    // Pixels given the nearest colour are not weighed here; strict looks only at the two rounding
    // counts.
    if (options.strict && (e.rounded_pixels != 0 || e.rounded_colours != 0)) {
      refuse(o,
             std::to_string(e.rounded_pixels) + (e.rounded_pixels == 1 ? " pixel" : " pixels") +
                 " and " + std::to_string(e.rounded_colours) +
                 (e.rounded_colours == 1 ? " palette entry" : " palette entries") +
                 " cannot be stored exactly",
             Refusal::kInexact);
      continue;
    }
    f.differing = differing_ranges(f.layout, f.source, e.stored);
  }

  InjectPlan plan;
  plan.pal0 = options.pal0;
  plan.name = options.name;
  // Taken apart field by field, but `source` stays in `plans`, because find_effects below still
  // reads it.
  for (FilePlan& f : plans) {
    plan.outcomes.push_back(std::move(f.outcome));
    plan.edits.push_back(std::move(f.edit));
    plan.layouts.push_back(std::move(f.layout));
    plan.differing.push_back(std::move(f.differing));
  }

  // Shared bytes: every pair of changed pictures that disagrees is refused.
  std::vector<Change> changes;
  // Leads from a place in `changes` back to the file. If files 0, 2 and 5 are changed, this is {0,
  // 2, 5}, and a conflict with c.a = 1 concerns file 2.
  std::vector<size_t> file_of;
  for (size_t i = 0; i < files.size(); ++i)
    if (plan.outcomes[i].verdict == Verdict::kChanged) {
      changes.push_back({&plan.differing[i], &plan.edits[i].stored});
      file_of.push_back(i);
    }
  // Filled during the loop and applied after it. Both sides of a conflict are refused, and a file
  // with several conflicts names only the first one found.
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
  // Built anew because the refusals above leave gaps; effects.refusals and effects.also are
  // numbered by the files still changed.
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

  // Collected once more, since the effects may have refused further files, whose bytes must not
  // count among the replaced spans.
  changes.clear();
  std::set<const PictureSet*> verify;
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
  for (const auto& [picture, look] : plan.touched) verify.insert(catalogue.pictures[picture].set);
  // Going through the catalogue gives the sets in its order; the std::set would give them by
  // address.
  for (const CataloguedSet& s : catalogue.sets)
    if (verify.count(s.set) != 0) plan.verify_sets.push_back(s.set);
  return plan;
}

bool write_injection(const Destination& d, const Catalogue& catalogue,
                     const std::vector<EditedFile>& files, const InjectPlan& plan,
                     const SetRunner& run, const std::function<bool()>& cancelled, std::string& why,
                     const Pool& pool) {
  NewFile out(cancelled);
  out.begin(d.source, d.path);
  return write_injection(out, d, catalogue, files, plan, run, why, pool);
}

// The patches and expectations point into `plan`, which must stay as it is until this returns.
// Every failure returns before the commit, with the reason in `why`.
bool write_injection(NewFile& out, const Destination& d, const Catalogue& catalogue,
                     const std::vector<EditedFile>& files, const InjectPlan& plan,
                     const SetRunner& run, std::string& why, const Pool& pool) {
  std::vector<Patch> patches;
  std::vector<size_t> owner;  // the expectation of each patch
  std::vector<Expectation> expected;
  for (size_t i = 0; i < files.size(); ++i) {
    if (plan.outcomes[i].verdict != Verdict::kChanged) continue;
    const PlannedEdit& e = plan.edits[i];
    for (const StoredRange& r : plan.differing[i]) {
      // `offset` is the place in the archive, `flat` the place of the same bytes within the
      // picture's joined stored bytes.
      patches.push_back({r.offset, e.stored.data() + r.flat, r.length});
      owner.push_back(expected.size());
    }
    const KnownPicture& k = catalogue.pictures[files[i].picture];
    expected.push_back({files[i].picture, k.set, k.name, files[i].path, k.width, k.height, k.depth,
                        &e.expect_palette, &e.expect_pixels});
  }
  // The patches placed, the copy waited for and the patches written on a
  // thread of their own, beside the working out of what the pictures are to
  // show; where the pool's workers store them, only the placing goes beside
  // it, and the writing after.
  std::string apply_why;
  bool applied = false;
  // The thread writes `applied` and `apply_why`, so neither may be read before the join below.
  std::thread applying([&] {
    applied = out.place(d.extents, patches, apply_why) &&
              (out.in_place() || (out.copied(apply_why) && out.write_placed(apply_why)));
  });
  // Needed if an exception leaves the function early: destroying a thread that is still joinable
  // ends the program.
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{applying};
  // Where another change reached into a picture's stored bytes (a shared
  // palette entry it left as it was, say), the picture shows that change:
  // its stored bytes as NEW is to hold them, every patch laid over the
  // source's in their order, the way apply writes them.
  // The patches in order of offset (each held beside its number, so that
  // sorting reads no patch).
  struct Placed {
    uint64_t offset;
    size_t patch;
  };
  std::vector<Placed> by_offset(patches.size());
  for (size_t j = 0; j < patches.size(); ++j) by_offset[j] = {patches[j].offset, j};
  stable_sort_runs(by_offset, [](const Placed& p) { return p.offset; });
  // reach[i]: the furthest end of the patches by_offset[0 .. i].
  std::vector<uint64_t> reach(patches.size());
  // Patches may overlap, so the nearest one before a range need not reach furthest. With [0, 100),
  // [10, 20) and [30, 40), reach is 100, 100, 100, and for a range [50, 60) the walk below passes
  // the last two and still finds the first. Judged by each patch's own end, it would stop at 40.
  for (size_t i = 0; i < by_offset.size(); ++i) {
    const Patch& q = patches[by_offset[i].patch];
    reach[i] = std::max(i == 0 ? 0 : reach[i - 1], q.offset + q.length);
  }
  std::vector<size_t> changed;  // the file of each expectation
  for (size_t i = 0; i < files.size(); ++i)
    if (plan.outcomes[i].verdict == Verdict::kChanged) changed.push_back(i);
  struct Scratch {
    std::vector<uint8_t> final_bytes, palette[2], pixels[2];
    std::vector<std::pair<size_t, size_t>> reaching;  // patch, range
  };
  std::vector<Scratch> scratch(size_t(std::max(1, pool.workers)));
  // Sized before the workers start: each writes only its own element, and the expectations may
  // point into it until the verification is over.
  std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> blended(expected.size());
  pool.each(changed.size(), [&](int worker, size_t n) {
    const size_t i = changed[n];
    Expectation& x = expected[n];
    Scratch& t = scratch[size_t(worker)];
    const PlannedEdit& e = plan.edits[i];
    const StoredLayout& layout = plan.layouts[i];
    // Its own patches hold its stored bytes: only another's can change them.
    t.reaching.clear();
    bool others = false;
    for (size_t ri = 0; ri < layout.ranges.size(); ++ri) {
      const StoredRange& r = layout.ranges[ri];
      // The patches that begin before the range ends, walked back while
      // some of them may still reach into it.
      size_t i = size_t(std::lower_bound(by_offset.begin(), by_offset.end(), r.offset + r.length,
                                         [](const Placed& p, uint64_t o) { return p.offset < o; }) -
                        by_offset.begin());
      while (i-- > 0 && reach[i] > r.offset) {
        const size_t j = by_offset[i].patch;
        if (patches[j].offset + patches[j].length <= r.offset) continue;
        t.reaching.push_back({j, ri});
        others = others || owner[j] != n;
      }
    }
    if (!others) return;
    t.final_bytes = e.stored;
    // Goes back from offset order to patch number, so that where two patches overlap the later one
    // ends on top.
    std::sort(t.reaching.begin(), t.reaching.end());
    for (const auto& [j, ri] : t.reaching) {
      const Patch& q = patches[j];
      const StoredRange& r = layout.ranges[ri];
      // Only the overlap is copied. A patch at 100 of length 8 and a range at 104 of length 10
      // with flat 20 give start 104 and end 108: four bytes, from the patch's byte 4 to final byte
      // 20.
      const uint64_t start = std::max(q.offset, r.offset);
      const uint64_t end = std::min(q.offset + q.length, r.offset + r.length);
      std::memcpy(t.final_bytes.data() + r.flat + (start - r.offset), q.bytes + (start - q.offset),
                  size_t(end - start));
    }
    if (t.final_bytes == e.stored) return;
    const KnownPicture& k = catalogue.pictures[files[i].picture];
    // Decoded without and with the other changes, so that only bytes differing between the two are
    // taken over. Where they agree the edit's promise stands, even if a plain decode gives
    // something else there.
    decode_stored(k.origin, layout, k.width, k.height, k.depth, e.stored, t.palette[0],
                  t.pixels[0]);
    decode_stored(k.origin, layout, k.width, k.height, k.depth, t.final_bytes, t.palette[1],
                  t.pixels[1]);
    auto& [p, q] = blended[n];
    p = e.expect_palette;
    q = e.expect_pixels;
    // With pal0, extract gives entry 0 as 01 01 01 whatever the archive holds.
    for (size_t b = plan.pal0 ? 3 : 0; b < p.size(); ++b)
      if (t.palette[0][b] != t.palette[1][b]) p[b] = t.palette[1][b];
    for (size_t b = 0; b < q.size(); ++b)
      if (t.pixels[0][b] != t.pixels[1][b]) q[b] = t.pixels[1][b];
    x.palette = &p;
    x.pixels = &q;
  });

  applying.join();
  if (out.in_place())
    applied = applied && out.copied(apply_why) && out.write_placed(apply_why, pool);
  if (!applied) {
    why = apply_why;
    return false;
  }
  std::unique_ptr<Archive> data = out.data(d.extents);
  Pool verifying = pool;
  // Set on a copy, so the caller's pool keeps its own way of opening streams while the
  // verification reads from NEW.
  verifying.open = [&out, &d] { return out.data(d.extents); };
  const std::string failure = verify_pictures(*data, catalogue, plan.verify_sets, expected,
                                              plan.touched, plan.name, run, verifying);
  if (!failure.empty()) {
    why = "verification failed: " + failure;
    return false;
  }
  // Covers what decoding the pictures cannot show, a changed byte outside the replaced spans, and
  // so has to pass before the commit as well.
  if (!out.same_outside(d.extents, plan.replaced, why, pool)) {
    why = "verification failed: " + why;
    return false;
  }
  return out.commit(why);
}

}  // namespace orvalis::inject
