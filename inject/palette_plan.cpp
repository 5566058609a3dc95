#include "inject/palette_plan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "image/byte_view.h"

namespace orvalis::inject {

namespace {

constexpr uint16_t kNone = 0xFFFF;   // no pixel shows the entry
constexpr uint16_t kMixed = 0xFFFE;  // its pixels show more than one colour
constexpr uint16_t kPending = 0xFFFF;

uint32_t distance(uint16_t a, uint16_t b) {
  uint32_t d = 0;
  for (int shift = 0; shift < 15; shift += 5) {
    const int x = int(a >> shift & 31) - int(b >> shift & 31);
    d += uint32_t(x * x);
  }
  return d;
}

std::string rgb_words(const uint8_t* rgb) {
  return std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]);
}

// The palettes under which other pictures show a member's very pixels (one
// sprite frame under several palette blocks): their colour keys by entry.
std::vector<std::vector<uint16_t>> sharer_palettes(const Catalogue& catalogue,
                                                   const ByteUsers& users, size_t picture,
                                                   Archive& source) {
  const KnownPicture& k = catalogue.pictures[picture];
  std::vector<std::vector<uint16_t>> out;
  std::vector<const ByteUse*> near;
  users.overlapping(k.origin.pixels, 1, near);
  for (const ByteUse* u : near) {
    const KnownPicture& s = catalogue.pictures[u->picture];
    if (u->kind != ByteUse::kPixels || u->picture == picture ||
        s.origin.pixels != k.origin.pixels || s.width != k.width || s.height != k.height ||
        s.depth != k.depth || s.origin.palette == k.origin.palette ||
        s.origin.colours != k.origin.colours)
      continue;
    std::vector<uint8_t> words(2 * size_t(s.origin.colours));
    if (source.read_at(s.origin.palette, words.data(), words.size()) != words.size()) continue;
    const ByteView v{words.data(), words.size()};
    std::vector<uint16_t> keys(s.origin.colours);
    for (size_t e = 0; e < keys.size(); ++e) keys[e] = v.be16(2 * e) & 0x7FFF;
    out.push_back(std::move(keys));
  }
  return out;
}

class GroupPlan {
 public:
  GroupPlan(std::vector<PaletteMember>& members, const Catalogue& catalogue, const ByteUsers& users,
            const PaletteRules& rules, Archive& source)
      : m_(members), catalogue_(catalogue), users_(users), rules_(rules) {
    const KnownPicture& k = catalogue.pictures[members[0].picture];
    n_ = k.origin.colours;
    at_ = k.origin.palette;
    // Entry 0 is the background where the set is drawn over it, and shows
    // as 01 01 01 whatever it holds with pal0: never a place for a colour.
    keep_zero_ = rules.pal0 || (k.set != nullptr && k.set->background_zero);
    const std::vector<uint8_t>& pal = *members[0].palette;
    look_.resize(n_);
    for (uint32_t e = 0; e < n_; ++e)
      look_[e] = rules.pal0 && e == 0 ? kBackground : colour_key(&pal[4 * e]);
    final_ = look_;
    outside_.assign(n_, -1);
    for (const PaletteMember& p : m_) {
      member_of_.insert(p.picture);
      sharers_.push_back(sharer_palettes(catalogue, users, p.picture, source));
    }
  }

  void run() {
    recolour();
    map_known();
    place_new();
    finish();
  }

 private:
  bool is_member(size_t picture) const { return member_of_.count(picture) != 0; }
  bool outside_used(uint32_t e) {
    if (outside_[e] < 0)
      outside_[e] =
          users_.word_used(at_ + 2 * uint64_t(e), [this](size_t p) { return is_member(p); }) ? 1
                                                                                             : 0;
    return outside_[e] == 1;
  }
  const FileColours::First* first_of(const PaletteMember& p, uint16_t key) const {
    for (const FileColours::First& f : p.colours->firsts)
      if (f.key == key) return &f;
    return nullptr;
  }

