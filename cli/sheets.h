#pragma once
// Sprite sheets: the frames of one sprite bank and palette block
// (soldiers/KV10100_01), or of one field icon group and sheet, laid out on
// one picture, with the frame list beside it as JSON in the frames-hash form
// sprite-sheet tools and game engines import. Frames go in the order the
// extractor hands them over (frame-table order), on a grid of cells as
// large as the largest frame, one pixel apart (palette entry 0: transparent
// with --transparent); each frame at its own size in the top left of its
// cell. A frame number the bank's rules skip leaves a gap in the names, as
// the single files do. The sheet is paletted with the frames' palette;
// frames of one name under several palettes give one sheet a palette
// (KEY_p1, KEY_p2, ...).
#include <cstdint>
#include <string>
#include <vector>

#include "extract/picture_sets.h"
#include "image/picture_sink.h"

namespace orvalis::cli {

// Whether the set's pictures go on sheets: sprite banks and field icons.
bool sheet_set(const PictureSet& set);

// One frame, as extract writes it alone.
struct SheetFrame {
  std::string stem;  // "KV10100_01_001"
  int32_t width = 0, height = 0;
  uint16_t depth = 0;
  Origin origin;
  std::vector<uint8_t> palette;  // BMP colour table
  std::vector<uint8_t> pixels;   // BMP-ready raster, top row first
};

struct SheetPlace {
  int32_t x, y;
};

// A sheet: its frames (one palette), where each lies, and the picture.
struct Sheet {
  std::string name;  // "KV10100_01", or "KV10100_01_p2"
  std::vector<const SheetFrame*> frames;
  std::vector<SheetPlace> places;
  int32_t width = 0, height = 0;
  uint16_t depth = 0;
  std::vector<uint8_t> palette, pixels;  // BMP colour table and raster
};

// The sheets of a set's frames (in the order handed over): frames grouped
// by sheet key and palette, laid out and drawn.
std::vector<Sheet> make_sheets(const PictureSet& set, const std::vector<SheetFrame>& frames);

// The frame list: {"frames": {stem: {"frame", "rotated", "trimmed",
// "spriteSourceSize", "sourceSize", "number", "pixels", "palette"}},
// "meta": {"app", "image", "format", "size", "scale"}}; offsets in DATA.0.
std::string sheet_json(const Sheet& sheet, const std::string& image_name);

}  // namespace orvalis::cli
