#pragma once
// The edited files of one stored palette, settled together: every pixel
// is stored as an index of the palette that has its colour (its old index
// where that still has it), and a colour the palette does not hold is
// stored only by changing an entry no other picture shows:
//   - an entry whose every user is handed over showing the same new colour
//     in its place (a deliberate recolouring of all of them), or
//   - a free entry: one no picture drawn from that palette uses, and no
//     picture reads as pixels or as what it is found by;
// else, asked to, the nearest colour of the palette; else the file is
// refused, naming the pictures the change would alter.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "extract/archive.h"
#include "inject/byte_users.h"
#include "inject/edit.h"

namespace orvalis::inject {

// A palette entry the plan gives a new colour.
struct EntryChange {
  uint32_t entry;
  uint8_t rgb[3];   // as the file gives it
  bool recoloured;  // every picture that showed it is handed over with the change
};

struct PaletteMember {
  size_t picture;                       // in Catalogue::pictures
  const std::vector<uint8_t>* palette;  // its colour table as extract writes it
  const FileColours* colours;
  // The plan: indices (one a pixel) and colour table (BMP), or a refusal.
  std::vector<uint8_t> indices, table;
  bool refused = false;
  std::string why;
  bool nearest_helps = false;  // the refusal is of a new colour
  uint32_t nearest_pixels = 0;
  std::vector<EntryChange> changes;
};

struct PaletteRules {
  bool pal0 = false;
  bool nearest = false;  // a new colour no entry can take becomes the nearest one
  // How a picture is named in a refusal ("portraits/FACE_000.PNG").
  std::function<std::string(size_t picture)> name;
};

// Plans `members` (all of one origin.palette and colour count; their own
// files say what they show, so they are not counted as other users of an
// entry). `source` is read for the palettes of the pictures that show the
// members' pixels under other palettes, so that where several entries have
// a colour, the one is chosen under which those keep their look.
void plan_palette(std::vector<PaletteMember>& members, const Catalogue& catalogue,
                  const ByteUsers& users, const PaletteRules& rules, Archive& source);

}  // namespace orvalis::inject
