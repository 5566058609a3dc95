#pragma once
// BMP files as written here: 14-byte file header, 40-byte information header,
// a colour table of 2^depth entries for depths 1, 4 and 8 (none for 24), then
// the pixel rows bottom row first, each padded to a multiple of 4 bytes.
//
//   0  "BM"            2  u32 file size      6  u16 0, u16 0
//   10 u32 pixel data offset (54 + colour table)
//   14 u32 40          18 i32 width          22 i32 height (positive: bottom-up)
//   26 u16 1 plane     28 u16 depth          30 u32 0 (no compression)
//   34 u32 image bytes 38..53 four u32 0 (resolutions, colours used, important)
#include <cstddef>
#include <cstdint>

#include "image/result.h"

namespace orvalis {

constexpr size_t kBmpHeaderBytes = 54;

// Bytes of one BMP row: width * depth bits rounded up to a multiple of 4 bytes.
uint32_t bmp_stride(int32_t width, uint16_t depth);

// Bytes of the colour table: 4 * 2^depth for depths below 16, else 0.
uint32_t bmp_palette_bytes(uint16_t depth);

// The palette index of pixel x of a BMP row of 1, 4 or 8 bits a pixel, the
// leftmost pixel of a byte in its high bits.
inline uint32_t bmp_index(const uint8_t* row, int32_t x, uint16_t depth) {
  if (depth == 8) return row[x];
  const uint32_t bit = uint32_t(x) * depth;
  return uint32_t(row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

// The argument checks every BMP writer makes before it creates anything:
// depth one of 1, 4, 8, 24; a palette for depths below 16; pixels present;
// width and height positive (a zero or negative size is refused).
Result bmp_check(const uint8_t* palette, const uint8_t* pixels, int32_t width, int32_t height,
                 uint16_t depth);

// Fills the 54 header bytes for a picture of that size and depth.
void bmp_header(uint8_t* out, int32_t width, int32_t height, uint16_t depth);

}  // namespace orvalis
