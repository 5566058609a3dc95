/*
 * Works out what an edited picture does to the stored bytes of the picture it replaces. The size
 * and the source bytes are checked first; then 24-bit pictures take the direct-colour path and
 * other depths the palette path. Both compare the edit with what extract gives and stop early when
 * nothing differs. Otherwise they overwrite parts of a copy of the source bytes and build, beside
 * it, the palette and raster that extract should then show, rounded as the stored form rounds
 * them.
 */
#include "inject/edit.h"

#include <algorithm>
#include <cstring>

#include "image/bgr_rows.h"
#include "image/bmp.h"
#include "image/colour.h"
#include "image/raster.h"

namespace orvalis::inject {

namespace {

constexpr uint8_t kGrid = 0xF8;  // the bits a 5-bit component keeps

// The file's pixel i as blue, green, red.
void file_bgr(const PictureFile& f, size_t i, uint8_t* bgr) {
  const uint8_t* rgba = f.indexed ? &f.palette[4 * size_t(f.pixels[i])] : &f.pixels[4 * i];
  bgr[0] = rgba[2];
  bgr[1] = rgba[1];
  bgr[2] = rgba[0];
}

bool same_colour(const uint8_t* a, const uint8_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// A 15-bit key of a colour after rounding.
uint32_t grid_key(const uint8_t* bgr) {
  // Colours that differ only in their three low bits share a key: blue 255, green 8, red 0 gives
  // 31 << 10 | 1 << 5 | 0 = 31776. The key stays below 1 << 15, the size of the table it indexes.
  return uint32_t(bgr[0] >> 3) << 10 | uint32_t(bgr[1] >> 3) << 5 | uint32_t(bgr[2] >> 3);
}

std::string size_words(int32_t width, int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The verdict needs no setting: a fresh PlannedEdit is already kRefused.
PlannedEdit refused(std::string why) {
  PlannedEdit e;
  e.why = std::move(why);
  return e;
}

PlannedEdit plan_direct_colour(const KnownPicture& k, const uint8_t* raster,
                               const StoredLayout& layout, const std::vector<uint8_t>& source,
                               const PictureFile& f) {
  const uint32_t w = uint32_t(k.width), h = uint32_t(k.height);
  const size_t stride = bmp_stride(k.width, 24);
  // Zeroed so that row padding has a fixed value, since the comparison with the raster covers
  // whole rows, padding included.
  std::vector<uint8_t> rows(stride * h, 0);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = &rows[y * stride];
    if (f.indexed) {
      for (uint32_t x = 0; x < w; ++x) file_bgr(f, size_t(y) * w + x, row + 3 * x);
      continue;
    }
    rgba_row_to_bgr(&f.pixels[4 * size_t(y) * w], row, w);
  }
  PlannedEdit e;
  if (std::equal(rows.begin(), rows.end(), raster)) {
    e.verdict = Verdict::kUnchanged;
    return e;
  }
  e.verdict = Verdict::kChanged;
  e.stored = source;
  uint8_t* words = e.stored.data() + layout.palette_bytes;
  e.rounded_pixels = f.indexed ? enc_ss_hc(rows.data(), words, w, h)
                               : enc_ss_hc_rgba(f.pixels.data(), words, size_t(w) * h);
  // Masked only after encoding: the encoder counts rounded pixels from these rows when the file is
  // indexed, and would find none once the low bits were gone.
  for (uint8_t& b : rows) b &= kGrid;
  e.expect_pixels = std::move(rows);
  return e;
}

PlannedEdit plan_paletted(const KnownPicture& k, const uint8_t* raster, const StoredLayout& layout,
                          const std::vector<uint8_t>& source, const PictureFile& f, bool pal0) {
  const uint32_t w = uint32_t(k.width), h = uint32_t(k.height);
  const uint32_t colours = k.origin.colours;
  const size_t count = size_t(w) * h;
  const uint32_t bmp_row = bmp_stride(k.width, k.depth);
  std::vector<uint8_t> current(count);
  unpack_indices(raster, bmp_row, w, h, k.depth, current.data());
  std::vector<uint8_t> table = k.palette;  // what the edit makes of the palette
  std::vector<uint8_t> indices;
  PlannedEdit e;

  if (f.indexed) {
    for (size_t i = 0; i < count; ++i)
      if (f.pixels[i] >= colours)
        return refused("uses palette entry " + std::to_string(f.pixels[i]) +
                       "; the picture's palette has " + std::to_string(colours) + " colours");
    // A shorter palette leaves the remaining entries as they were: with 10 given for 16 colours,
    // entries 10 to 15 keep their values.
    const size_t given = std::min<size_t>(f.palette.size() / 4, colours);
    for (size_t i = 0; i < given; ++i) {
      const uint8_t* rgba = &f.palette[4 * i];
      if (pal0 && i == 0 && rgba[0] == 1 && rgba[1] == 1 && rgba[2] == 1) continue;
      table[4 * i] = rgba[2];
      table[4 * i + 1] = rgba[1];
      table[4 * i + 2] = rgba[0];
    }
    indices = f.pixels;
  } else {
    // The first entry of each colour after rounding.
    std::vector<int16_t> first(1u << 15, -1);
    // Runs from the last entry down so that the lowest index is written last and wins: if entries
    // 3 and 7 share a key, 3 stays.
    for (uint32_t i = colours; i-- > 0;) first[grid_key(&table[4 * i])] = int16_t(i);
    indices.resize(count);
    for (size_t i = 0; i < count; ++i) {
      uint8_t bgr[3];
      file_bgr(f, i, bgr);
      const uint32_t key = grid_key(bgr);
      // The present index is tried first, so a pixel on entry 7 is not moved to an equal entry 3
      // and an untouched picture compares as unchanged.
      uint8_t index = current[i];
      if (grid_key(&table[4 * size_t(index)]) != key) {
        if (first[key] < 0)
          return refused("the colour " + std::to_string(bgr[2]) + " " + std::to_string(bgr[1]) +
                         " " + std::to_string(bgr[0]) + " of pixel (" + std::to_string(i % w) +
                         ", " + std::to_string(i / w) + ") is none of the picture's " +
                         std::to_string(colours) + " palette colours");
        index = uint8_t(first[key]);
      }
      if (!same_colour(bgr, &table[4 * size_t(index)])) ++e.rounded_pixels;
      indices[i] = index;
    }
  }

  if (indices == current && table == k.palette) {
    // Clears rounded_pixels too: a true-colour pixel of 255 over an entry of 248 was counted, yet
    // changes no index.
    e = PlannedEdit{};
    e.verdict = Verdict::kUnchanged;
    return e;
  }
  e.verdict = Verdict::kChanged;
  e.stored = source;
  e.expect_palette = k.palette;
  for (uint32_t i = 0; i < colours; ++i) {
    uint8_t* entry = &table[4 * i];
    // Matters for an entry shown as 01 01 01 under pal0: encoding it again would round 1 down to 0
    // and lose the stored colour.
    if (std::memcmp(entry, &k.palette[4 * i], 3) == 0) continue;  // its word stays as it is
    e.rounded_colours += enc_ss_pal(entry, e.stored.data() + 2 * i, 1);
    uint8_t* expect = &e.expect_palette[4 * i];
    for (int c = 0; c < 3; ++c) expect[c] = uint8_t(entry[c] & kGrid);
    if (pal0 && i == 0) expect[0] = expect[1] = expect[2] = 1;  // as extract forces it
  }
  e.expect_pixels.assign(size_t(bmp_row) * h, 0);
  pack_indices(indices.data(), w, h, k.depth, e.expect_pixels.data(), bmp_row);
  uint8_t* pixels = e.stored.data() + layout.palette_bytes;
  if (k.origin.form == StoredPixels::kTiles) {
    // The raster of stored rows (no padding), then back into its tiles.
    std::vector<uint8_t> raster(layout.pixel_bytes, 0);
    // Stored rows are shorter than BMP rows: 10 pixels at 4 bits take 5 bytes here, but 8 in
    // expect_pixels.
    pack_indices(indices.data(), w, h, k.depth, raster.data(), w * k.depth / 8);
    const TileGrid& g = k.origin.tiles;
    rect2tile(raster.data(), pixels, g.across, g.down, g.width, g.height, k.depth);
  } else {
    pack_indices(indices.data(), w, h, k.depth, pixels, layout.row_bytes);
  }
  return e;
}

}  // namespace

PlannedEdit plan_edit(const KnownPicture& k, const StoredLayout& layout,
                      const std::vector<uint8_t>& source, const PictureFile& f, bool pal0) {
  return plan_edit(k, k.pixels.data(), layout, source, f, pal0);
}

PlannedEdit plan_edit(const KnownPicture& k, const uint8_t* pixels, const StoredLayout& layout,
                      const std::vector<uint8_t>& source, const PictureFile& f, bool pal0) {
  // Must come first, as the planners index the file's pixels by the picture's width and height.
  if (f.width != k.width || f.height != k.height)
    return refused("is " + size_words(f.width, f.height) + "; the picture is " +
                   size_words(k.width, k.height));
  // The planners write at offsets taken from the layout without checking them, so the source bytes
  // must have exactly its total size.
  if (source.size() != layout.total() || !k.kept) return refused("not read from SOURCE");
  if (k.depth == 24) return plan_direct_colour(k, pixels, layout, source, f);
  return plan_paletted(k, pixels, layout, source, f, pal0);
}

}  // namespace orvalis::inject
