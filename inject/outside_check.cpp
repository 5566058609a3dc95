#include "inject/outside_check.h"

#include <algorithm>
#include <cstring>

#include "inject/runs_sort.h"
#include "io/files.h"

namespace orvalis::inject {

// Four words a step in four lanes (about 20 GB a second here).
uint64_t block_digest(const uint8_t* p, size_t n) {
  constexpr uint64_t kMul = 0x9FB21C651E98DF25ULL;
  uint64_t lane[4] = {0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL,
                      0x27D4EB2F165667C5ULL};
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint64_t w[4];
    std::memcpy(w, p + i, sizeof w);
    for (int k = 0; k < 4; ++k) {
      lane[k] = (lane[k] ^ w[k]) * kMul;
      lane[k] ^= lane[k] >> 29;
    }
  }
  for (; i < n; ++i) lane[0] = (lane[0] ^ p[i]) * kMul;
  uint64_t h = n;
  for (int k = 0; k < 4; ++k) {
    h = (h ^ lane[k]) * kMul;
    h ^= h >> 32;
  }
  return h;
}

ReplacedSpans::ReplacedSpans(std::vector<Span> spans) : spans_(std::move(spans)) {
  stable_sort_runs(spans_, [](const Span& s) { return s.offset; });
}

size_t ReplacedSpans::first(uint64_t at) const {
  return size_t(
      std::lower_bound(spans_.begin(), spans_.end(), at,
                       [](const Span& a, uint64_t at) { return a.offset + a.length <= at; }) -
      spans_.begin());
}

uint64_t ReplacedSpans::covered(uint64_t from, uint64_t to) const {
  uint64_t bytes = 0, reached = from;
  for (size_t i = first(from); i < spans_.size() && spans_[i].offset < to; ++i) {
    const uint64_t start = std::max(reached, spans_[i].offset);
    const uint64_t end = std::min(to, spans_[i].offset + spans_[i].length);
    if (end > start) bytes += end - start;
    reached = std::max(reached, end);
  }
  return bytes;
}

namespace {

// Compares [from, to) outside the spans, SOURCE's bytes read; false when
// they could not be read or a byte differs (noted).
bool compare(const PieceCheck& c, const uint8_t* mine, uint8_t* theirs, uint64_t pos, uint64_t from,
             uint64_t to, PieceFound& found) {
  if (io::read_at(c.source_fd, theirs + (from - pos), size_t(to - from), from) != to - from) {
    found.short_source = true;
    return false;
  }
  const std::vector<Span>& skip = c.spans.spans();
  size_t next = c.spans.first(from);
  for (uint64_t at = from; at < to;) {
    while (next < skip.size() && skip[next].offset + skip[next].length <= at) ++next;
    if (next < skip.size() && skip[next].offset <= at) {  // inside a replaced span
      at = std::min(to, skip[next].offset + skip[next].length);
      continue;
    }
    const uint64_t stop = next < skip.size() ? std::min(to, skip[next].offset) : to;
    const uint8_t* a = mine + (at - pos);
    const uint8_t* b = theirs + (at - pos);
    if (std::memcmp(a, b, size_t(stop - at)) != 0) {
      size_t i = 0;
      while (a[i] == b[i]) ++i;
      found.differs = at + i;
      return false;
    }
    at = stop;
  }
  return true;
}

}  // namespace

PieceFound check_piece(const PieceCheck& c, const uint8_t* mine, uint8_t* theirs, uint64_t pos,
                       uint64_t end) {
  PieceFound found;
  if (c.digests == nullptr) {
    compare(c, mine, theirs, pos, pos, end, found);
    return found;
  }
  // Block by block: one with no replaced byte against its digest; runs of
  // the others that have some byte outside the spans, and of those whose
  // digest differs (to name the byte), read from SOURCE and compared.
  uint64_t run = end;     // where the run of blocks to read began; end: none
  uint64_t unlike = end;  // the first block of the run unlike its digest
  const auto flush = [&](uint64_t to) {
    const bool same = compare(c, mine, theirs, pos, run, to, found);
    // SOURCE reads as NEW has it, though not as the copy read it.
    if (same && unlike != end) found.moved = unlike;
    run = unlike = end;
    return same && found.moved == UINT64_MAX;
  };
  for (uint64_t at = pos; at < end; at += c.block) {
    const uint64_t to = std::min(at + c.block, end);
    const uint64_t inside = c.spans.covered(at, to);
    const bool changed = inside == 0 && block_digest(mine + (at - pos), size_t(to - at)) !=
                                            (*c.digests)[at / c.block];
    if (changed && unlike == end) unlike = at;
    if ((changed || (inside != 0 && inside != to - at)) && run == end) run = at;
    if (!changed && (inside == 0 || inside == to - at) && run != end && !flush(at)) return found;
  }
  if (run != end) flush(end);
  return found;
}

}  // namespace orvalis::inject
