#pragma once
// The changed pictures together: where two of them give the same stored byte
// different values (a shared palette, one sprite frame under several palette
// blocks, field icons sharing pixels), and the spans of DATA.0 they replace.
#include <cstdint>
#include <vector>

#include "inject/stored_bytes.h"

namespace orvalis::inject {

// One changed picture's new stored bytes and where they go.
struct Change {
  const StoredLayout* layout;
  const std::vector<uint8_t>* stored;  // flat, as the layout has them
};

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
