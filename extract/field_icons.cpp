// Field icons: one block of 196608 bytes, 393216 bytes past the offset of
// directory entry 604. Nothing in it says where the icons are; the first icon
// palette (group 1, sheet 01) begins with the 8 bytes
//   00 00 88 96 80 88 91 10
// and the first even position from 145920 up to 168446 that holds them is the
// anchor A. Every icon and palette lies at a fixed distance from A (table
// below): group 1's pixels begin 0x23A00 before A and the last palette ends
// 0x6E00 after it, so for every anchor found all of it lies in the block.
//   icon     4 bits a pixel, two a byte, left pixel high; rows of width / 2
//            bytes, top row first, nothing between rows
//   palette  16 colour words (32 bytes)
// 445 icons in 12 groups, written in table order; bytes no row names are not
// read. A range of them is decoded from the whole block, the anchor found
// again for each range.
#include "extract/field_icons.h"

#include <cstdio>
#include <cstring>

#include "extract/extractors.h"
#include "extract/markers.h"
#include "image/byte_view.h"
#include "image/colour.h"

namespace orvalis {

namespace {

constexpr size_t kBlockBytes = kFieldBlockBytes;
constexpr uint64_t kBlockSkip = kFieldBlockSkip;  // from the offset of entry 604
constexpr size_t kSearchFrom = kFieldSearchFrom, kSearchBelow = kFieldSearchBelow;  // even only
constexpr int kIcons = int(kFieldIconPictures);

struct IconSize {
  int width, height;
};

// Sizes of group 6, icons 01 to 10 (entries 0 to 9), then of group 7, icons
// 01 to 05 (entries 10 to 14).
constexpr IconSize kSizeTable[15] = {
    {24, 24}, {24, 32}, {32, 32}, {40, 40}, {48, 40}, {40, 40}, {40, 32}, {16, 40},
    {24, 16}, {32, 16}, {16, 16}, {16, 16}, {8, 8},   {40, 40}, {8, 16},
};

// Group 1: the width of the icons on sheets 01 to 29; all are 32 high.
constexpr int kSheetWidths[29] = {
    24, 32, 24, 24, 24, 24, 24, 32, 24, 24,  // 01-10
    24, 24, 24, 24, 24, 24, 24, 24, 24, 32,  // 11-20
    24, 24, 32, 24, 24, 32, 40, 24, 32,      // 21-29
};

// First and last of a number in the names; {0, 0}: the names leave it out.
struct Span {
  int first, last;
  constexpr bool none() const { return first == 0; }
};

// An icon's size: the same for the whole row, from the sheet (group 1), or
// one size table entry per icon from `entry` on.
struct Sizing {
  IconSize fixed;
  int entry;  // -1: not from the size table
  bool by_sheet;
};
constexpr Sizing fixed(int width, int height) {
  return {{width, height}, -1, false};
}
constexpr Sizing size_table(int entry) {
  return {{0, 0}, entry, false};
}
constexpr Sizing sheet_width(int height) {
  return {{0, height}, -1, true};
}

enum Pixels : bool {
  kOnward,         // each icon's pixels follow the previous icon's, in name order
  kSameEachSheet,  // every sheet starts again at the row's first pixel byte
};

// One row of the layout. Names: FIELD_gg_ss_ii with sheets and icons,
// FIELD_gg_nn with icons only, FIELD_gg with neither. Positions are bytes
// from A. The palette of an icon is at `palette` + (n - 1) * `step`, n the
// sheet where the names have sheets, else the icon's number.
struct FieldRow {
  int group;
  Span sheets, icons;
  Sizing size;
  int pixels;
  Pixels pixels_each_sheet;
  int palette, step;
};

constexpr FieldRow kLayout[] = {
    // group  sheets   icons    size            pixels   each sheet      palette  step
    {1, {1, 29}, {1, 12}, sheet_width(32), -0x23A00, kOnward, 0x0000, 0x20},
    {2, {1, 9}, {1, 4}, fixed(24, 16), 0x05E0, kSameEachSheet, 0x0940, 0x20},
    {2, {}, {10, 10}, fixed(8, 24), 0x08E0, kOnward, 0x0A60, 0},
    {3, {}, {1, 15}, fixed(16, 16), 0x0A80, kOnward, 0x18C0, 0},
    {4, {}, {1, 6}, fixed(24, 24), 0x1200, kOnward, 0x18C0, 0},  // group 3's palette
    {5, {}, {1, 4}, fixed(24, 24), 0x18E0, kOnward, 0x1D60, 0},
    {6, {}, {1, 9}, size_table(0), 0x3480, kOnward, 0x48E0, 0x20},
    {6, {}, {10, 10}, size_table(9), 0x4A20, kOnward, 0x4B40, 0},
    {7, {}, {1, 1}, size_table(10), 0x4B80, kOnward, 0x4C00, 0},
    {7, {}, {2, 5}, size_table(11), 0x4C20, kOnward, 0x5020, 0},
    {8, {}, {1, 5}, fixed(16, 16), 0x50A0, kOnward, 0x5320, 0x20},
    {9, {}, {}, fixed(64, 15), 0x5CC0, kOnward, 0x5EA0, 0},
    {10, {}, {}, fixed(32, 16), 0x5EC0, kOnward, 0x5FC0, 0},
    {11, {}, {}, fixed(16, 16), 0x5FE0, kOnward, 0x6060, 0},
    {12, {}, {1, 11}, fixed(24, 24), 0x6080, kOnward, 0x6DE0, 0},
    {12, {}, {12, 12}, fixed(8, 64), 0x6CE0, kOnward, 0x6DE0, 0},  // right after FIELD_12_11
};

// One icon as the layout places it; positions from A.
struct PlacedIcon {
  int group, second, third;  // naming numbers, -1 where the name has none
  IconSize size;
  int pixels, palette;
};

// Calls visit(icon) for every icon in file order. visit answers the pixel
// bytes the icon took, which the walk steps on by, or a negative number to
// stop the walk.
template <typename Visit>
constexpr void walk_layout(Visit&& visit) {
  for (const FieldRow& row : kLayout) {
    int pixels = row.pixels;
    const Span sheets = row.sheets.none() ? Span{-1, -1} : row.sheets;
    const Span icons = row.icons.none() ? Span{-1, -1} : row.icons;
    for (int ss = sheets.first; ss <= sheets.last; ++ss) {
      if (row.pixels_each_sheet == kSameEachSheet) pixels = row.pixels;
      for (int ii = icons.first; ii <= icons.last; ++ii) {
        const int n = !row.sheets.none() ? ss : !row.icons.none() ? ii : 1;
        IconSize size = row.size.fixed;
        if (row.size.by_sheet) size.width = kSheetWidths[ss - 1];
        if (row.size.entry >= 0) size = kSizeTable[row.size.entry + ii - row.icons.first];
        const PlacedIcon icon{
            row.group, row.sheets.none() ? ii : ss,     row.sheets.none() ? -1 : ii, size,
            pixels,    row.palette + (n - 1) * row.step};
        const int took = visit(icon);
        if (took < 0) return;
        pixels += took;
      }
    }
  }
}

// The layout's extent around A and its icon count.
struct Extent {
  int icons = 0, lowest = 0, highest = 0;
};
constexpr Extent layout_extent() {
  Extent e;
  walk_layout([&e](const PlacedIcon& icon) {
    ++e.icons;
    const int end = icon.pixels + icon.size.width * icon.size.height / 2;
    if (icon.pixels < e.lowest) e.lowest = icon.pixels;
    if (end > e.highest) e.highest = end;
    if (icon.palette + 32 > e.highest) e.highest = icon.palette + 32;
    return icon.size.width * icon.size.height / 2;
  });
  return e;
}
constexpr Extent kExtent = layout_extent();
static_assert(kExtent.icons == kIcons, "the layout holds the 445 icons of the menu line");
static_assert(kExtent.lowest == -0x23A00 && kExtent.highest == 0x6E00,
              "the layout spans 0x23A00 bytes before the anchor to 0x6E00 after it");
static_assert(kSearchFrom + kExtent.lowest == 0 &&
                  kSearchBelow - 2 + kExtent.highest <= kBlockBytes,
              "every anchor the search can find keeps the layout inside the block");

}  // namespace

int32_t fieldicon_out(PictureSink& sink, Failure& failure, int group, int second, int third,
                      const uint8_t* palette, const uint8_t* pixels, int32_t width, int32_t height,
                      Origin origin, const StructureSpan* marker) {
  char name[48];
  if (second < 0)
    std::snprintf(name, sizeof name, "FIELD_%02d", group);
  else if (third < 0)
    std::snprintf(name, sizeof name, "FIELD_%02d_%02d", group, second);
  else
    std::snprintf(name, sizeof name, "FIELD_%02d_%02d_%02d", group, second, third);
  Picture picture{name, palette, pixels, width, height, 4, origin};
  if (marker != nullptr) {
    picture.structure = marker;
    picture.structure_spans = 1;
  }
  if (const Result r = sink.write(picture); r != kOk) return failure.record(r, "bmp_out");
  return width * height / 2;
}

Result dec_fldoj_p(Extraction& x, uint32_t offset) {
  if (x.range.begin >= x.range.end || x.range.begin >= uint32_t(kIcons)) return kOk;
  auto buffer = block_buffer(kBlockBytes);
  if (!buffer) return kNoMemory;
  const uint64_t block_at = uint64_t(offset) + kBlockSkip;
  if (read_block(x, block_at, buffer.get(), kBlockBytes) != kOk) return kReadFailed;
  const ByteView block{buffer.get(), kBlockBytes};

  size_t anchor = kSearchBelow;
  for (size_t at = kSearchFrom; at < kSearchBelow; at += 2)
    if (std::memcmp(block.data + at, kFieldMarker, sizeof kFieldMarker) == 0) {
      anchor = at;
      break;
    }
  if (anchor == kSearchBelow) return x.failure.record(kNotSupported, "FIELD");

  const StructureSpan marker{block_at + anchor, uint32_t(sizeof kFieldMarker),
                             StructureRole::kMarker};
  uint8_t palette[16 * 4];
  uint64_t held = UINT64_MAX;  // the palette position converted last
  Result result = kOk;
  uint32_t index = 0;  // of the icon in set order
  walk_layout([&](const PlacedIcon& icon) {
    const uint32_t n = index++;
    if (n >= x.range.end) return -1;  // the range is done
    if (n < x.range.begin) return icon.size.width * icon.size.height / 2;
    // A negative position turns into a huge one here, which fits nothing.
    const uint64_t pixels = uint64_t(int64_t(anchor) + icon.pixels);
    const uint64_t colours = uint64_t(int64_t(anchor) + icon.palette);
    const uint64_t bytes = uint64_t(icon.size.width) * uint64_t(icon.size.height) / 2;
    // Proved for every anchor by the checks on the layout above; kept so
    // that no edit of the table can ever read outside the block.
    if (!block.fits(pixels, bytes) || !block.fits(colours, 32)) {
      result = x.failure.record(kNotSupported, "FIELD");
      return -1;
    }
    if (colours != held) {  // groups 3 and 4 share one
      dec_ss_pal(block.data + colours, palette, 16);
      held = colours;
    }
    const Origin origin =
        indexed_origin(block_at + colours, 16, block_at + pixels, uint32_t(icon.size.width) / 2);
    const int32_t took =
        fieldicon_out(x.sink, x.failure, icon.group, icon.second, icon.third, palette,
                      block.data + pixels, icon.size.width, icon.size.height, origin, &marker);
    if (took < 0) result = kReported;
    return took;
  });
  return result;
}

}  // namespace orvalis
