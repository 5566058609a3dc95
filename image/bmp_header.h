#pragma once
// The one reader of BMP headers: the gallery asks it for a file's size and
// transparency, read_bmp for everything it decodes. The files may come from
// anywhere, so every field is checked against the bytes actually given.
//
// File header (14 bytes; all numbers little-endian):
//   0 "BM"   2 u32 file size (not trusted)   6 u16, u16 reserved
//   10 u32 offset of the pixel data from the start of the file
// Information header at 14, its first u32 its own size:
//   12 bytes (core): +4 u16 width, +6 u16 height, +8 u16 planes, +10 u16 depth;
//                    colour table entries of 3 bytes (blue, green, red)
//   40 bytes or more: +4 i32 width, +8 i32 height (negative: top row first),
//                    +12 u16 planes, +14 u16 depth, +16 u32 compression,
//                    +20 u32 image bytes, +24 +28 resolutions,
//                    +32 u32 colours used (0: 2^depth), +36 important colours;
//                    colour table entries of 4 bytes (blue, green, red, 0)
//   52 bytes or more: +40 u32 masks red, green, blue; 56 or more: +52 alpha
//   (V4 is 108 bytes, V5 124: colour space and profile fields follow)
// With a 40-byte header, BI_BITFIELDS puts three masks after it and
// BI_ALPHABITFIELDS four. The colour table follows the header and masks.
#include <cstdint>

#include "image/byte_view.h"
#include "image/picture_file.h"

namespace orvalis {

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5,
                   kBiAlphaBitfields = 6;

struct BmpHeader {
  uint32_t pixels_at = 0;  // offset of the pixel data
  uint32_t info_size = 0;  // 12, or 40 and more
  int32_t width = 0;       // pixels, 1 to kMaxPictureFileSide
  int32_t height = 0;      // pixels, 1 to kMaxPictureFileSide
  bool top_down = false;   // rows stored top row first
  uint16_t depth = 0;      // 1, 4, 8, 16, 24 or 32
  uint32_t compression = kBiRgb;
  uint32_t colours_used = 0;  // as the file says; 0 for a core header
  // Red, green, blue, alpha; 0 where the file gives none.
  uint32_t masks[4] = {0, 0, 0, 0};
  uint64_t table_at = 0;     // where the colour table would begin
  uint32_t table_entry = 4;  // bytes per colour table entry: 3 (core) or 4
};

// Reads both headers from the first bytes of a file (head may end anywhere
// after them). Answers null, or what is wrong in plain words ("BMP: ...") for
// a head too short for its headers (and the masks that follow a 40-byte
// one), an information header of another size, planes other than 1, a side
// of 0 or longer than kMaxPictureFileSide, or a depth other than 1, 4, 8, 16,
// 24, 32. The colour table and the pixel rows are not looked at.
const char* read_bmp_header(ByteView head, BmpHeader& out);

// Do the rows of an uncompressed picture (each padded to 4 bytes) lie within
// a file of file_size bytes, from the pixel data offset on?
bool bmp_rows_fit(const BmpHeader& header, uint64_t file_size);

}  // namespace orvalis
