/*
 * Hashes a picture's size and then its pixels, one row at a time, each row first brought to the
 * same form: top row first, three bytes a pixel, blue, green, red. Both overloads must feed
 * exactly the same bytes for the same colours, or a decoded picture would no longer match its
 * extracted file; a change to one belongs in the other too.
 */
#include "cli/shown_digest.h"

#include <vector>

#include "image/bmp.h"

namespace orvalis::cli {

namespace {

// The size first, so that rows of one size are not taken for another's.
void add_size(Sha256& hash, int32_t width, int32_t height) {
  uint8_t size[8];
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first whatever the machine's own order: a width of 258 is hashed as 2, 1, 0, 0.
    size[i] = uint8_t(uint32_t(width) >> (8 * i));
    size[4 + i] = uint8_t(uint32_t(height) >> (8 * i));
  }
  hash.add(size, sizeof size);
}

}  // namespace

Sha256Digest shown_digest(const Picture& p) {
  Sha256 hash;
  add_size(hash, p.width, p.height);
  // Kept from call to call on each thread, so that a run over many pictures does not allocate a
  // row for each.
  thread_local std::vector<uint8_t> row;
  row.resize(size_t(p.width) * 3);
  const uint32_t stride = bmp_stride(p.width, p.depth);
  for (int32_t y = 0; y < p.height; ++y) {
    // In a bottom-first raster of 3 rows, the top row shown is stored row 2.
    const int32_t stored = p.rows == RowOrder::kBottomFirst ? p.height - 1 - y : y;
    const uint8_t* in = p.pixels + size_t(stored) * stride;
    if (p.depth == 24) {
      // row.size() is width * 3, which leaves the padding at the end of the stored row out of the
      // digest.
      hash.add(in, row.size());  // blue, green, red already
      continue;
    }
    for (int32_t x = 0; x < p.width; ++x) {
      const uint8_t* entry = p.palette + 4 * bmp_index(in, x, p.depth);  // blue, green, red, 0
      row[3 * size_t(x)] = entry[0];
      row[3 * size_t(x) + 1] = entry[1];
      row[3 * size_t(x) + 2] = entry[2];
    }
    hash.add(row.data(), row.size());
  }
  return hash.finish();
}

Sha256Digest shown_digest(const PictureFile& f) {
  Sha256 hash;
  add_size(hash, f.width, f.height);
  thread_local std::vector<uint8_t> row;
  row.resize(size_t(f.width) * 3);
  for (int32_t y = 0; y < f.height; ++y) {
    const size_t first = size_t(y) * size_t(f.width);
    for (int32_t x = 0; x < f.width; ++x) {
      // Red, green, blue, alpha: of the palette entry, or of the pixel.
      const uint8_t* rgba = f.indexed ? f.palette.data() + 4 * size_t(f.pixels[first + size_t(x)])
                                      : f.pixels.data() + 4 * (first + size_t(x));
      // Turned round from red, green, blue to the order the other overload hashes; alpha is passed
      // over.
      row[3 * size_t(x)] = rgba[2];
      row[3 * size_t(x) + 1] = rgba[1];
      row[3 * size_t(x) + 2] = rgba[0];
    }
    hash.add(row.data(), row.size());
  }
  return hash.finish();
}

}  // namespace orvalis::cli
