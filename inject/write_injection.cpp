// Writing NEW: the copy of SOURCE, the changed pictures' bytes laid over
// it, the checks, and its name.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "inject/inject.h"
#include "inject/joined_thread.h"
#include "inject/near_search.h"
#include "inject/runs_sort.h"
#include "inject/verify.h"

namespace orvalis::inject {

namespace {

// A changed picture's colour table and raster as NEW will show them, where
// another change reached into its stored bytes.
using Blend = std::pair<std::vector<uint8_t>, std::vector<uint8_t>>;

// Where another change reached into a picture's stored bytes (a shared
// palette entry it left as it was, say), the picture shows that change: its
// expectation becomes its stored bytes as NEW is to hold them, every patch
// laid over the source's in their order, the way apply writes them.
// owner[j]: the expectation of patch j.
void blend_expectations(const Catalogue& catalogue, const std::vector<EditedFile>& files,
                        const InjectPlan& plan, const std::vector<Patch>& patches,
                        const std::vector<size_t>& owner, std::vector<Expectation>& expected,
                        std::vector<Blend>& blended, const Pool& pool) {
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
  std::vector<Scratch> scratch(size_t(pool.workers()));
  pool.each(changed.size(), [&](int worker, size_t n) {
    const size_t i = changed[n];
    Expectation& x = expected[n];
    Scratch& t = scratch[size_t(worker)];
    const PlannedEdit& e = plan.edits[i];
    const StoredLayout& layout = plan.layouts[i];
    // Its own patches hold its stored bytes: only another's can change them.
    t.reaching.clear();
    bool others = false;
    size_t near = SIZE_MAX;  // the ranges of a layout come in rising order
    for (size_t ri = 0; ri < layout.ranges.size(); ++ri) {
      const StoredRange& r = layout.ranges[ri];
      // The patches that begin before the range ends, walked back while
      // some of them may still reach into it.
      size_t i = near = lower_bound_near(by_offset.size(), r.offset + r.length, near,
                                         [&](size_t k) { return by_offset[k].offset; });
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
}

}  // namespace

bool write_injection(const Destination& d, const Catalogue& catalogue,
                     const std::vector<EditedFile>& files, const InjectPlan& plan,
                     const Decoding& decoding, const std::function<bool()>& cancelled,
                     std::string& why, const Pool& pool) {
  NewFile out(cancelled);
  out.begin(d.source, d.path);
  return write_injection(out, d, catalogue, files, plan, decoding, why, pool);
}

bool write_injection(NewFile& out, const Destination& d, const Catalogue& catalogue,
                     const std::vector<EditedFile>& files, const InjectPlan& plan,
                     const Decoding& decoding, std::string& why, const Pool& pool) {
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
    expected.push_back({files[i].picture, k.set, k.name, files[i].path, k.width, k.height, k.depth,
                        &e.expect_palette, &e.expect_pixels});
  }
  // The patches placed, the copy waited for and the patches written on a
  // thread of their own, beside the working out of what the pictures are to
  // show; where the pool's workers store them, only the placing goes beside
  // it, and the writing after.
  std::string apply_why;
  bool applied = false;
  JoinedThread applying([&] {
    applied = out.place(d.extents, patches, apply_why) &&
              (out.in_place() || (out.copied(apply_why) && out.write_placed(apply_why)));
  });
  // Where another change reached into a picture's stored bytes, the
  // picture shows that change too: worked out beside the copy.
  std::vector<Blend> blended(expected.size());
  blend_expectations(catalogue, files, plan, patches, owner, expected, blended, pool);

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
  const std::string failure = verify_pictures(*data, catalogue, plan.verify_sets, expected,
                                              plan.touched, plan.name, decoding, verifying);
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
