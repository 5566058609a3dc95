// Meeting scenes: four 320 x 240 pictures at 8 bits, MEET00 .. MEET03.
// Scene i's pixels are the 131072 bytes at the offset of its pixel entry: a
// 512 x 256 raster, one byte a pixel, rows of 512 bytes, top row first, of
// which the scene is the top-left 320 x 240. Its palette, 256 colour words,
// lies 9440 bytes past the offset of another entry, in this order (not
// ascending):
//   scene  pixels  palette
//   0      649     653
//   1      650     658
//   2      651     656
//   3      652     659
// Rows of 320 bytes are a multiple of 4, so the crop goes out as it is.
#include <cstdio>

#include "extract/extractors.h"
#include "image/colour.h"
#include "image/raster.h"

namespace orvalis {

namespace {

constexpr size_t kRasterBytes = 512 * 256;
constexpr uint64_t kPaletteSkip = 9440;
constexpr size_t kPaletteBytes = 512;

struct Meeting {
  int pixels_entry, palette_entry;
};
constexpr Meeting kMeetings[] = {{649, 653}, {650, 658}, {651, 656}, {652, 659}};

}  // namespace

Result dec_backm_p(Extraction& x, const Directory& dir) {
  // One buffer takes in turn each scene's palette and its pixels.
  auto buffer = block_buffer(kRasterBytes);
  if (!buffer) return kNoMemory;
  uint8_t* const b = buffer.get();

  for (int i = 0; i < 4; ++i) {
    const Meeting& m = kMeetings[i];
    const uint64_t palette_at = uint64_t(dir[size_t(m.palette_entry)]) + kPaletteSkip;
    if (read_block(x, palette_at, b, kPaletteBytes) != kOk) return kReadFailed;
    uint8_t palette[256 * 4];
    dec_ss_pal(b, palette, 256);

    const uint64_t pixels_at = dir[size_t(m.pixels_entry)];
    if (read_block(x, pixels_at, b, kRasterBytes) != kOk) return kReadFailed;
    char name[16];
    std::snprintf(name, sizeof name, "MEET%02d", i);
    if (const Result r = cutimage(b, b, 512, 256, 320, 240, 0, 0, 8); r != kOk)
      return x.failure.record(r, "cutimage");
    const Origin origin =
        indexed_origin(palette_at, 256, pixels_at, 512);  // on its 512-wide raster
    const Picture picture{name, palette, b, 320, 240, 8, origin};
    if (const Result r = x.sink.write(picture); r != kOk) return x.failure.record(r, "bmp_out");
  }
  return kOk;
}

}  // namespace orvalis
