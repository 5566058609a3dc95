#include "inject/merge.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "inject/runs_sort.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orvalis::inject {

namespace {

// The range's offset held beside it: sorting by it then reads no range.
struct Placed {
  uint64_t offset;
  size_t change;
  const StoredRange* range;
  uint64_t end() const { return offset + range->length; }
};

std::vector<Placed> placed_in_order(const std::vector<Change>& changes) {
  std::vector<Placed> all;
  size_t count = 0;
  for (const Change& c : changes) count += c.ranges->size();
  all.reserve(count);
  for (size_t c = 0; c < changes.size(); ++c)
    for (const StoredRange& r : *changes[c].ranges) all.push_back({r.offset, c, &r});
  stable_sort_runs(all, [](const Placed& p) { return p.offset; });
  return all;
}

const uint8_t* bytes_at(const std::vector<Change>& changes, const Placed& p, uint64_t offset) {
  return changes[p.change].stored->data() + p.range->flat + (offset - p.range->offset);
}

}  // namespace

std::vector<StoredRange> differing_ranges(const StoredLayout& layout,
                                          const std::vector<uint8_t>& source,
                                          const std::vector<uint8_t>& stored, uint32_t join,
                                          Isa most) {
  std::vector<StoredRange> out;
  for (const StoredRange& r : layout.ranges) {
    bool open = false;
    uint32_t last = 0;  // the last differing byte of the open run, in the range
    const uint8_t* a = source.data() + r.flat;
    const uint8_t* b = stored.data() + r.flat;
    // Bytes first to last (all in the range) differ, with no more than
    // `join` equal ones between any two: into the open run, or a new one.
    const auto take = [&](uint32_t first, uint32_t to) {
      if (open && first - last <= join + 1) {
        out.back().length = to + 1 - (out.back().flat - r.flat);
      } else {
        out.push_back({r.offset + first, to + 1 - first, r.flat + first});
        open = true;
      }
      last = to;
    };
    uint32_t i = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time: between two differing bytes of a block lie
    // at most 14 equal ones, so with join 14 or more they are one stretch,
    // from the block's first differing byte to its last.
    if (join >= 14 && isa_taken(most, Isa::kSse2))
      for (; i + 16 <= r.length; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const uint32_t differ = ~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFF;
        if (differ == 0) continue;
        take(i + uint32_t(__builtin_ctz(differ)), i + 31 - uint32_t(__builtin_clz(differ)));
      }
#else
    (void)most;
#endif
    for (; i < r.length; ++i)
      if (a[i] != b[i]) take(i, i);
  }
  return out;
}

std::vector<Conflict> find_conflicts(const std::vector<Change>& changes) {
  const std::vector<Placed> all = placed_in_order(changes);
  std::vector<Conflict> conflicts;
  std::set<std::pair<size_t, size_t>> found;
  std::vector<Placed> active;  // ranges that reach past the current start
  for (const Placed& p : all) {
    const uint64_t start = p.offset;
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
    if (!spans.empty() && p.offset <= spans.back().offset + spans.back().length) {
      Span& last = spans.back();
      last.length = std::max(last.offset + last.length, p.end()) - last.offset;
    } else {
      spans.push_back({p.offset, p.range->length});
    }
  }
  return spans;
}

}  // namespace orvalis::inject
