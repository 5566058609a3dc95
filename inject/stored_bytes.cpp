/*
 * Turns a picture's origin into byte ranges of the archive and uses them both ways: from the
 * archive to a raster, and from an archive offset back to a palette entry or pixel. stored_layout
 * comes first, and the other three rely on the layout it filled. Between read_stored and
 * decode_stored the bytes travel as one flat buffer, palette before pixels.
 */
#include "inject/stored_bytes.h"

#include <cstring>

#include "image/bmp.h"
#include "image/colour.h"
#include "image/raster.h"

namespace orvalis::inject {

bool stored_layout(const Origin& o, int32_t width, int32_t height, uint16_t depth,
                   StoredLayout& layout) {
  // The fields are set only after the last check, so a refused origin leaves the layout empty.
  layout = StoredLayout{};
  if (width <= 0 || height <= 0 || o.pixels == kNoOrigin) return false;
  const uint64_t w = uint64_t(width), h = uint64_t(height);
  uint64_t row_bytes = 0, pixel_bytes = 0;
  switch (o.form) {
    case StoredPixels::kIndexRows:
    case StoredPixels::kColourRows:
      row_bytes = o.form == StoredPixels::kColourRows ? 2 * w : w * depth / 8;
      // Rows must end on a byte: 5 pixels at 4 bits make 20 bits and are refused. A stride wider
      // than the row is a crop.
      if (row_bytes == 0 || o.stride < row_bytes || w * depth % 8 != 0) return false;
      pixel_bytes = row_bytes * h;
      break;
    case StoredPixels::kTiles: {
      const TileGrid& g = o.tiles;
      // With whole tiles covering the picture exactly and tile rows ending on a byte, the size
      // below divides without remainder.
      if (uint64_t(g.across) * g.width != w || uint64_t(g.down) * g.height != h) return false;
      if (uint64_t(g.width) * depth % 8 != 0) return false;
      pixel_bytes = w * h * depth / 8;
      break;
    }
    case StoredPixels::kUnknown:
      return false;
  }
  if ((o.form == StoredPixels::kColourRows) != (depth == 24)) return false;
  if (depth != 24 && (o.palette == kNoOrigin || o.colours == 0 || o.colours > 256)) return false;
  // Half the 32-bit range leaves room for the palette's at most 512 bytes, so total() and the flat
  // offsets cannot wrap.
  if (pixel_bytes > UINT32_MAX / 2) return false;
  layout.palette_bytes = depth == 24 ? 0 : 2 * o.colours;
  layout.pixel_bytes = uint32_t(pixel_bytes);
  layout.row_bytes = uint32_t(row_bytes);

  if (layout.palette_bytes != 0) layout.ranges.push_back({o.palette, layout.palette_bytes, 0});
  uint32_t flat = layout.palette_bytes;
  if (o.form == StoredPixels::kTiles || o.stride == row_bytes) {
    layout.ranges.push_back({o.pixels, layout.pixel_bytes, flat});  // the rows lie back to back
  } else {
    // A 64-pixel crop at 8 bits from a 256-byte stride, behind a 512-byte palette: row 2 is read
    // from o.pixels + 512 and held at flat 640.
    for (uint64_t r = 0; r < h; ++r, flat += uint32_t(row_bytes))
      layout.ranges.push_back({o.pixels + r * o.stride, uint32_t(row_bytes), flat});
  }
  return true;
}

bool read_stored(Archive& archive, const StoredLayout& layout, std::vector<uint8_t>& flat) {
  flat.resize(layout.total());
  // The rows of a crop in one read of the canvas rows they lie on, when
  // that is not much more than they are.
  const size_t rows = layout.ranges.size() - (layout.palette_bytes != 0 ? 1 : 0);
  if (rows > 2) {
    const StoredRange& first = layout.ranges[layout.ranges.size() - rows];
    const StoredRange& last = layout.ranges.back();
    const uint64_t span = last.offset + last.length - first.offset;
    // For 100 rows of 64 bytes, a stride of 256 spans 25,408 bytes against a limit of 25,600 and
    // takes one read; a stride of 512 spans 50,752 and is read row by row.
    if (span <= 4 * uint64_t(layout.pixel_bytes)) {
      std::vector<uint8_t> canvas(static_cast<size_t>(span));
      if (archive.read_at(first.offset, canvas.data(), canvas.size()) != canvas.size())
        return false;
      for (size_t i = layout.ranges.size() - rows; i < layout.ranges.size(); ++i) {
        const StoredRange& r = layout.ranges[i];
        std::memcpy(flat.data() + r.flat, canvas.data() + (r.offset - first.offset), r.length);
      }
      // ranges[0] is the palette only when palette_bytes is not zero; otherwise it is the first
      // row, already copied.
      const StoredRange& p = layout.ranges[0];
      return layout.palette_bytes == 0 ||
             archive.read_at(p.offset, flat.data() + p.flat, p.length) == p.length;
    }
  }
  for (const StoredRange& r : layout.ranges)
    if (archive.read_at(r.offset, flat.data() + r.flat, r.length) != r.length) return false;
  return true;
}

void decode_stored(const Origin& o, const StoredLayout& layout, int32_t width, int32_t height,
                   uint16_t depth, const std::vector<uint8_t>& flat, std::vector<uint8_t>& palette,
                   std::vector<uint8_t>& pixels) {
  const uint32_t stride = bmp_stride(width, depth);
  const uint32_t w = uint32_t(width), h = uint32_t(height);
  // The zeros remain as row padding: 10 pixels at 4 bits fill 5 bytes of an 8-byte stride.
  pixels.assign(size_t(stride) * h, 0);
  palette.clear();
  const uint8_t* stored = flat.data() + layout.palette_bytes;
  if (depth == 24) {
    dec_ss_hc(stored, pixels.data(), w, h);
    return;
  }
  palette.assign(bmp_palette_bytes(depth), 0);
  dec_ss_pal(flat.data(), palette.data(), o.colours);
  std::vector<uint8_t> rows;
  if (o.form == StoredPixels::kTiles) {
    rows.resize(layout.pixel_bytes);
    const TileGrid& g = o.tiles;
    tile2rect(stored, rows.data(), g.across, g.down, g.width, g.height, depth);
    stored = rows.data();
  }
  const size_t row_bytes = size_t(w) * depth / 8;
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(pixels.data() + size_t(y) * stride, stored + y * row_bytes, row_bytes);
}

std::string stored_position(const Origin& o, const StoredLayout& layout, uint16_t depth,
                            uint64_t at, uint8_t bits) {
  uint64_t flat = 0;
  for (const StoredRange& r : layout.ranges)
    if (at >= r.offset && at - r.offset < r.length) flat = r.flat + (at - r.offset);
  if (flat < layout.palette_bytes) return "palette entry " + std::to_string(flat / 2);
  const uint64_t p = flat - layout.palette_bytes;
  const uint64_t bits_per_pixel = depth == 24 ? 16 : depth;
  uint64_t x = 0, y = 0;
  if (o.form == StoredPixels::kTiles) {
    // Tile rows of `unit` bytes: band, then tile, then row within the tile.
    const TileGrid& g = o.tiles;
    // With 8 x 8 tiles, 4 across, at 8 bits, byte 364 gives k = 45: band 1, tile 1, row 5, so
    // pixel (12, 13).
    const uint64_t unit = uint64_t(g.width) * bits_per_pixel / 8, k = p / unit;
    const uint64_t band = k / (uint64_t(g.across) * g.height);
    const uint64_t in_band = k % (uint64_t(g.across) * g.height);
    y = band * g.height + in_band % g.height;
    x = in_band / g.height * g.width + p % unit * 8 / bits_per_pixel;
  } else {
    y = p / layout.row_bytes;
    x = p % layout.row_bytes * 8 / bits_per_pixel;
  }
  // The first pixel of the byte whose bits are asked about, left pixel high.
  if (depth < 8)
    for (uint32_t shift = 8 - depth; shift < 8 && (bits >> shift & ((1u << depth) - 1)) == 0;
         shift -= depth)
      ++x;
  return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

}  // namespace orvalis::inject
