#pragma once
// The changed pictures together: where two of them give the same stored byte
// different values (a shared palette, one sprite frame under several palette
// blocks, field icons sharing pixels), and the spans of DATA.0 they replace.
#include <cstdint>
#include <vector>

#include "image/cpu_features.h"
#include "inject/stored_bytes.h"

namespace orvalis::inject {

// One changed picture's new stored bytes and where they go: only the ranges
// whose bytes differ from the source's, so that a shared byte one picture
// leaves as it was never stands against another picture's change of it.
struct Change {
  const std::vector<StoredRange>* ranges;
  const std::vector<uint8_t>* stored;  // flat, as its layout has them
};

// The parts of the layout's ranges where `stored` differs from `source`
// (both flat), runs of differing bytes joined when no more than `join`
// bytes of equal ones lie between them. Sixteen bytes a step with SSE2
// (`most` allowing), else one.
std::vector<StoredRange> differing_ranges(const StoredLayout& layout,
                                          const std::vector<uint8_t>& source,
                                          const std::vector<uint8_t>& stored, uint32_t join = 16,
                                          Isa most = kWidestIsa);

// Changes a and b (indices into the list) disagree about the byte at
// `offset`: the first such byte found for the pair.
struct Conflict {
  size_t a, b;
  uint64_t offset;
  uint8_t bits;  // those that differ
};

std::vector<Conflict> find_conflicts(const std::vector<Change>& changes);

// [offset, offset + length) of DATA.0.
struct Span {
  uint64_t offset, length;
};

// The union of the ranges of the changes, in rising order, touching spans joined.
std::vector<Span> replaced_spans(const std::vector<Change>& changes);

}  // namespace orvalis::inject
