#include "image/encode.h"

#include <cstring>
#include <new>

#include "image/bmp.h"

namespace orvalis {

uint64_t bmp_file_bytes(const Picture& p) {
  if (bmp_check(p.palette, p.pixels, p.width, p.height, p.depth) != kOk) return 0;
  return uint64_t(bmp_stride(p.width, p.depth)) * uint64_t(p.height) + bmp_palette_bytes(p.depth) +
         kBmpHeaderBytes;
}

Result encode_bmp(const Picture& p, std::vector<uint8_t>& out) {
  const uint64_t bytes = bmp_file_bytes(p);
  if (bytes == 0) return kBadArgument;
  try {
    out.resize(size_t(bytes));
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  lay_out_bmp(p, out.data());
  return kOk;
}

size_t bmp_pixel_offset(const Picture& p) {
  return kBmpHeaderBytes + bmp_palette_bytes(p.depth);
}

void lay_out_bmp(const Picture& p, uint8_t* at) {
  bmp_header(at, p.width, p.height, p.depth);
  at += kBmpHeaderBytes;
  const size_t palette_bytes = bmp_palette_bytes(p.depth);
  if (palette_bytes != 0) std::memcpy(at, p.palette, palette_bytes);
  at += palette_bytes;
  // Bottom-up: a raster's first row is the file's last, unless it came
  // bottom row first. Rows built in their place already stay as they are.
  const size_t stride = bmp_stride(p.width, p.depth);
  if (p.rows == RowOrder::kBottomFirst) {
    if (p.pixels != at) std::memcpy(at, p.pixels, stride * size_t(p.height));
    return;
  }
  for (int32_t row = p.height - 1; row >= 0; --row, at += stride)
    std::memcpy(at, p.pixels + size_t(row) * stride, stride);
}

}  // namespace orvalis
