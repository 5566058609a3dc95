#include "image/bmp.h"

#include <cstring>
#include <string>

#include "image/whole_file.h"

namespace orvalis {

namespace {

void put16(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}

void put32(uint8_t* at, uint32_t v) {
  put16(at, v);
  put16(at + 2, v >> 16);
}

bool valid_depth(uint16_t depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 24;
}

}  // namespace

uint32_t bmp_stride(int32_t width, uint16_t depth) {
  const uint64_t bits = uint64_t(uint32_t(width)) * depth;
  return uint32_t(bits % 32 == 0 ? bits / 8 : (bits / 32) * 4 + 4);
}

uint32_t bmp_palette_bytes(uint16_t depth) {
  return depth < 16 ? 4u << depth : 0;
}

Result bmp_check(const uint8_t* palette, const uint8_t* pixels, int32_t width, int32_t height,
                 uint16_t depth) {
  if (!valid_depth(depth)) return kBadArgument;
  if (depth < 16 && palette == nullptr) return kBadArgument;
  if (pixels == nullptr) return kBadArgument;
  if (width <= 0 || height <= 0) return kBadArgument;
  // The file size field is 32 bits: refuse what it cannot describe.
  const uint64_t file_bytes = uint64_t(bmp_stride(width, depth)) * uint64_t(height) +
                              bmp_palette_bytes(depth) + kBmpHeaderBytes;
  if (file_bytes > UINT32_MAX) return kBadArgument;
  return kOk;
}

void bmp_header(uint8_t* out, int32_t width, int32_t height, uint16_t depth) {
  const uint32_t palette_bytes = bmp_palette_bytes(depth);
  const uint32_t image_bytes = bmp_stride(width, depth) * uint32_t(height);
  for (size_t i = 0; i < kBmpHeaderBytes; ++i) out[i] = 0;
  out[0] = 'B';
  out[1] = 'M';
  put32(out + 2, palette_bytes + image_bytes + uint32_t(kBmpHeaderBytes));
  put32(out + 10, palette_bytes + uint32_t(kBmpHeaderBytes));
  put32(out + 14, 40);
  put32(out + 18, uint32_t(width));
  put32(out + 22, uint32_t(height));
  put16(out + 26, 1);
  put16(out + 28, depth);
  put32(out + 34, image_bytes);
}

Result bmp_write_file(const char* path, const uint8_t* palette, const uint8_t* pixels,
                      int32_t width, int32_t height, uint16_t depth, TempWatch* watch,
                      RowOrder rows) {
  const Result checked = bmp_check(palette, pixels, width, height, depth);
  if (checked != kOk) return checked;
  if (path == nullptr) return kBadArgument;
  // The headers and the colour table (at most 256 entries) go out as one
  // piece, then the rows, bottom-up: a raster's first row is the file's last
  // unless it comes bottom row first.
  // A FIFO would block, a device would take the bytes: only a file or a link
  // stands where a picture goes, and either is replaced once the file is whole.
  uint8_t head[kBmpHeaderBytes + (4u << 8)];
  bmp_header(head, width, height, depth);
  const size_t palette_bytes = bmp_palette_bytes(depth);
  if (palette_bytes != 0) std::memcpy(head + kBmpHeaderBytes, palette, palette_bytes);
  const size_t head_size = kBmpHeaderBytes + palette_bytes, stride = bmp_stride(width, depth);
  const size_t body_size = stride * size_t(height);
  if (rows == RowOrder::kBottomFirst)
    return write_head_and_body_file(path, head, head_size, pixels, body_size, watch) ? kOk
                                                                                     : kWriteFailed;
  // The rows of a small picture are put in the file's order here: the system
  // takes dozens of pieces of a few bytes each slower than this one copy.
  constexpr size_t kGatheredBytes = 16384;
  if (body_size <= kGatheredBytes) {
    uint8_t body[kGatheredBytes];
    for (size_t row = 0; row < size_t(height); ++row)
      std::memcpy(body + (size_t(height) - 1 - row) * stride, pixels + row * stride, stride);
    return write_head_and_body_file(path, head, head_size, body, body_size, watch) ? kOk
                                                                                   : kWriteFailed;
  }
  return write_bottom_up_file(path, head, head_size, pixels, stride, size_t(height), watch)
             ? kOk
             : kWriteFailed;
}

}  // namespace orvalis
