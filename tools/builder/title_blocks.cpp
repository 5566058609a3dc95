#include "tools/builder/title_blocks.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "tools/builder/art.h"

namespace orvalis::builder {

const ScanShape& scan_shape(ScanKind kind) {
  static const ScanShape kShapes[] = {
      {{0x50, 0x50, 0x01, 0x40, 0x00, 0xF0}, 320, 240, 8, 512, 76800},
      {{0x50, 0x50, 0x00, 0xA0, 0x00, 0xF0}, 160, 240, 8, 512, 38400},
      {{0x70, 0x70, 0x00, 0x20, 0x00, 0x10}, 32, 16, 4, 32, 256},
  };
  return kShapes[int(kind)];
}

namespace {

void put_bytes(Bytes& out, size_t at, const Bytes& bytes) {
  if (out.size() < at + bytes.size()) out.resize(at + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), out.begin() + long(at));
}

// A block with `part` `skip` bytes in, placed at entry; answers the part's offset.
uint32_t place_after_skip(ArchiveBuilder& archive, int entry, uint32_t skip, const Bytes& part) {
  Bytes block(skip, 0);
  put_bytes(block, skip, part);
  return archive.place(entry, block) + skip;
}

}  // namespace

void put_scan_marker(Bytes& window, size_t at, ScanKind kind) {
  put_bytes(window, at, scan_shape(kind).marker);
}

void put_scan_picture(Bytes& window, size_t at, ScanKind kind, const Bytes& palette,
                      const Bytes& pixels) {
  const ScanShape& shape = scan_shape(kind);
  if (palette.size() != shape.palette_bytes || pixels.size() != shape.pixel_bytes)
    throw std::invalid_argument("scan picture: wrong size of palette or pixels");
  put_scan_marker(window, at, kind);
  put_bytes(window, at + 6, palette);
  put_bytes(window, at + 6 + palette.size(), pixels);
}

uint32_t add_scan_window(ArchiveBuilder& archive, const Bytes& window) {
  return place_after_skip(archive, kScanEntry, kScanSkip, window);
}

uint32_t place_meeting_palette(ArchiveBuilder& archive, int entry, const Bytes& palette) {
  if (palette.size() != 512) throw std::invalid_argument("a meeting palette is 512 bytes");
  return place_after_skip(archive, entry, kMeetingPaletteSkip, palette);
}

uint32_t place_meeting_raster(ArchiveBuilder& archive, int scene, const Bytes& raster) {
  if (raster.size() != kMeetingRasterBytes)
    throw std::invalid_argument("a meeting raster is 512 x 256 bytes");
  return archive.place(kMeetingFirstPixelEntry + scene, raster);
}

Bytes game_over_block(const GameOverParts& p) {
  Bytes block(kGameOverBlockBytes, p.fill);
  const Bytes parts = join_parts({{p.palette1, 32},
                                  {p.raster1, 65536},
                                  {p.palette2, 32},
                                  {p.pixels2, 2208},
                                  {p.pixels3, 2304}},
                                 "game-over block");
  std::copy(parts.begin(), parts.end(), block.begin() + p.start);
  block[7] = p.start;
  return block;
}

