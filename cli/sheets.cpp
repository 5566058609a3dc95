/*
 * Sorts a set's decoded frames into groups by a key read from each stem and by palette, draws each
 * group onto one indexed picture, and describes the result as JSON. make_sheets does the grouping
 * and passes each group to draw; sheet_json then reads the frames and places of a finished sheet
 * side by side. A sheet holds pointers into the caller's frame vector, so that vector must stay
 * alive and unmoved for as long as its sheets are used.
 */
#include "cli/sheets.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "image/bmp.h"
#include "image/raster.h"

namespace orvalis::cli {

namespace {

// The frame's number: the digits after its last '_' (KV10100_01_006: 6).
uint32_t frame_number(const std::string& stem) {
  const size_t at = stem.find_last_of('_');
  uint32_t n = 0;
  // A stem without '_' starts the loop at its end and gives 0. The bound on n stops it growing
  // after nine digits, at 999999999 at most, so the product cannot overflow 32 bits.
  for (size_t i = at == std::string::npos ? stem.size() : at + 1; i < stem.size(); ++i)
    if (stem[i] >= '0' && stem[i] <= '9' && n < 100000000) n = n * 10 + uint32_t(stem[i] - '0');
  return n;
}

// Frames of one palette: its colour words at one place, the table of a
// 4-bit frame the first 16 entries of an 8-bit one's.
bool same_palette(const SheetFrame& a, const SheetFrame& b) {
  // Equal colours are not enough: tables read from different places make different groups.
  if (a.origin.palette != b.origin.palette) return false;
  const size_t common = std::min(a.palette.size(), b.palette.size());
  // Only the length both tables have is compared: a 4-bit table of 64 bytes is held against the
  // first 64 of an 8-bit one's 1024.
  return std::equal(a.palette.begin(), a.palette.begin() + long(common), b.palette.begin());
}

Sheet draw(std::string name, const std::vector<const SheetFrame*>& frames) {
  Sheet s;
  s.name = std::move(name);
  s.frames = frames;
  // The depth starts at 0, so the first frame sets the palette, and only a deeper one replaces it.
  // Indices of a 4-bit frame stay valid in an 8-bit table because its first 16 entries are the
  // same.
  for (const SheetFrame* f : frames)
    if (f->depth > s.depth) {
      s.depth = f->depth;
      s.palette = f->palette;  // the deepest frame's table holds the others'
    }
  int32_t cell_w = 1, cell_h = 1;
  for (const SheetFrame* f : frames) {
    cell_w = std::max(cell_w, f->width);
    cell_h = std::max(cell_h, f->height);
  }
  // As near a square as whole cells make it.
  const size_t n = frames.size();
  // The smallest column count whose square holds all frames: 5 frames give 3 columns and, rounding
  // up, (5 + 2) / 3 = 2 rows.
  size_t columns = 1;
  while (columns * columns < n) ++columns;
  const size_t rows = (n + columns - 1) / columns;
  // Each cell brings one pixel of gap, and the one after the last cell is taken off again: 3
  // columns of 32 pixels make 3 * 33 - 1 = 98.
  s.width = int32_t(columns) * (cell_w + 1) - 1;
  s.height = int32_t(rows) * (cell_h + 1) - 1;
  // Drawn at one byte a pixel, so that frames of 4 and 8 bits can share the sheet; the zero fill
  // is what gaps, cell remainders and unused cells show.
  std::vector<uint8_t> indices(size_t(s.width) * size_t(s.height), 0);
  std::vector<uint8_t> frame;
  for (size_t i = 0; i < n; ++i) {
    const SheetFrame& f = *frames[i];
    // With 3 columns and cells of 32 x 48, frame 4 falls in column 1 of row 1, at x 33, y 49.
    const SheetPlace at{int32_t(i % columns) * (cell_w + 1), int32_t(i / columns) * (cell_h + 1)};
    s.places.push_back(at);
    frame.resize(size_t(f.width) * size_t(f.height));
    unpack_indices(f.pixels.data(), bmp_stride(f.width, f.depth), uint32_t(f.width),
                   uint32_t(f.height), f.depth, frame.data());
    // Row by row, since a frame's rows are as wide as the frame and the sheet's are wider.
    for (int32_t y = 0; y < f.height; ++y)
      std::copy_n(&frame[size_t(y) * size_t(f.width)], size_t(f.width),
                  &indices[size_t(at.y + y) * size_t(s.width) + size_t(at.x)]);
  }
  // Packed at the deepest frame's depth: a single 8-bit frame makes the whole sheet 8-bit.
  const uint32_t stride = bmp_stride(s.width, s.depth);
  s.pixels.assign(size_t(stride) * size_t(s.height), 0);
  pack_indices(indices.data(), uint32_t(s.width), uint32_t(s.height), s.depth, s.pixels.data(),
               stride);
  return s;
}

}  // namespace

bool sheet_set(const PictureSet& set) {
  return set.name_parts != NameParts::kPlain;
}

namespace {

// The sheet a picture of the set belongs on ("KV10100_01", "FIELD_03_01",
// "FIELD_06"), from its stem; "" when its name is none of the set's.
std::string key_of(const PictureSet& set, const std::regex& pattern, const std::string& stem) {
  std::smatch m;
  // The pattern has to match the whole stem, not a part of it; its first two groups supply the
  // key.
  if (!std::regex_match(stem, m, pattern)) return "";
  switch (set.name_parts) {
    case NameParts::kBankPalette:
      return m[1].str() + "_" + m[2].str();
    case NameParts::kGroupSheet:
      // The second group may be absent from the match, and the key then ends after the first,
      // without a trailing '_'.
      return "FIELD_" + m[1].str() + (m[2].matched ? "_" + m[2].str() : "");
    case NameParts::kPlain:
      break;
  }
  return "";
}

}  // namespace

std::vector<Sheet> make_sheets(const PictureSet& set, const std::vector<SheetFrame>& frames) {
  // Keys in order of first frame; under each, the palettes in order.
  std::vector<std::string> keys;
  // The map orders its keys by text, so `keys` is kept beside it to hold the order in which they
  // first appear.
  std::map<std::string, std::vector<std::vector<const SheetFrame*>>> by_key;
  const std::regex pattern(set.name_pattern);
  for (const SheetFrame& f : frames) {
    // A frame without a palette, or deeper than 8 bits, cannot go on an indexed sheet and is left
    // out with no message.
    if (f.depth > 8 || f.palette.empty()) continue;
    const std::string key = key_of(set, pattern, f.stem);
    if (key.empty()) continue;
    auto [it, fresh] = by_key.try_emplace(key);
    if (fresh) keys.push_back(key);
    auto& groups = it->second;
    // group[0] is there for every group, as a group is created with its first frame; later frames
    // are compared with that one alone.
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&f](const auto& group) { return same_palette(*group[0], f); });
    if (g == groups.end())
      groups.push_back({&f});
    else
      g->push_back(&f);
  }
  std::vector<Sheet> sheets;
  for (const std::string& key : keys) {
    const auto& groups = by_key[key];
    // The suffix is added only when a key has several palettes, counted from 1 in the order their
    // first frames came.
    for (size_t i = 0; i < groups.size(); ++i)
      sheets.push_back(
          draw(groups.size() == 1 ? key : key + "_p" + std::to_string(i + 1), groups[i]));
  }
  return sheets;
}

