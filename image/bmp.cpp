/*
 * Works out the sizes of an uncompressed BMP and writes its header. The stride and palette sizes
 * feed both bmp_check and bmp_header. The latter checks nothing and adds in 32 bits, so bmp_check
 * has to come first.
 */
#include "image/bmp.h"

#include <cstring>

namespace orvalis {

namespace {

// Low byte first on any processor; bits above 16 are dropped, which put32 relies on for its lower
// half.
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
  // Whole 32-bit groups, plus one for a remainder: 3 pixels of 24 bits are 72 bits, so 2 * 4 + 4 =
  // 12 bytes.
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
  // Must precede the casts below, which would turn a negative height into a huge unsigned one.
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
  // Fields not set below, such as compression and colours used, stay 0.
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

}  // namespace orvalis