  // An entry every member that shows it shows in one new colour, which no
  // entry holds yet, and which no other picture uses, takes that colour.
  void recolour() {
    std::vector<uint16_t> shown(n_, kNone);
    std::vector<char> uses(n_, 0);
    // The entry of each old index, looked up rather than divided for at
    // every pixel.
    uint16_t entry_of[256];
    for (uint32_t v = 0; v < 256; ++v) entry_of[v] = n_ == 0 ? 0 : uint16_t(v % n_);
    for (const PaletteMember& p : m_) {
      std::vector<uint16_t> mine(n_, kNone);
      const FileColours& c = *p.colours;
      if (n_ != 0)
        for (size_t i = 0; i < c.keys.size(); ++i) {
          uint16_t& s = mine[entry_of[c.old[i]]];
          const uint16_t key = c.keys[i];
          s = s == kNone || s == key ? key : kMixed;
        }
      for (uint32_t e = 0; e < n_; ++e) {
        if (mine[e] == kNone) continue;
        shown[e] = !uses[e] || shown[e] == mine[e] ? mine[e] : kMixed;
        uses[e] = 1;
      }
    }
    std::vector<uint64_t> held(1u << 10, 0);  // a bit a colour
    for (uint16_t k : look_) held[k >> 6] |= uint64_t(1) << (k & 63);
    for (uint32_t e = 0; e < n_; ++e) {
      const uint16_t c = shown[e];
      if (!uses[e] || c == kMixed || c == kBackground || c == look_[e] ||
          (held[c >> 6] >> (c & 63) & 1) != 0)
        continue;
      if ((keep_zero_ && e == 0) || outside_used(e)) continue;
      final_[e] = c;
      recoloured_.push_back(e);
    }
  }

  // Where several entries have the colour: the one under which the
  // pictures sharing the member's pixels show what they showed.
  uint8_t choose(size_t member, uint8_t old, const std::vector<uint8_t>& candidates) const {
    if (candidates.size() == 1) return candidates[0];
    uint8_t best = candidates[0];
    int best_score = -1;
    for (uint8_t j : candidates) {
      int score = 0;
      for (const std::vector<uint16_t>& s : sharers_[member])
        score += old < s.size() && j < s.size() && s[j] == s[old] ? 1 : 0;
      if (score > best_score) {
        best = j;
        best_score = score;
      }
    }
    return best;
  }

  // The first entry of each colour, and whether another has it too: a
  // table by colour, one a thread, empty but while a group is mapped (a
  // look-up a pixel, where a probed hash table took a multiply and its
  // probes).
  class ColourIndex {
   public:
    explicit ColourIndex(const std::vector<uint16_t>& colours) : colours_(colours) {
      thread_local std::vector<int16_t> table(size_t(1) << 16, -1);
      table_ = table.data();
      for (uint32_t e = 0; e < colours_.size(); ++e) {
        int16_t& s = table_[colours_[e]];
        s = s < 0 ? int16_t(e) : int16_t(s | kSeveral);
      }
    }
    ~ColourIndex() {
      for (uint16_t c : colours_) table_[c] = -1;
    }
    ColourIndex(const ColourIndex&) = delete;
    ColourIndex& operator=(const ColourIndex&) = delete;
    // -1 when no entry has the colour.
    int first(uint16_t key, bool& several) const {
      const int16_t s = table_[key];
      several = s >= 0 && (s & kSeveral) != 0;
      return s < 0 ? -1 : s & ~kSeveral;
    }

   private:
    static constexpr int16_t kSeveral = 0x4000;  // beside the first entry: another has it
    const std::vector<uint16_t> colours_;        // as they were: the plan goes on to change them
    int16_t* table_;
  };