namespace {

// A ramp in [first, last - 1] with the name in index last, framed. The top
// edge is a bar two pixels thick, and where there is room "TOP" stands in the
// top left corner, so a picture written upside down shows its marker low.
Canvas labelled(int w, int h, const std::string& text, int first, int last) {
  Canvas c(w, h);
  fill_ramp(c, first, last - 1);
  c.frame(uint16_t(last));
  c.rect(0, 0, w, 2, uint16_t(last));
  const bool top_word = h >= 40;
  if (top_word) {
    c.rect(2, 3, 13, 7, 0);
    c.text(3, 4, "TOP", uint16_t(last), 1);
  }
  // The text on a dark backing, both inside the frame (and below "TOP").
  const int units = int(text.size()) * 4 + 1;
  const int room = top_word ? h - 24 : h - 4;
  const int scale = std::max(1, std::min((w - 2) / units, room / 7));
  const int tw = (units - 2) * scale;
  const int x = (w - tw) / 2, y = (top_word ? 11 : 2) + (room + 2 - 5 * scale) / 2;
  c.rect(std::max(1, x - scale), std::max(2, y - scale), std::min(w - 2, tw + 2 * scale),
         std::min(h - 3, 7 * scale), 0);
  c.text(x, y, text, uint16_t(last), scale);
  return c;
}

// A `w` x `h` picture on a larger canvas whose dropped right and bottom parts
// hold a cross in index `mark` on index 0.
Canvas on_canvas(const Canvas& picture, int cw, int ch, int mark) {
  Canvas c(cw, ch);
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x)
      if (x < picture.width && y < picture.height)
        c.at(x, y) = picture.px[size_t(y * picture.width + x)];
      else if ((x + y) % 16 == 0 || (x - y + 1024) % 16 == 0)
        c.at(x, y) = uint16_t(mark);
  return c;
}

}  // namespace

Bytes sample_scan_window() {
  Bytes window(kScanBytes, 0);
  size_t at = 1000;  // the first screen marker: at most 16502
  auto put = [&](ScanKind kind, const std::string& label, int seed) {
    const ScanShape& s = scan_shape(kind);
    const int colours = 1 << s.depth;
    const Canvas c = labelled(s.width, s.height, label, 1, colours - 1);
    put_scan_picture(window, at, kind, ramp_palette(colours, seed),
                     s.depth == 8 ? c.indexed8() : c.packed4());
    at += 6 + s.palette_bytes + s.pixel_bytes + 2;  // two bytes of nothing between
  };
  const char* const screens[] = {"TITLE_0", "MAP", "OPTION", "READY"};
  put(ScanKind::screen, screens[0], 0);
  for (int n = 1; n <= 7; ++n) put(ScanKind::title, "TITLE_" + std::to_string(n), n);
  put(ScanKind::screen, screens[1], 1);
  for (int n = 0; n < 4; ++n) put(ScanKind::kunshu, "KUNSHU_" + std::to_string(n) + "s", n);
  put(ScanKind::screen, screens[2], 2);
  for (int n = 4; n < 8; ++n) put(ScanKind::kunshu, "KUNSHU_" + std::to_string(n) + "s", n);
  put(ScanKind::screen, screens[3], 3);
  if (window.size() != kScanBytes) throw std::logic_error("the sample scan window overflows");
  return window;
}

void add_sample_titles(ArchiveBuilder& archive) {
  add_scan_window(archive, sample_scan_window());

  for (int i = 0; i < 4; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "MEET%02d", i);
    const Canvas scene = on_canvas(labelled(320, 240, name, 1, 255), 512, 256, 255);
    place_meeting_raster(archive, i, scene.indexed8());
    place_meeting_palette(archive, kMeetingPaletteEntries[i], ramp_palette(256, 10 + i));
  }

  GameOverParts g;
  g.start = 40;
  g.palette1 = ramp_palette(16, 20);
  g.raster1 = on_canvas(labelled(320, 240, "GMOVER_1", 1, 15), 512, 256, 15).packed4();
  g.palette2 = ramp_palette(16, 21);
  g.pixels2 = labelled(184, 24, "GMOVER_2", 1, 15).packed4();
  g.pixels3 = labelled(48, 48, "GMOVER_3", 1, 255).indexed8();
  g.fill = 0xEE;
  archive.place(kGameOverEntry, game_over_block(g));
  // Picture 3 takes the portraits' palette; the sample portraits use this one.
  if (!archive.placed(kGameOverPaletteEntry))
    archive.place(kGameOverPaletteEntry, ramp_palette(256, 0));
}

}  // namespace orvalis::builder
