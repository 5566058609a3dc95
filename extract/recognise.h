#pragma once
// Is this file the game's archive? A large file of other data passes every
// check of sizes and offsets, so the answer rests on evidence nothing else
// gives by chance: the title scan's screen marker within its start limit,
// the field icon marker within its window. Either one suffices, so that a
// copy cut short after one of them is still recognised. Prints nothing: the
// front end words the evidence.
#include <cstddef>
#include <cstdint>

#include "extract/archive.h"

namespace orvalis {

// One marker looked for: where, and what was found.
struct MarkerSearch {
  const uint8_t* marker;  // the bytes looked for
  size_t marker_bytes;
  int entry;             // the directory entry the window is counted from
  uint64_t skip;         // bytes from that entry's offset to `first`
  uint64_t first, last;  // archive offsets the marker may start at (even steps from first)
  bool entry_missing;    // the directory has no such entry: nothing was looked at
  uint64_t held;         // bytes of the searched span the archive holds (short: it ends there)
  bool found;
  uint64_t found_at;  // archive offset of the first hit
};

struct ArchiveEvidence {
  MarkerSearch screen;  // the title scan's screen marker
  MarkerSearch field;   // the field icon marker
  bool recognised() const { return screen.found || field.found; }
};

// Reads the two search spans (some 40 KB in all) and answers what is there.
ArchiveEvidence find_archive_markers(Archive& archive, const Directory& dir);

}  // namespace orvalis
