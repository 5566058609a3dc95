#pragma once
// Which pictures read which bytes of DATA.0: every picture's palette and
// pixel ranges and the bytes it was found by, held in offset order, so that
// an edit can ask who else reads the bytes it changes.
#include <cstdint>
#include <vector>

#include "inject/catalogue.h"
#include "inject/stored_bytes.h"

namespace orvalis::inject {

struct ByteUse {
  enum Kind : uint8_t { kPalette, kPixels, kStructure };
  uint64_t offset;
  uint32_t length;
  Kind kind;
  StructureRole role;  // kStructure
  size_t picture;      // in Catalogue::pictures
};

class ByteUsers {
 public:
  explicit ByteUsers(const Catalogue& catalogue);
  // Every use that overlaps [offset, offset + length), in no set order.
  // near: where the search for the uses begins and, after, where it ended,
  // for a caller asking of bytes in rising order (first SIZE_MAX: a search
  // of all; inject/near_search.h).
  void overlapping(uint64_t offset, uint64_t length, std::vector<const ByteUse*>& out) const {
    size_t near = SIZE_MAX;
    overlapping(offset, length, out, near);
  }
  void overlapping(uint64_t offset, uint64_t length, std::vector<const ByteUse*>& out,
                   size_t& near) const;
  // The pictures other than those `mine` answers true for that read the
  // colour word at `at` as something they show or are found by: a palette
  // entry their pixels use, pixels, or structure. true when there is one;
  // they go to `who` when given.
  template <typename Mine>
  bool word_used(uint64_t at, Mine&& mine, std::vector<size_t>* who = nullptr) const;
  // The stored layout of picture i (no ranges when its origin says nothing).
  const StoredLayout& layout(size_t i) const { return layouts_[i]; }

 private:
  bool reads_word(const ByteUse& u, uint64_t at) const;
  const Catalogue& catalogue_;
  std::vector<StoredLayout> layouts_;
  std::vector<ByteUse> uses_;    // by offset
  std::vector<uint64_t> reach_;  // reach_[i]: the furthest end of uses_[0..i]
  // offsets_[i]: uses_[i].offset, searched a third the bytes of the uses
  std::vector<uint64_t> offsets_;
};

template <typename Mine>
bool ByteUsers::word_used(uint64_t at, Mine&& mine, std::vector<size_t>* who) const {
  std::vector<const ByteUse*> near;
  overlapping(at, 2, near);
  bool used = false;
  for (const ByteUse* u : near) {
    if (mine(u->picture) || !reads_word(*u, at)) continue;
    used = true;
    if (who == nullptr) return true;
    who->push_back(u->picture);
  }
  return used;
}

}  // namespace orvalis::inject