  void map_known() {
    const ColourIndex index_of(final_);
    used_.assign(n_, 0);
    mapped_.resize(m_.size());
    std::vector<uint64_t> pending(1u << 10, 0);  // a bit a colour
    std::vector<uint8_t> candidates;
    for (size_t m = 0; m < m_.size(); ++m) {
      const FileColours& c = *m_[m].colours;
      std::vector<uint16_t>& out = mapped_[m];
      out.assign(c.keys.size(), kPending);
      std::unordered_map<uint32_t, uint8_t> chosen;  // old << 16 | colour
      // Held in locals: the stores into `out` and `used` (a char may alias
      // anything) would have every vector's data read again at each pixel.
      const uint16_t* keys = c.keys.data();
      const uint8_t* olds = c.old.data();
      const uint16_t* final_keys = final_.data();
      uint16_t* into = out.data();
      char* used = used_.data();
      const size_t count = c.keys.size();
      for (size_t i = 0; i < count; ++i) {
        const uint16_t key = keys[i];
        const uint8_t old = olds[i];
        uint16_t index = kPending;
        bool several = false;
        int first = -1;
        if (key == kBackground) {
          index = 0;
        } else if (old < n_ && final_keys[old] == key) {
          index = old;
        } else if ((first = index_of.first(key, several)) >= 0) {
          index = uint16_t(first);
          // Of several, the one the sharing pictures keep their look under
          // (none share: the first).
          if (several && !sharers_[m].empty()) {
            const uint32_t memo = uint32_t(old) << 16 | key;
            auto done = chosen.find(memo);
            if (done == chosen.end()) {
              candidates.clear();
              for (uint32_t e = 0; e < n_; ++e)
                if (final_[e] == key) candidates.push_back(uint8_t(e));
              done = chosen.emplace(memo, choose(m, old, candidates)).first;
            }
            index = done->second;
          }
        }
        into[i] = index;
        if (index != kPending) {
          used[index] = 1;
        } else if ((pending[key >> 6] >> (key & 63) & 1) == 0) {
          pending[key >> 6] |= uint64_t(1) << (key & 63);
          pending_.push_back(key);
        }
      }
    }
  }

  // The pictures, other than member m, that changing entry e would alter.
  std::vector<size_t> alters(size_t m, uint32_t e) {
    std::vector<size_t> who;
    users_.word_used(
        at_ + 2 * uint64_t(e), [this](size_t p) { return is_member(p); }, &who);
    for (size_t o = 0; o < m_.size(); ++o)
      if (o != m && uses_entry(catalogue_.pictures[m_[o].picture].uses, e))
        who.push_back(m_[o].picture);
    std::sort(who.begin(), who.end());
    who.erase(std::unique(who.begin(), who.end()), who.end());
    return who;
  }

  void refuse(size_t m, uint16_t key) {
    PaletteMember& p = m_[m];
    if (p.refused) return;
    const FileColours& c = *p.colours;
    const FileColours::First* f = first_of(p, key);
    const uint32_t pixel = f != nullptr ? f->pixel : 0;
    const uint32_t width = uint32_t(catalogue_.pictures[p.picture].width);
    const uint32_t e = c.old[pixel];
    std::string why = "the colour " + (f != nullptr ? rgb_words(f->rgb) : std::string("?")) +
                      " of pixel (" + std::to_string(pixel % width) + ", " +
                      std::to_string(pixel / width) + ") is none of the palette's " +
                      std::to_string(n_) + " colours, and no entry of it is free; ";
    const std::vector<size_t> who = alters(m, e);
    if (who.empty()) {
      why += "changing entry " + std::to_string(e) +
             " would also change the picture's other pixels of that entry";
    } else {
      why += "changing entry " + std::to_string(e) + " would also change ";
      for (size_t i = 0; i < who.size() && i < 3; ++i)
        why += (i == 0 ? "" : ", ") + rules_.name(who[i]);
      if (who.size() > 3) why += " and " + std::to_string(who.size() - 3) + " more pictures";
    }
    p.refused = true;
    p.why = std::move(why);
    p.nearest_helps = true;
  }

