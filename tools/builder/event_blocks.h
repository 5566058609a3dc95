#pragma once
// Event records (from entry 31): 169 canvases of 512 x 256 colour words, one
// after another, 262144 bytes each; picture n is a rectangle of record n - 1.
#include <vector>

#include "tools/builder/archive_builder.h"
#include "tools/builder/art.h"

namespace orvalis::builder {

constexpr size_t kEventRecordBytes = 262144;
constexpr int kEventCanvasWidth = 512, kEventCanvasHeight = 256;
constexpr int kEventPictures = 169;
constexpr int kEventEntry = 31;

// Where picture n lies on its canvas: below 155 it is 288 wide at (16, 16),
// 138 high for 145 and 136 for the others; from 155 on it is 320 wide at
// (0, 0), 240 high below 161 and 241 from there.
struct EventFrame {
  int width, height, x, y;
};
EventFrame event_frame(int n);

// A record from a 512 x 256 canvas of colour words.
Bytes event_record(const Canvas& canvas);
// The records one after another at entry 31 (a short last record, or fewer
// than 169, make a truncated archive). Answers the offset of the first.
uint32_t add_event_records(ArchiveBuilder& archive, const std::vector<Bytes>& records);

// Picture n: its number large over a colour ramp inside a white frame that
// lies exactly on the crop's edge; everything outside the crop is a red and
// black checker, so a crop one pixel off shows at once.
Bytes sample_event_record(int n);
void add_sample_events(ArchiveBuilder& archive);

}  // namespace orvalis::builder
