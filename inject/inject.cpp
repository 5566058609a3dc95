#include "inject/inject.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "image/bmp.h"
#include "inject/runs_sort.h"
#include "inject/verify.h"

namespace orvalis::inject {

namespace {

// A changed picture refused after all; one already refused keeps its reason.
void refuse(InjectPlan& plan, size_t i, std::string why) {
  FileOutcome& o = plan.outcomes[i];
  if (o.verdict != Verdict::kChanged) return;
  --plan.changed;
  ++plan.refused;
  o.verdict = Verdict::kRefused;
  o.why = std::move(why);
}

}  // namespace

FilePlan plan_file(Archive& source, const KnownPicture& k, const uint8_t* pixels,
                   const PictureFile& file, const InjectOptions& options) {
  FilePlan f;
  f.planned = true;
  FileOutcome& o = f.outcome;
  std::vector<uint8_t> stored;
  if (!stored_layout(k.origin, k.width, k.height, k.depth, f.layout) ||
      !read_stored(source, f.layout, stored)) {
    o.why = "its stored bytes cannot be read from SOURCE";
    return f;
  }
  PlannedEdit& e = f.edit;
  e = plan_edit(k, pixels, f.layout, stored, file, options.pal0);
  if (e.verdict == Verdict::kChanged) f.differing = differing_ranges(f.layout, stored, e.stored);
  o.verdict = e.verdict;
  o.why = e.why;
  o.rounded_pixels = e.rounded_pixels;
  o.rounded_colours = e.rounded_colours;
  if (options.strict && e.verdict == Verdict::kChanged &&
      (e.rounded_pixels != 0 || e.rounded_colours != 0)) {
    o.verdict = Verdict::kRefused;
    o.why = std::to_string(e.rounded_pixels) + " pixels and " + std::to_string(e.rounded_colours) +
            " palette entries cannot be stored exactly (--strict)";
  }
  return f;
}

EarlyPlans::EarlyPlans(Candidates candidates, Reader read, const InjectOptions& options)
    : candidates_(std::move(candidates)), read_(std::move(read)), options_(options) {}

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
      const std::lock_guard<std::mutex> hold(lock_);
      for (size_t file : files) {
        known.notes.push_back(plans_.size());
        plans_.emplace_back().file = file;
        places.push_back(&plans_.back());
      }
    }
    const auto plan = [this](Archive& from, const KnownPicture& picture, const uint8_t* pixels,
                             FilePlan& f) {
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
    job = [plan, k = std::move(k), places = std::move(places)](Archive& from) {
      for (FilePlan* f : places) plan(from, k, k.pixels.data(), *f);
    };
    return job;
  };
}

FilePlan* EarlyPlans::find(const KnownPicture& picture, size_t file) {
  for (size_t n : picture.notes)
    if (n < plans_.size() && plans_[n].file == file) return &plans_[n];
  return nullptr;
}

InjectPlan plan_injection(Archive& source, const Catalogue& catalogue,
                          const std::vector<EditedFile>& files, const InjectOptions& options,
                          const Pool& pool, std::vector<FilePlan> plans) {
  plans.resize(files.size());
  std::vector<size_t> unplanned;
  for (size_t i = 0; i < files.size(); ++i)
    if (!plans[i].planned) unplanned.push_back(i);
  WorkerStreams streams(pool, source);
  pool.each(unplanned.size(), [&](int worker, size_t n) {
    const size_t i = unplanned[n];
    const KnownPicture& k = catalogue.pictures[files[i].picture];
    Archive* stream = streams.at(worker);
    if (stream == nullptr)
      plans[i].outcome.why = "its stored bytes cannot be read from SOURCE";
    else
      plans[i] = plan_file(*stream, k, k.pixels.data(), files[i].file, options);
  });
  InjectPlan plan;
  plan.pal0 = options.pal0;
  for (FilePlan& f : plans) {
    plan.outcomes.push_back(std::move(f.outcome));
    plan.edits.push_back(std::move(f.edit));
    plan.layouts.push_back(std::move(f.layout));
    plan.differing.push_back(std::move(f.differing));
  }
  for (const FileOutcome& o : plan.outcomes) {
    if (o.verdict == Verdict::kChanged) ++plan.changed;
    if (o.verdict == Verdict::kRefused) ++plan.refused;
  }

  // Shared bytes: every pair of changed pictures that disagrees is refused.
  std::vector<Change> changes;
  std::vector<size_t> file_of;
  for (size_t i = 0; i < files.size(); ++i)
    if (plan.outcomes[i].verdict == Verdict::kChanged) {
      changes.push_back({&plan.differing[i], &plan.edits[i].stored});
      file_of.push_back(i);
    }
  for (const Conflict& c : find_conflicts(changes)) {
    const size_t a = file_of[c.a], b = file_of[c.b];
    const KnownPicture& ka = catalogue.pictures[files[a].picture];
    const KnownPicture& kb = catalogue.pictures[files[b].picture];
    const std::string at_a =
        stored_position(ka.origin, plan.layouts[a], ka.depth, c.offset, c.bits);
    const std::string at_b =
        stored_position(kb.origin, plan.layouts[b], kb.depth, c.offset, c.bits);
    refuse(plan, a, "disagrees with " + files[b].path + " about the stored bytes of its " + at_a);
    refuse(plan, b, "disagrees with " + files[a].path + " about the stored bytes of its " + at_b);
  }

  changes.clear();
  for (size_t i = 0; i < files.size(); ++i) {
    if (plan.outcomes[i].verdict != Verdict::kChanged) continue;
    const Change one{&plan.differing[i], &plan.edits[i].stored};
    plan.outcomes[i].ranges = replaced_spans({one});
    changes.push_back(one);
  }
  plan.replaced = replaced_spans(changes);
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
      patches.push_back({r.offset, e.stored.data() + r.flat, r.length});
      owner.push_back(expected.size());
    }
    const KnownPicture& k = catalogue.pictures[files[i].picture];
    expected.push_back({k.set, k.name, files[i].path, k.width, k.height, k.depth, &e.expect_palette,
                        &e.expect_pixels});
  }
  // The patches placed, the copy waited for and the patches written on a
  // thread of their own, beside the working out of what the pictures are to
  // show; where the pool's workers store them, only the placing goes beside
  // it, and the writing after.
  std::string apply_why;
  bool applied = false;
  std::thread applying([&] {
    applied = out.place(d.extents, patches, apply_why) &&
              (out.in_place() || (out.copied(apply_why) && out.write_placed(apply_why)));
  });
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
    std::sort(t.reaching.begin(), t.reaching.end());
    for (const auto& [j, ri] : t.reaching) {
      const Patch& q = patches[j];
      const StoredRange& r = layout.ranges[ri];
      const uint64_t start = std::max(q.offset, r.offset);
      const uint64_t end = std::min(q.offset + q.length, r.offset + r.length);
      std::memcpy(t.final_bytes.data() + r.flat + (start - r.offset), q.bytes + (start - q.offset),
                  size_t(end - start));
    }
    if (t.final_bytes == e.stored) return;
    const KnownPicture& k = catalogue.pictures[files[i].picture];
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
  verifying.open = [&out, &d] { return out.data(d.extents); };
  const std::string failure = verify_pictures(*data, expected, run, verifying);
  if (!failure.empty()) {
    why = "verification failed: " + failure;
    return false;
  }
  if (!out.same_outside(d.extents, plan.replaced, why, pool)) {
    why = "verification failed: " + why;
    return false;
  }
  return out.commit(why);
}

}  // namespace orvalis::inject
