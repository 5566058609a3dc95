#include "inject/merge.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace orvalis::inject {

namespace {

struct Placed {
  size_t change;
  const StoredRange* range;
  uint64_t end() const { return range->offset + range->length; }
};

std::vector<Placed> placed_in_order(const std::vector<Change>& changes) {
  std::vector<Placed> all;
  for (size_t c = 0; c < changes.size(); ++c)
    for (const StoredRange& r : *changes[c].ranges) all.push_back({c, &r});
  std::stable_sort(all.begin(), all.end(), [](const Placed& x, const Placed& y) {
    return x.range->offset < y.range->offset;
  });
  return all;
}

const uint8_t* bytes_at(const std::vector<Change>& changes, const Placed& p, uint64_t offset) {
  return changes[p.change].stored->data() + p.range->flat + (offset - p.range->offset);
}

}  // namespace

std::vector<StoredRange> differing_ranges(const StoredLayout& layout,
                                          const std::vector<uint8_t>& source,
                                          const std::vector<uint8_t>& stored, uint32_t join) {
  std::vector<StoredRange> out;
  for (const StoredRange& r : layout.ranges) {
    bool open = false;
    uint32_t last = 0;  // the last differing byte of the open run, in the range
    const uint8_t* a = source.data() + r.flat;
    const uint8_t* b = stored.data() + r.flat;
    for (uint32_t i = 0; i < r.length; ++i) {
      // Eight bytes at a time where all are equal, or all differ (no byte
      // of their difference is 0): the common cases of a few pixels
      // changed and of a picture repainted.
      while (i + 8 <= r.length) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        const uint64_t d = x ^ y;
        const bool none_equal =
            ((d - 0x0101010101010101u) & ~d & 0x8080808080808080u) == 0 && d != 0;
        if (d == 0) {
          i += 8;
        } else if (none_equal && open && i - last <= join + 1) {
          last = i + 7;
          out.back().length = last + 1 - (out.back().flat - r.flat);
          i += 8;
        } else {
          break;
        }
      }
      if (i >= r.length || a[i] == b[i]) continue;
      if (open && i - last <= join + 1) {
        out.back().length = i + 1 - (out.back().flat - r.flat);
      } else {
        out.push_back({r.offset + i, 1, r.flat + i});
        open = true;
      }
      last = i;
    }
  }
  return out;
}

std::vector<Conflict> find_conflicts(const std::vector<Change>& changes) {
  const std::vector<Placed> all = placed_in_order(changes);
  std::vector<Conflict> conflicts;
  std::set<std::pair<size_t, size_t>> found;
  std::vector<Placed> active;  // ranges that reach past the current start
  for (const Placed& p : all) {
    const uint64_t start = p.range->offset;
    active.erase(std::remove_if(active.begin(), active.end(),
                                [start](const Placed& q) { return q.end() <= start; }),
                 active.end());
    for (const Placed& q : active) {
      if (q.change == p.change) continue;
      const std::pair<size_t, size_t> pair{std::min(q.change, p.change),
                                           std::max(q.change, p.change)};
      if (found.count(pair) != 0) continue;
      const uint64_t end = std::min(p.end(), q.end());
      const uint8_t* mine = bytes_at(changes, p, start);
      const uint8_t* theirs = bytes_at(changes, q, start);
      for (uint64_t i = 0; i < end - start; ++i) {
        if (mine[i] != theirs[i]) {
          conflicts.push_back({pair.first, pair.second, start + i, uint8_t(mine[i] ^ theirs[i])});
          found.insert(pair);
          break;
        }
      }
    }
    active.push_back(p);
  }
  return conflicts;
}

std::vector<Span> replaced_spans(const std::vector<Change>& changes) {
  std::vector<Span> spans;
  for (const Placed& p : placed_in_order(changes)) {
    if (!spans.empty() && p.range->offset <= spans.back().offset + spans.back().length) {
      Span& last = spans.back();
      last.length = std::max(last.offset + last.length, p.end()) - last.offset;
    } else {
      spans.push_back({p.range->offset, p.range->length});
    }
  }
  return spans;
}

}  // namespace orvalis::inject
