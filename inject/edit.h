#pragma once
// One edited picture file against the picture extract makes from SOURCE.
// What the file shows is what the user means: each pixel is taken by its
// colour, never by the file's palette order, size or padding (editors
// reorder, trim and pad palettes as they please).
//
// - 24-bit pictures (direct colour) take any picture of the same size; each
//   colour goes back into its colour word (component >> 3, bit 15 kept).
// - Paletted pictures: each pixel's colour, rounded to 5 bits a component,
//   is looked up in the stored palette (see palette_plan.h, which settles
//   every file of one palette together). Here the file is read into those
//   colours, and the indices and palette settled on become stored bytes.
// - Palette entry 0 as the background: with pal0 (pictures extracted with
//   --pal0) a pixel of 01 01 01 stands for entry 0, and in the sets drawn
//   over entry 0 so does a fully transparent pixel.
// A component whose three low bits are not 0 is rounded down and counted.
// Alpha is otherwise passed over.
#include <cstdint>
#include <string>
#include <vector>

#include "image/picture_file.h"
#include "inject/catalogue.h"
#include "inject/stored_bytes.h"

namespace orvalis::inject {

enum class Verdict { kUnchanged, kChanged, kRefused };

struct PlannedEdit {
  Verdict verdict = Verdict::kRefused;
  std::string why;  // kRefused: what is wrong, in plain words
  uint32_t rounded_pixels = 0, rounded_colours = 0;
  uint32_t nearest_pixels = 0;  // new colours taken as the nearest palette colour
  std::vector<uint8_t> stored;  // kChanged: the new flat stored bytes
  // kChanged: the colour table and raster extract makes from the new bytes.
  std::vector<uint8_t> expect_palette, expect_pixels;
};

// A pixel's colour after rounding: blue, green, red at 5 bits in bits 10-14,
// 5-9 and 0-4 (as a colour word holds them, swapped), or kBackground.
constexpr uint16_t kBackground = 0x8000;

inline uint16_t colour_key(const uint8_t* bgr) {
  return uint16_t(uint32_t(bgr[0] >> 3) << 10 | uint32_t(bgr[1] >> 3) << 5 | uint32_t(bgr[2] >> 3));
}

// What a paletted picture's file shows, pixel by pixel, held until every
// file of its palette has been read.
struct FileColours {
  std::vector<uint16_t> keys;    // per pixel, top row first: colour_key or kBackground
  std::vector<uint8_t> old;      // the picture's indices in SOURCE, the same order
  std::vector<uint8_t> inexact;  // 1 where the file's colour had to be rounded
  // Each colour of the file once, with its first pixel and its colour as
  // the file gives it (red, green, blue), for the words of a refusal.
  struct First {
    uint16_t key;
    uint8_t rgb[3];
    uint32_t pixel;
  };
  std::vector<First> firsts;
};

// Reads the file's colours against picture `k` (raster: its BMP-ready
// indices). false with `why` when the file cannot stand for it.
bool file_colours(const KnownPicture& k, const uint8_t* raster, const PictureFile& file, bool pal0,
                  FileColours& out, std::string& why);

// The stored bytes of paletted picture `k` (its colour table as extract
// writes it: `palette`) given its new indices (one a pixel) and palette
// (BMP colour table; entries that differ from `palette`
// are written into their colour words). Unchanged when the stored bytes
// come out as they were.
PlannedEdit paletted_edit(const KnownPicture& k, const std::vector<uint8_t>& palette,
                          const StoredLayout& layout, const std::vector<uint8_t>& source,
                          const std::vector<uint8_t>& indices, const std::vector<uint8_t>& table,
                          bool pal0);

// A 24-bit picture's edit, whole. Refused when the size differs.
PlannedEdit direct_colour_edit(const KnownPicture& k, const uint8_t* raster,
                               const StoredLayout& layout, const std::vector<uint8_t>& source,
                               const PictureFile& file);

// "is 47 x 48; the picture is 48 x 48", or "" when the sizes agree.
std::string size_mismatch(const KnownPicture& k, const PictureFile& file);

}  // namespace orvalis::inject
