#include "inject/effects.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include "inject/picture_look.h"
#include "inject/runs_sort.h"

namespace orvalis::inject {

namespace {

const char* role_words(StructureRole role) {
  switch (role) {
    case StructureRole::kBankPlace:
      return "where its sprite bank starts";
    case StructureRole::kBankHeader:
      return "the header of its sprite bank (where its palettes, frames and pixels lie)";
    case StructureRole::kFrameCount:
      return "the frame count of its sprite bank";
    case StructureRole::kFrameRecord:
      return "its frame record (its size, depth and offsets)";
    case StructureRole::kMarker:
      return "the marker it is found by";
  }
  return "what it is found by";
}

// A byte of DATA.0 a change gives a new value.
struct Patch {
  uint64_t offset;
  uint32_t length;
  const uint8_t* bytes;
};

class Pass {
 public:
  Pass(const Catalogue& catalogue, const ByteUsers& users, const std::vector<ChangedPicture>& c,
       const std::vector<char>& active, Archive& source, bool pal0,
       const std::function<std::string(size_t)>& name)
      : catalogue_(catalogue),
        users_(users),
        c_(c),
        active_(active),
        source_(source),
        pal0_(pal0),
        name_(name) {
    for (size_t i = 0; i < c.size(); ++i) {
      if (!active[i]) continue;
      changed_.insert(c[i].picture);
      for (const StoredRange& r : *c[i].differing)
        patches_.push_back({r.offset, r.length, c[i].stored->data() + r.flat});
    }
    stable_sort_runs(patches_, [](const Patch& p) { return p.offset; });
    reach_.resize(patches_.size());
    for (size_t i = 0; i < patches_.size(); ++i)
      reach_[i] = std::max(i == 0 ? 0 : reach_[i - 1], patches_[i].offset + patches_[i].length);
  }

  // Fills `e` for the active changes; answers whether some was refused.
  bool run(Effects& e) {
    bool refused = false;
    // Picture touched -> the changes that touch it, and whether any of them
    // reaches it other than pixels to pixels.
    std::map<size_t, std::pair<std::set<size_t>, bool>> touched;
    std::vector<const ByteUse*> near;
    // Where the last search for users ended: the ranges come mostly in
    // rising order.
    size_t from = SIZE_MAX;
    for (size_t i = 0; i < c_.size(); ++i) {
      if (!active_[i]) continue;
      const ChangedPicture& ch = c_[i];
      for (const StoredRange& r : *ch.differing) {
        const bool my_pixels = r.flat >= ch.layout->palette_bytes;
        if (r.offset < kDirectoryBytes) {
          e.refusals[i] = "its " + position_at(ch, r.offset) + " lies in the archive's directory";
          refused = true;
          break;
        }
        near.clear();
        users_.overlapping(r.offset, r.length, near, from);
        for (const ByteUse* u : near) {
          // What a changed picture shows its own file says; what any picture
          // is found by, its own included, no edit may change.
          const bool structure = u->kind == ByteUse::kStructure;
          if (!structure && (u->picture == ch.picture || changed_.count(u->picture) != 0)) continue;
          const uint64_t from = std::max(u->offset, r.offset);
          const uint64_t to = std::min(u->offset + u->length, r.offset + r.length);
          const uint64_t at = first_differing(ch, r, from, to);
          if (at == to) continue;  // the bytes they share keep their values
          if (structure) {
            e.refusals[i] = "its " + position_at(ch, at) + " is also " + role_words(u->role) +
                            " of " + name_(u->picture);
            refused = true;
            break;
          }
          auto& t = touched[u->picture];
          t.first.insert(i);
          if (!(my_pixels && u->kind == ByteUse::kPixels)) {
            t.second = true;
            crossing_[{u->picture, i}] = at;
          }
        }
        if (!e.refusals[i].empty()) break;
      }
    }
    if (refused) return true;
    for (const auto& [p, by] : touched) {
      const uint64_t look = look_after(p);
      e.touched.push_back({p, look});
      if (look == catalogue_.pictures[p].look) continue;
      for (size_t i : by.first) {
        if (!by.second) {
          e.also[i].push_back(p);
          continue;
        }
        auto at = crossing_.find({p, i});
        if (at == crossing_.end()) continue;
        const ChangedPicture& ch = c_[i];
        const StoredLayout& lp = users_.layout(p);
        const KnownPicture& kp = catalogue_.pictures[p];
        e.refusals[i] = "its " + position_at(ch, at->second) + " is also " +
                        stored_position(kp.origin, lp, kp.depth, at->second) + " of " + name_(p) +
                        ", which would change";
        refused = true;
      }
    }
    return refused;
  }

