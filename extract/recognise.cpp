/*
 * Looks for two fixed byte markers in the archive, each in a window placed from the directory
 * entry of its set's first step. Both searches run whatever the other finds, and the outcome is
 * told in the fields of each MarkerSearch, not by an error code.
 */
#include "extract/recognise.h"

#include <cstring>
#include <memory>
#include <new>

#include "extract/markers.h"
#include "extract/picture_sets.h"

namespace orvalis {

namespace {

// The directory entry of the set's first step, the one that holds the window.
int window_entry(char answer) {
  const PictureSet* set = find_set(answer);
  return set != nullptr ? set->steps[0].entry : -1;
}

MarkerSearch search(Archive& archive, const Directory& dir, const uint8_t* marker,
                    size_t marker_bytes, int entry, uint64_t skip, uint64_t from, uint64_t last) {
  MarkerSearch s{};
  s.marker = marker;
  s.marker_bytes = marker_bytes;
  s.entry = entry;
  s.skip = skip + from;
  if (entry < 0 || dir[size_t(entry)] == kNoEntry) {
    s.entry_missing = true;
    return s;
  }
  s.first = uint64_t(dir[size_t(entry)]) + skip + from;
  s.last = s.first + (last - from);
  // `last` is the last allowed start, so the marker's length is added: 16502 + 6 = 16508 bytes for
  // the screen marker.
  const size_t span = size_t(last - from) + marker_bytes;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[span]);
  if (!bytes) return s;
  s.held = archive.read_at(s.first, bytes.get(), span);
  // After a short read only the bytes held are searched.
  for (size_t at = 0; at + marker_bytes <= s.held; at += 2)
    if (std::memcmp(bytes.get() + at, marker, marker_bytes) == 0) {
      s.found = true;
      s.found_at = s.first + at;
      break;
    }
  return s;
}

}  // namespace

ArchiveEvidence find_archive_markers(Archive& archive, const Directory& dir) {
  ArchiveEvidence e;
  e.screen = search(archive, dir, kScreenMarker, sizeof kScreenMarker, window_entry('4'),
                    kTitleScanSkip, 0, kScreenMarkerLastStart);
  // The upper bound is exclusive and starts are even, so the last start is 0x29200 - 2 = 168446.
  e.field = search(archive, dir, kFieldMarker, sizeof kFieldMarker, window_entry('6'),
                   kFieldBlockSkip, kFieldSearchFrom, kFieldSearchBelow - 2);
  return e;
}

}  // namespace orvalis
