/*
 * Joins palettes, two pictures and a reordered strip into battle records of one fixed size and
 * places them at consecutive archive entries. The sample path draws on canvases, collects their
 * bytes in a BattleParts and hands it to battle_record. That function tiles the strip itself, so
 * callers pass a plain raster and must not tile it first.
 */
#include "tools/builder/battle_blocks.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "tools/builder/art.h"

namespace orvalis::builder {

Bytes battle_record(const BattleParts& p) {
  return join_parts({{p.palette4, 32},
                     {p.picture4, 65536},
                     {p.palette8, 512},
                     {p.picture8, 131072},
                     {p.strip_palette, 512},
                     {tile_strip(p.strip), 32768}},
                    "battle record");
}

Bytes tile_strip(const Bytes& raster) {
  // The loops below read up to byte 32767 without a check, so a shorter raster would be read past
  // its end.
  if (raster.size() != 512 * 64) throw std::invalid_argument("a strip is 512 x 64");
  Bytes tiles;
  for (int band = 0; band < 8; ++band)
    for (int tile = 0; tile < 64; ++tile)
      for (int row = 0; row < 8; ++row) {
        // Band 1, tile 2, row 3 starts at raster byte (8 + 3) * 512 + 16 = 5648 and lands at (64 +
        // 2) * 64 + 3 * 8 = 4248 in the tiles.
        const auto from = raster.begin() + long((band * 8 + row) * 512 + tile * 8);
        tiles.insert(tiles.end(), from, from + 8);
      }
  return tiles;
}

void add_battle_records(ArchiveBuilder& archive, const std::vector<Bytes>& records) {
  for (size_t i = 0; i < records.size(); ++i) archive.place(kBattleFirstEntry + int(i), records[i]);
}

namespace {

std::string battle_name(int n, int sub) {
  char name[16];
  std::snprintf(name, sizeof name, "FLD%03d_%d", n, sub);
  return name;
}

// A ramp over indices 1 .. last - 1, framed and labelled in index last.
Canvas labelled_ramp(int height, int last, const std::string& text) {
  Canvas c(512, height);
  fill_ramp(c, 1, last - 1);
  c.frame(uint16_t(last));
  const int scale = Canvas::fit_scale(text, c.width - 32, c.height - 24);
  // Clears 4 rows above and below the letters, which start at y 12 and are 5 * scale high.
  c.rect(8, 8, c.width - 16, 5 * scale + 8, 0);
  c.text(16, 12, text, uint16_t(last), scale);
  return c;
}

}  // namespace

Bytes sample_battle_record(int n) {
  BattleParts p;
  if (n == 3 || n == 10) {
    p.palette4 = ramp_palette(16, n);
    p.picture4 = labelled_ramp(256, 15, battle_name(n, 0)).packed4();
  } else {
    // Zeros of the full size keep the later parts at their offsets.
    p.palette4 = Bytes(32, 0);
    p.picture4 = Bytes(65536, 0);
  }
  p.palette8 = ramp_palette(256, n);
  p.picture8 = labelled_ramp(256, 255, battle_name(n, 1)).indexed8();

  Canvas strip(512, 64);
  fill_ramp(strip, 1, 254);
  for (int x = 0; x < 512; ++x) strip.at(x, (x / 2) % 64) = 255;  // diagonals through the seams
  strip.frame(255);
  strip.rect(4, 4, 4 * 8 * 6 + 8, 5 * 8 + 8, 0);
  strip.text(8, 8, battle_name(n, 2), 255, 6);
  p.strip_palette = ramp_palette(256, n + 40);
  p.strip = strip.indexed8();
  return battle_record(p);
}

void add_sample_battle(ArchiveBuilder& archive) {
  std::vector<Bytes> records;
  for (int n = 1; n <= kBattleRecords; ++n) records.push_back(sample_battle_record(n));
  add_battle_records(archive, records);
}

}  // namespace orvalis::builder