  // Each colour no entry has: into a free entry, else the nearest, else
  // the members that show it are refused. Decided colour by colour in order
  // of first use, then laid on the pixels in one pass.
  void place_new() {
    if (pending_.empty()) return;
    std::vector<char> claimed(n_, 0);
    for (uint32_t e : recoloured_) claimed[e] = 1;
    struct Decision {
      uint16_t index;  // kPending: none
      bool nearest;
    };
    std::unordered_map<uint16_t, Decision> decided;
    uint32_t next_free = keep_zero_ ? 1 : 0;  // entries below are taken or not free
    for (const uint16_t key : pending_) {
      Decision d{kPending, false};
      for (; next_free < n_; ++next_free)
        if (!used_[next_free] && !claimed[next_free] && !outside_used(next_free)) break;
      if (next_free < n_) {
        d.index = uint16_t(next_free);
        claimed[next_free] = used_[next_free] = 1;
        final_[next_free] = key;
        placed_.push_back(next_free);
      } else if (rules_.nearest) {
        uint32_t best = UINT32_MAX;
        for (uint32_t e = 0; e < n_; ++e)
          if (final_[e] != kBackground && distance(final_[e], key) < best) {
            best = distance(final_[e], key);
            d.index = uint16_t(e);
          }
        d.nearest = true;
      }
      decided[key] = d;
    }
    for (size_t m = 0; m < m_.size(); ++m) {
      std::vector<uint16_t>& out = mapped_[m];
      const FileColours& c = *m_[m].colours;
      for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != kPending) continue;
        const Decision& d = decided[c.keys[i]];
        if (d.index == kPending) {
          refuse(m, c.keys[i]);
          break;
        }
        out[i] = d.index;
        if (d.nearest) ++m_[m].nearest_pixels;
      }
    }
  }

  void finish() {
    for (size_t m = 0; m < m_.size(); ++m) {
      PaletteMember& p = m_[m];
      if (p.refused) continue;
      p.indices.assign(mapped_[m].begin(), mapped_[m].end());
      p.table = *p.palette;
      const auto change = [&](uint32_t e, bool recoloured) {
        const FileColours::First* f = first_of(p, final_[e]);
        if (f == nullptr) return;  // the member does not show it
        uint8_t* entry = &p.table[4 * e];
        entry[0] = f->rgb[2];
        entry[1] = f->rgb[1];
        entry[2] = f->rgb[0];
        p.changes.push_back({e, {f->rgb[0], f->rgb[1], f->rgb[2]}, recoloured});
      };
      for (uint32_t e : recoloured_) change(e, true);
      for (uint32_t e : placed_) change(e, false);
    }
    // A member that does not show a changed entry leaves its word as it
    // is: its stored bytes there do not differ, so they never stand
    // against the change of the member that shows it.
  }

  std::vector<PaletteMember>& m_;
  const Catalogue& catalogue_;
  const ByteUsers& users_;
  const PaletteRules& rules_;
  uint32_t n_ = 0;
  uint64_t at_ = 0;
  bool keep_zero_ = false;
  std::vector<uint16_t> look_, final_;  // colour key by entry: as stored, as planned
  std::vector<int8_t> outside_;         // by entry: another picture uses it (-1: not asked yet)
  std::unordered_set<size_t> member_of_;
  std::vector<std::vector<std::vector<uint16_t>>> sharers_;  // by member
  std::vector<uint32_t> recoloured_, placed_;
  std::vector<char> used_;                     // by entry, by the members' pixels as mapped
  std::vector<std::vector<uint16_t>> mapped_;  // by member, by pixel: an index or kPending
  std::vector<uint16_t> pending_;              // colours no entry has, in order of first use
};

}  // namespace

void plan_palette(std::vector<PaletteMember>& members, const Catalogue& catalogue,
                  const ByteUsers& users, const PaletteRules& rules, Archive& source) {
  if (members.empty()) return;
  GroupPlan(members, catalogue, users, rules, source).run();
}

}  // namespace orvalis::inject
