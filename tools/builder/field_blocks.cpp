/*
 * Builds the field icon window from a table of icons, each with a size and two distances from an
 * anchor, one for its pixels and one for its palette. The table is made once and shared. The
 * sample drawer walks it, paints a canvas per icon and hands packed pixels and a palette to the
 * writer, which adds the anchor and checks the bounds before copying. The finished window goes
 * into the archive behind a gap of zeros. Wrong sizes and positions throw std::invalid_argument.
 */
#include "tools/builder/field_blocks.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

#include "tools/builder/art.h"

namespace orvalis::builder {

namespace {

// "FIELD" and each number in two digits.
std::string field_name(std::initializer_list<int> numbers) {
  std::string name = "FIELD";
  // sample_field_window cuts the numbers back out by position, so each must stay at two digits.
  for (int n : numbers) name += "_" + std::string(n < 10 ? "0" : "") + std::to_string(n);
  return name;
}

struct Size {
  int w, h;
};

// Icons first .. of `group`, named FIELD_gg_nn, back to back from `pixels`;
// each takes the next size, and the palette steps by `step` per icon.
void run_of(std::vector<FieldIcon>& out, int group, int first, const std::vector<Size>& sizes,
            long pixels, long palette, long step) {
  for (size_t i = 0; i < sizes.size(); ++i) {
    out.push_back({field_name({group, first + int(i)}), sizes[i].w, sizes[i].h, pixels,
                   palette + long(i) * step});
    // Two pixels share a byte, so a 24 x 24 icon moves the next one on by 288 bytes.
    pixels += long(sizes[i].w * sizes[i].h / 2);
  }
}

std::vector<FieldIcon> make_layout() {
  std::vector<FieldIcon> out;
  // Group 1: 29 sheets of 12 icons, 32 high, back to back before the anchor.
  long at = -0x23A00;
  for (int ss = 1; ss <= 29; ++ss) {
    const bool wide = ss == 2 || ss == 8 || ss == 20 || ss == 23 || ss == 26 || ss == 29;
    const int w = ss == 27 ? 40 : wide ? 32 : 24;
    for (int ii = 1; ii <= 12; ++ii) {
      out.push_back({field_name({1, ss, ii}), w, 32, at, long(ss - 1) * 0x20});
      // 32 rows at two pixels a byte take w * 16 bytes. The widths of the 29 sheets add up to 760,
      // and 760 * 12 * 16 is 145920 or 0x23A00, so the last icon ends exactly at the anchor.
      // Changing one width breaks that.
      at += w * 16;
    }
  }
  // Group 2: the same four 24 x 16 icons on every sheet, one palette a sheet.
  for (int ss = 1; ss <= 9; ++ss)
    for (int ii = 1; ii <= 4; ++ii)
      out.push_back({field_name({2, ss, ii}), 24, 16, 0x5E0 + long(ii - 1) * 0xC0,
                     0x940 + long(ss - 1) * 0x20});
  out.push_back({field_name({2, 10}), 8, 24, 0x8E0, 0xA60});
  run_of(out, 3, 1, std::vector<Size>(15, {16, 16}), 0xA80, 0x18C0, 0);
  run_of(out, 4, 1, std::vector<Size>(6, {24, 24}), 0x1200, 0x18C0, 0);
  run_of(out, 5, 1, std::vector<Size>(4, {24, 24}), 0x18E0, 0x1D60, 0);
  run_of(out, 6, 1,
         {{24, 24}, {24, 32}, {32, 32}, {40, 40}, {48, 40}, {40, 40}, {40, 32}, {16, 40}, {24, 16}},
         0x3480, 0x48E0, 0x20);
  run_of(out, 6, 10, {{32, 16}}, 0x4A20, 0x4B40, 0);
  run_of(out, 7, 1, {{16, 16}}, 0x4B80, 0x4C00, 0);
  run_of(out, 7, 2, {{16, 16}, {8, 8}, {40, 40}, {8, 16}}, 0x4C20, 0x5020, 0);
  run_of(out, 8, 1, std::vector<Size>(5, {16, 16}), 0x50A0, 0x5320, 0x20);
  out.push_back({field_name({9}), 64, 15, 0x5CC0, 0x5EA0});
  out.push_back({field_name({10}), 32, 16, 0x5EC0, 0x5FC0});
  out.push_back({field_name({11}), 16, 16, 0x5FE0, 0x6060});
  run_of(out, 12, 1, std::vector<Size>(11, {24, 24}), 0x6080, 0x6DE0, 0);
  // The eleven icons of 288 bytes end at 0x6CE0, where this one starts; its own 256 bytes end
  // where the palette begins.
  run_of(out, 12, 12, {{8, 64}}, 0x6CE0, 0x6DE0, 0);
  return out;
}

void put_at(Bytes& window, long at, const Bytes& bytes, const char* what) {
  if (window.size() != kFieldWindowBytes)
    throw std::invalid_argument("a field icon window is 196608 bytes");
  // The sign is tested before the cast: -16 as a size_t plus 32 bytes would wrap round to 16 and
  // pass.
  if (at < 0 || size_t(at) + bytes.size() > window.size())
    throw std::invalid_argument(std::string(what) + " outside the field icon window");
  std::copy(bytes.begin(), bytes.end(), window.begin() + at);
}

}  // namespace

const Bytes& field_marker() {
  static const Bytes marker = {0x00, 0x00, 0x88, 0x96, 0x80, 0x88, 0x91, 0x10};
  return marker;
}

const std::vector<FieldIcon>& field_icon_layout() {
  static const std::vector<FieldIcon> layout = make_layout();
  return layout;
}

void put_field_marker(Bytes& window, size_t at) {
  put_at(window, long(at), field_marker(), "the marker");
}

void put_field_icon(Bytes& window, size_t anchor, const FieldIcon& icon, const Bytes& pixels,
                    const Bytes& palette) {
  if (pixels.size() != size_t(icon.width * icon.height / 2) || palette.size() != 32)
    throw std::invalid_argument(icon.name + ": wrong size of pixels or palette");
  // Applies to the twelve icons of group 1's first sheet. The size check above guarantees the
  // eight bytes compared here.
  if (icon.palette_at == 0 &&
      !std::equal(field_marker().begin(), field_marker().end(), palette.begin()))
    throw std::invalid_argument("the palette at the anchor begins with the marker");
  put_at(window, long(anchor) + icon.pixels_at, pixels, icon.name.c_str());
  put_at(window, long(anchor) + icon.palette_at, palette, icon.name.c_str());
}

uint32_t add_field_window(ArchiveBuilder& archive, const Bytes& window) {
  if (window.size() != kFieldWindowBytes)
    throw std::invalid_argument("a field icon window is 196608 bytes");
  // With the entry at 40960, the window starts at 434176, which is the offset answered.
  Bytes block(kFieldWindowSkip + kFieldWindowBytes, 0);
  std::copy(window.begin(), window.end(), block.begin() + kFieldWindowSkip);
  return archive.place(kFieldEntry, block) + kFieldWindowSkip;
}

// The anchor needs 145920 bytes before it for group 1 and 0x6E00 after it, up to the end of group
// 12's palette; 150016 leaves room for both.
Bytes sample_field_window() {
  constexpr size_t kAnchor = 150016;
  Bytes window(kFieldWindowBytes, 0);
  for (const FieldIcon& icon : field_icon_layout()) {
    Canvas c(icon.width, icon.height);
    // The ramp keeps off indices 0 to 3, whose colours the marker replaces in the palette at the
    // anchor, and off 15, the ink.
    fill_ramp(c, 4, 14);
    if (icon.width >= 16 && icon.height >= 16) c.frame(15);
    // The numbers of the name, one to a line, the group first: FIELD_01_02_03
    // shows 01 over 02 over 03. Group 2's sheets share their pixels, so its
    // icons show the group over their own number. An icon too small for all
    // the lines keeps the last ones.
    std::vector<std::string> lines;
    for (size_t at = 6; at + 2 <= icon.name.size(); at += 3)
      lines.push_back(icon.name.substr(at, 2));
    // Each sheet writes the same pixel bytes again, so a sheet number drawn here would show only
    // the last sheet's.
    if (lines.size() == 3 && icon.name.compare(0, 9, "FIELD_02_") == 0)
      lines.erase(lines.begin() + 1);
    while (lines.size() > 1 && icon.height / int(lines.size()) < 7) lines.erase(lines.begin());
    // At least one line is left, so the division is sound. An 8 x 8 icon such as FIELD_07_03 would
    // have 4 rows a line, under the 7 required, and keeps only 03.
    const int line_h = icon.height / int(lines.size());
    const int scale = Canvas::fit_scale("00", icon.width - 2, line_h - 2);
    for (size_t i = 0; i < lines.size(); ++i) {
      // Two digits are 7 x 5 font pixels. A 24 x 32 icon with three lines has 10 rows a line and
      // scale 1, so y is 2, 12 and 22, and x is 8.
      const int y = int(i) * line_h + (line_h - 5 * scale) / 2;
      const int x = (icon.width - 7 * scale) / 2;
      c.rect(x - 1, y - 1, 7 * scale + 2, 5 * scale + 2, 0);
      c.text(x, y, lines[i], 15, scale);
    }
    // The seed depends on the position alone, so icons sharing a palette write identical bytes:
    // 0x18C0 gives 198 for groups 3 and 4 alike.
    Bytes palette = ramp_palette(16, int(icon.palette_at / 0x20));
    if (icon.palette_at == 0)
      std::copy(field_marker().begin(), field_marker().end(), palette.begin());
    put_field_icon(window, kAnchor, icon, c.packed4(), palette);
  }
  return window;
}

void add_sample_field(ArchiveBuilder& archive) {
  add_field_window(archive, sample_field_window());
}

}  // namespace orvalis::builder
