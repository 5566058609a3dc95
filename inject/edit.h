#pragma once
// One edited picture file against the picture extract makes from SOURCE:
// unchanged, refused (and why), or changed, with the stored bytes that make
// the archive hold it and the picture extract will then make.
//
// - 24-bit pictures (direct colour) take any picture of the same size; each
//   colour goes back into its colour word (component >> 3, bit 15 kept).
// - Paletted pictures take an indexed picture of the same size whose indices
//   fit the stored palette (extra palette entries that no pixel uses are
//   passed over: editors pad palettes), its palette written back where it
//   differs; or a true-colour one whose every colour is, after rounding, an
//   entry of the picture's palette (a pixel keeps its index where that entry
//   is its colour, else takes the first entry that is).
// - With pal0 (pictures extracted with --pal0), palette entry 0 given as
//   01 01 01 means unchanged.
// A component whose three low bits are not 0 is rounded down and counted.
// Alpha is passed over.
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
  std::vector<uint8_t> stored;  // kChanged: the new flat stored bytes
  // kChanged: the colour table and raster extract makes from the new bytes.
  std::vector<uint8_t> expect_palette, expect_pixels;
};

// picture: kept, with its layout; source: its flat stored bytes in SOURCE.
PlannedEdit plan_edit(const KnownPicture& picture, const StoredLayout& layout,
                      const std::vector<uint8_t>& source, const PictureFile& file, bool pal0);
// The same with the picture's raster given apart (its palette kept).
PlannedEdit plan_edit(const KnownPicture& picture, const uint8_t* pixels,
                      const StoredLayout& layout, const std::vector<uint8_t>& source,
                      const PictureFile& file, bool pal0);

}  // namespace orvalis::inject
