#pragma once
// Field icon window (entry 604): 196608 bytes, 393216 bytes past the entry's
// offset. The 8-byte field marker marks the anchor; 445 icons at 4 bits and
// their 16-colour palettes lie at fixed distances from it.
#include <string>
#include <vector>

#include "tools/builder/archive_builder.h"

namespace orvalis::builder {

constexpr size_t kFieldWindowBytes = 196608;
constexpr uint32_t kFieldWindowSkip = 393216;
constexpr int kFieldEntry = 604;
// The marker is looked for at the even positions from here up to 168446.
constexpr size_t kFieldFirstAnchor = 145920;
constexpr size_t kFieldLastAnchor = 168446;

// 00 00 88 96 80 88 91 10: the first four colour words of the first palette.
const Bytes& field_marker();

// One icon of the window, positions in bytes from the anchor.
struct FieldIcon {
  std::string name;  // "FIELD_01_01_01", as the extractor names the picture
  int width, height;
  long pixels_at;   // width * height / 2 bytes
  long palette_at;  // 32 bytes
};
// The 445 icons in the order they are written. Group 2's sheets share their
// four icons' pixels, groups 3 and 4 share a palette, and so do the two rows
// of group 12.
const std::vector<FieldIcon>& field_icon_layout();

// Writes the marker at `at`, which need not be an anchor the search accepts.
void put_field_marker(Bytes& window, size_t at);
// Writes an icon's pixels and palette for the anchor. The palette at the
// anchor itself (group 1, sheet 01) must begin with the marker.
void put_field_icon(Bytes& window, size_t anchor, const FieldIcon& icon, const Bytes& pixels,
                    const Bytes& palette);

// Places the window 393216 bytes past entry 604's offset; answers the
// window's offset.
uint32_t add_field_window(ArchiveBuilder& archive, const Bytes& window);

// Every icon shows its numbers over a ramp; each palette position has a
// palette of its own, so group 2's sheets show the same icons in other colours.
Bytes sample_field_window();
void add_sample_field(ArchiveBuilder& archive);

}  // namespace orvalis::builder