std::string sheet_json(const Sheet& sheet, const std::string& image_name) {
  // The ordered form keeps frames in sheet order; the library's default object would sort them by
  // name.
  nlohmann::ordered_json frames = nlohmann::ordered_json::object();
  for (size_t i = 0; i < sheet.frames.size(); ++i) {
    const SheetFrame& f = *sheet.frames[i];
    const SheetPlace& at = sheet.places[i];
    nlohmann::ordered_json frame = {
        {"frame", {{"x", at.x}, {"y", at.y}, {"w", f.width}, {"h", f.height}}},
        {"rotated", false},
        {"trimmed", false},
        {"spriteSourceSize", {{"x", 0}, {"y", 0}, {"w", f.width}, {"h", f.height}}},
        {"sourceSize", {{"w", f.width}, {"h", f.height}}},
        {"number", frame_number(f.stem)},
    };
    // A frame with no known origin has the field left out, rather than a marker value a reader
    // could take for an offset.
    if (f.origin.pixels != kNoOrigin) frame["pixels"] = f.origin.pixels;
    if (f.origin.palette != kNoOrigin) frame["palette"] = f.origin.palette;
    frames[f.stem] = std::move(frame);
  }
  const nlohmann::ordered_json doc = {
      {"frames", std::move(frames)},
      {"meta",
       {{"app", "orvalis"},
        {"image", image_name},
        {"format", sheet.depth == 4 ? "indexed4" : "indexed8"},
        {"size", {{"w", sheet.width}, {"h", sheet.height}}},
        {"scale", "1"}}},
  };
  return doc.dump(1) + "\n";
}

}  // namespace orvalis::cli