 private:
  std::string position_at(const ChangedPicture& ch, uint64_t at) const {
    const KnownPicture& k = catalogue_.pictures[ch.picture];
    return stored_position(k.origin, *ch.layout, k.depth, at);
  }
  // The first byte in [from, to) of range r whose value the change alters.
  uint64_t first_differing(const ChangedPicture& ch, const StoredRange& r, uint64_t from,
                           uint64_t to) const {
    for (uint64_t at = from; at < to; ++at) {
      const size_t f = size_t(r.flat + (at - r.offset));
      if ((*ch.stored)[f] != (*ch.source)[f]) return at;
    }
    return to;
  }
  // What picture p shows once every active patch is laid over its bytes.
  uint64_t look_after(size_t p) {
    const KnownPicture& k = catalogue_.pictures[p];
    const StoredLayout& layout = users_.layout(p);
    std::vector<uint8_t> flat;
    if (!read_stored(source_, layout, flat)) return 0;
    for (const StoredRange& r : layout.ranges) {
      size_t i = size_t(std::lower_bound(patches_.begin(), patches_.end(), r.offset + r.length,
                                         [](const Patch& q, uint64_t o) { return q.offset < o; }) -
                        patches_.begin());
      // Laid in offset order, as NEW gets them: walked back, the earlier
      // first would be overwritten by the later; the changes agree on any
      // byte two of them hold, so the order does not matter.
      while (i-- > 0 && reach_[i] > r.offset) {
        const Patch* it = &patches_[i];
        if (it->offset + it->length <= r.offset) continue;
        const uint64_t start = std::max(it->offset, r.offset);
        const uint64_t end = std::min(it->offset + it->length, r.offset + r.length);
        std::memcpy(flat.data() + r.flat + (start - r.offset), it->bytes + (start - it->offset),
                    size_t(end - start));
      }
    }
    std::vector<uint8_t> palette, pixels;
    decode_stored(k.origin, layout, k.width, k.height, k.depth, flat, palette, pixels);
    if (pal0_ && !palette.empty()) palette[0] = palette[1] = palette[2] = 1;
    return picture_look(palette.empty() ? nullptr : palette.data(), pixels.data(), k.width,
                        k.height, k.depth);
  }

  const Catalogue& catalogue_;
  const ByteUsers& users_;
  const std::vector<ChangedPicture>& c_;
  const std::vector<char>& active_;
  Archive& source_;
  bool pal0_;
  const std::function<std::string(size_t)>& name_;
  std::set<size_t> changed_;
  std::vector<Patch> patches_;
  std::vector<uint64_t> reach_;  // reach_[i]: the furthest end of patches_[0..i]
  std::map<std::pair<size_t, size_t>, uint64_t> crossing_;  // (picture, change) -> first byte
};

}  // namespace

Effects find_effects(const Catalogue& catalogue, const ByteUsers& users,
                     const std::vector<ChangedPicture>& changes, Archive& source, bool pal0,
                     const std::function<std::string(size_t)>& name) {
  std::vector<char> active(changes.size(), 1);
  std::vector<std::string> refusals(changes.size());
  // A refused change takes its bytes away, which can spare or strike
  // another: again without it, until none is refused.
  for (;;) {
    Effects e;
    e.also.resize(changes.size());
    e.refusals.resize(changes.size());
    const bool refused = Pass(catalogue, users, changes, active, source, pal0, name).run(e);
    if (!refused) {
      e.refusals = std::move(refusals);
      return e;
    }
    for (size_t i = 0; i < changes.size(); ++i)
      if (!e.refusals[i].empty()) {
        active[i] = 0;
        refusals[i] = std::move(e.refusals[i]);
      }
  }
}

}  // namespace orvalis::inject
