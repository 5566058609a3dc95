#pragma once
// The check that every byte of NEW outside the replaced spans is SOURCE's,
// made a piece of the file at a time (the pieces side by side on the
// workers). Where the copy kept a digest of each block of SOURCE as it read
// it, a block with no replaced byte is held against its digest and SOURCE
// is read again only in the blocks the spans reach.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "inject/merge.h"

namespace orvalis::inject {

// A 64-bit digest of a block. It guards against faults (a write that did
// not land, a patch placed wrong), not against an adversary: no one chooses
// NEW's bytes but the tool.
uint64_t block_digest(const uint8_t* p, size_t n);

// The replaced spans as file offsets, in rising order.
class ReplacedSpans {
 public:
  explicit ReplacedSpans(std::vector<Span> spans);
  const std::vector<Span>& spans() const { return spans_; }
  // The first span that may reach into [at, ...).
  size_t first(uint64_t at) const;
  // How many bytes of [from, to) the spans cover.
  uint64_t covered(uint64_t from, uint64_t to) const;

 private:
  std::vector<Span> spans_;
};

// One piece [pos, end) of NEW (mine[0] is its byte pos) against SOURCE, read
// from source_fd into `theirs` (room for end - pos bytes) where it must be.
struct PieceCheck {
  const ReplacedSpans& spans;
  int source_fd;
  // The digest of each `block` bytes of SOURCE; null: every byte outside
  // the spans is read from SOURCE and compared.
  const std::vector<uint64_t>* digests;
  uint64_t block;
};

struct PieceFound {
  uint64_t differs = UINT64_MAX;  // the first byte outside the spans unlike SOURCE's
  // The first block unlike its digest whose SOURCE reads as NEW has it:
  // SOURCE changed after the copy read it.
  uint64_t moved = UINT64_MAX;
  bool short_source = false;  // SOURCE could not be read there
  bool same() const { return differs == UINT64_MAX && moved == UINT64_MAX && !short_source; }
};

PieceFound check_piece(const PieceCheck& check, const uint8_t* mine, uint8_t* theirs, uint64_t pos,
                       uint64_t end);

}  // namespace orvalis::inject
