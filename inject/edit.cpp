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

// The file's pixel i as R, G, B, A.
const uint8_t* file_rgba(const PictureFile& f, size_t i) {
  return f.indexed ? &f.palette[4 * size_t(f.pixels[i])] : &f.pixels[4 * i];
}

// The verdict needs no setting: a fresh PlannedEdit is already kRefused.
PlannedEdit refused(std::string why) {
  PlannedEdit e;
  e.why = std::move(why);
  return e;
}

}  // namespace

std::string size_mismatch(const KnownPicture& k, const PictureFile& f) {
  if (f.width == k.width && f.height == k.height) return "";
  return "is " + std::to_string(f.width) + " x " + std::to_string(f.height) + "; the picture is " +
         std::to_string(k.width) + " x " + std::to_string(k.height);
}

bool file_colours(const KnownPicture& k, const uint8_t* raster, const PictureFile& f, bool pal0,
                  FileColours& out, std::string& why) {
  why = size_mismatch(k, f);
  if (!why.empty()) return false;
  const uint32_t w = uint32_t(k.width), h = uint32_t(k.height);
  const size_t count = size_t(w) * h;
  out = FileColours{};
  out.old.resize(count);
  unpack_indices(raster, bmp_stride(k.width, k.depth), w, h, k.depth, out.old.data());
  out.keys.resize(count);
  out.inexact.assign(count, 0);
  const bool background = k.set != nullptr && k.set->background_zero;
  // A colour of the file as a key, and whether it had to be rounded.
  const auto key_of = [&](const uint8_t* rgba, uint8_t& inexact) -> uint16_t {
    inexact = 0;
    if ((background && rgba[3] == 0) || (pal0 && rgba[0] == 1 && rgba[1] == 1 && rgba[2] == 1))
      return kBackground;
    const uint8_t bgr[3] = {rgba[2], rgba[1], rgba[0]};
    if (((rgba[0] | rgba[1] | rgba[2]) & ~kGrid) != 0) inexact = 1;
    return colour_key(bgr);
  };
  std::vector<uint64_t> seen(1u << 10, 0);  // a bit a key
  // Pixel i, of that key and colour: the first of its key is kept.
  const auto first_sight = [&](uint16_t key, const uint8_t* rgba, size_t i) {
    if ((seen[key >> 6] >> (key & 63) & 1) != 0) return;
    seen[key >> 6] |= uint64_t(1) << (key & 63);
    out.firsts.push_back({key, {rgba[0], rgba[1], rgba[2]}, uint32_t(i)});
  };
  // An indexed file's table worked out once, entry by entry; a pixel is
  // then its entry's (and the first pixel of a key the first of an entry).
  uint16_t entry_key[256];
  uint8_t entry_inexact[256];
  bool met[256] = {};
  const size_t entries = f.indexed ? std::min<size_t>(f.palette.size() / 4, 256) : 0;
  for (size_t e = 0; e < entries; ++e) entry_key[e] = key_of(&f.palette[4 * e], entry_inexact[e]);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = f.indexed ? f.pixels[i] : entries;
    if (entry < entries) {
      out.keys[i] = entry_key[entry];
      out.inexact[i] = entry_inexact[entry];
      if (!met[entry]) {
        met[entry] = true;
        first_sight(entry_key[entry], &f.palette[4 * entry], i);
      }
      continue;
    }
    const uint8_t* rgba = file_rgba(f, i);
    out.keys[i] = key_of(rgba, out.inexact[i]);
    first_sight(out.keys[i], rgba, i);
  }
  return true;
}

PlannedEdit paletted_edit(const KnownPicture& k, const std::vector<uint8_t>& palette,
                          const StoredLayout& layout, const std::vector<uint8_t>& source,
                          const std::vector<uint8_t>& indices, const std::vector<uint8_t>& table,
                          bool pal0) {
  const uint32_t w = uint32_t(k.width), h = uint32_t(k.height);
  const uint32_t colours = k.origin.colours;
  const uint32_t bmp_row = bmp_stride(k.width, k.depth);
  PlannedEdit e;
  std::vector<uint8_t> packed(size_t(bmp_row) * h, 0);
  pack_indices(indices.data(), w, h, k.depth, packed.data(), bmp_row);
  e.verdict = Verdict::kChanged;
  e.stored = source;
  e.expect_palette = palette;
  for (uint32_t i = 0; i < colours; ++i) {
    const uint8_t* entry = &table[4 * i];
    if (std::memcmp(entry, &palette[4 * i], 3) == 0) continue;  // its word stays as it is
    if (pal0 && i == 0) continue;  // shown as 01 01 01 whatever it holds: left alone
    e.rounded_colours += enc_ss_pal(entry, e.stored.data() + 2 * i, 1);
    uint8_t* expect = &e.expect_palette[4 * i];
    for (int c = 0; c < 3; ++c) expect[c] = uint8_t(entry[c] & kGrid);
  }
  e.expect_pixels = std::move(packed);
  uint8_t* pixels = e.stored.data() + layout.palette_bytes;
  if (k.origin.form == StoredPixels::kTiles) {
    // The raster of stored rows (no padding), then back into its tiles.
    std::vector<uint8_t> raster(layout.pixel_bytes, 0);
    pack_indices(indices.data(), w, h, k.depth, raster.data(), w * k.depth / 8);
    const TileGrid& g = k.origin.tiles;
    rect2tile(raster.data(), pixels, g.across, g.down, g.width, g.height, k.depth);
  } else {
    pack_indices(indices.data(), w, h, k.depth, pixels, layout.row_bytes);
  }
  if (e.stored == source) {  // the same bytes: only the file's form differed
    e = PlannedEdit{};
    e.verdict = Verdict::kUnchanged;
  }
  return e;
}

PlannedEdit direct_colour_edit(const KnownPicture& k, const uint8_t* raster,
                               const StoredLayout& layout, const std::vector<uint8_t>& source,
                               const PictureFile& f) {
  if (std::string why = size_mismatch(k, f); !why.empty()) return refused(std::move(why));
  if (source.size() != layout.total() || !k.kept) return refused("its stored bytes were not read");
  const uint32_t w = uint32_t(k.width), h = uint32_t(k.height);
  const size_t stride = bmp_stride(k.width, 24);
  std::vector<uint8_t> rows(stride * h, 0);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = &rows[y * stride];
    if (f.indexed) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* rgba = file_rgba(f, size_t(y) * w + x);
        row[3 * x] = rgba[2];
        row[3 * x + 1] = rgba[1];
        row[3 * x + 2] = rgba[0];
      }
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
  for (uint8_t& b : rows) b &= kGrid;
  e.expect_pixels = std::move(rows);
  if (e.stored == source) {  // rounded away: the same colour words
    e = PlannedEdit{};
    e.verdict = Verdict::kUnchanged;
  }
  return e;
}

}  // namespace orvalis::inject
