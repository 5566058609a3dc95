#include "inject/byte_users.h"

#include <algorithm>

namespace orvalis::inject {

ByteUsers::ByteUsers(const Catalogue& catalogue)
    : catalogue_(catalogue), layouts_(catalogue.pictures.size()) {
  for (size_t i = 0; i < catalogue.pictures.size(); ++i) {
    const KnownPicture& k = catalogue.pictures[i];
    if (stored_layout(k.origin, k.width, k.height, k.depth, layouts_[i]))
      for (const StoredRange& r : layouts_[i].ranges)
        uses_.push_back({r.offset, r.length,
                         r.flat < layouts_[i].palette_bytes ? ByteUse::kPalette : ByteUse::kPixels,
                         StructureRole::kMarker, i});
    for (const StructureSpan& s : k.structure)
      uses_.push_back({s.offset, s.length, ByteUse::kStructure, s.role, i});
  }
  std::sort(uses_.begin(), uses_.end(),
            [](const ByteUse& a, const ByteUse& b) { return a.offset < b.offset; });
  reach_.resize(uses_.size());
  for (size_t i = 0; i < uses_.size(); ++i)
    reach_[i] = std::max(i == 0 ? 0 : reach_[i - 1], uses_[i].offset + uses_[i].length);
}

void ByteUsers::overlapping(uint64_t offset, uint64_t length,
                            std::vector<const ByteUse*>& out) const {
  size_t i = size_t(std::lower_bound(uses_.begin(), uses_.end(), offset + length,
                                     [](const ByteUse& u, uint64_t o) { return u.offset < o; }) -
                    uses_.begin());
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
