#pragma once
// A picture's stored bytes, as its origin places them in DATA.0: first the
// colour words of its palette, then its pixels in their stored order (index
// rows or colour-word rows one after another, or the run of tiles). Held
// flat in that order, they map onto the archive through a few ranges: one for
// the palette, one per row of a picture cropped from a wider canvas, one for
// a picture stored whole.
#include <cstdint>
#include <string>
#include <vector>

#include "extract/archive.h"
#include "image/picture_sink.h"

namespace orvalis::inject {

// `length` bytes of DATA.0 from `offset`, held at `flat` in the flat bytes.
struct StoredRange {
  uint64_t offset;
  uint32_t length;
  uint32_t flat;
};

struct StoredLayout {
  uint32_t palette_bytes = 0;  // 2 * colours
  uint32_t pixel_bytes = 0;
  uint32_t row_bytes = 0;  // of one stored row (kIndexRows, kColourRows)
  std::vector<StoredRange> ranges;
  uint32_t total() const { return palette_bytes + pixel_bytes; }
};

// The layout of a picture of that size and depth (24: colour words) stored as
// `origin` says. false when the origin does not describe it (kUnknown, a
// palette missing, rows overlapping each other).
bool stored_layout(const Origin& origin, int32_t width, int32_t height, uint16_t depth,
                   StoredLayout& layout);

// Reads the flat bytes from the archive. false when some range lies past its end.
bool read_stored(Archive& archive, const StoredLayout& layout, std::vector<uint8_t>& flat);

// What extract makes of flat stored bytes, through the forward primitives:
// the BMP colour table (2^depth entries, left empty at 24 bits) and the
// BMP-ready raster.
void decode_stored(const Origin& origin, const StoredLayout& layout, int32_t width, int32_t height,
                   uint16_t depth, const std::vector<uint8_t>& flat, std::vector<uint8_t>& palette,
                   std::vector<uint8_t>& pixels);

// Plain words for the stored byte at archive offset `at`, which one of the
// ranges holds: "palette entry 5" or "pixel (12, 3)". bits: those of the
// byte that matter (of two pixels a byte, the one they belong to is named).
std::string stored_position(const Origin& origin, const StoredLayout& layout, uint16_t depth,
                            uint64_t at, uint8_t bits = 0xFF);

}  // namespace orvalis::inject
