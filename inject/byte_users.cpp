#include "inject/byte_users.h"

#include <algorithm>

#include "inject/near_search.h"

namespace orvalis::inject {

ByteUsers::ByteUsers(const Catalogue& catalogue)
    : catalogue_(catalogue), layouts_(catalogue.pictures.size()) {
  std::vector<char> laid(catalogue.pictures.size(), 0);
  size_t count = 0;
  for (size_t i = 0; i < catalogue.pictures.size(); ++i) {
    const KnownPicture& k = catalogue.pictures[i];
    laid[i] = stored_layout(k.origin, k.width, k.height, k.depth, layouts_[i]);
    count += (laid[i] ? layouts_[i].ranges.size() : 0) + k.structure.size();
  }
  uses_.reserve(count);
  for (size_t i = 0; i < catalogue.pictures.size(); ++i) {
    const KnownPicture& k = catalogue.pictures[i];
    if (laid[i])
      for (const StoredRange& r : layouts_[i].ranges)
        uses_.push_back({r.offset, r.length,
                         r.flat < layouts_[i].palette_bytes ? ByteUse::kPalette : ByteUse::kPixels,
                         StructureRole::kMarker, i});
    for (const StructureSpan& s : k.structure)
      uses_.push_back({s.offset, s.length, ByteUse::kStructure, s.role, i});
  }
  // Sorted as std::sort sorts the uses themselves (it moves elements by the
  // comparisons' outcomes alone, so that the order of uses of one offset is
  // the same), but each held as its offset and place: two thirds of the
  // bytes to move.
  struct Key {
    uint64_t offset;
    size_t use;
  };
  std::vector<Key> keys(uses_.size());
  for (size_t i = 0; i < uses_.size(); ++i) keys[i] = {uses_[i].offset, i};
  std::sort(keys.begin(), keys.end(),
            [](const Key& a, const Key& b) { return a.offset < b.offset; });
  std::vector<ByteUse> sorted;
  sorted.reserve(uses_.size());
  for (const Key& k : keys) sorted.push_back(uses_[k.use]);
  uses_ = std::move(sorted);
  offsets_.resize(uses_.size());
  for (size_t i = 0; i < uses_.size(); ++i) offsets_[i] = uses_[i].offset;
  reach_.resize(uses_.size());
  for (size_t i = 0; i < uses_.size(); ++i)
    reach_[i] = std::max(i == 0 ? 0 : reach_[i - 1], uses_[i].offset + uses_[i].length);
}

void ByteUsers::overlapping(uint64_t offset, uint64_t length, std::vector<const ByteUse*>& out,
                            size_t& near) const {
  // The first use that begins at or after the bytes' end.
  size_t i = lower_bound_near(offsets_.size(), offset + length, near,
                              [this](size_t k) { return offsets_[k]; });
  near = i;
  while (i-- > 0 && reach_[i] > offset)
    if (uses_[i].offset + uses_[i].length > offset) out.push_back(&uses_[i]);
}

bool ByteUsers::reads_word(const ByteUse& u, uint64_t at) const {
  if (u.kind != ByteUse::kPalette) return true;
  const KnownPicture& k = catalogue_.pictures[u.picture];
  const uint64_t from = at - std::min(at, u.offset);
  // A word that straddles two entries, or a picture whose pixels were never
  // seen (no digest), counts as used.
  if (at < u.offset || from % 2 != 0 || k.look == 0) return true;
  return uses_entry(k.uses, uint32_t(from / 2));
}

}  // namespace orvalis::inject
