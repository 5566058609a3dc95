#include "gallery/picture_header.h"

#include <cstring>

#include "image/bmp_header.h"
#include "io/files.h"

namespace orvalis::gallery {

namespace {

Result read_bmp(ByteView v, uint64_t file_size, PictureHeader& out) {
  BmpHeader h;
  if (read_bmp_header(v, h) != nullptr) return kNotSupported;
  // Uncompressed rows are padded to 4 bytes; they must all be in the file.
  const bool uncompressed = h.compression == kBiRgb || h.compression == kBiBitfields ||
                            h.compression == kBiAlphaBitfields;
  if (uncompressed && !bmp_rows_fit(h, file_size)) return kNotSupported;
  const bool alpha = h.depth == 32 && h.masks[3] != 0 &&
                     (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields);
  out = PictureHeader{PictureFormat::bmp, h.width, h.height, h.depth, alpha, h.depth <= 8};
  return kOk;
}

constexpr uint32_t kPngMaxLength = 0x7FFFFFFF;

// Colour types and the bit depths each allows, as a set of bits (1|2|4|8|16).
struct PngType {
  uint8_t colour_type;
  unsigned depths;
};
constexpr PngType kPngTypes[] = {
    {0, 1 | 2 | 4 | 8 | 16},  // grey
    {2, 8 | 16},              // RGB
    {3, 1 | 2 | 4 | 8},       // palette
    {4, 8 | 16},              // grey and alpha
    {6, 8 | 16},              // RGBA
};

bool chunk_is(ByteView v, size_t at, const char* type) {
  return std::memcmp(v.data + at + 4, type, 4) == 0;
}

Result read_png(ByteView v, PictureHeader& out) {
  // IHDR must be the first chunk and 13 bytes long.
  if (!v.fits(8, 8 + 13) || v.be32(8) != 13 || !chunk_is(v, 8, "IHDR")) return kNotSupported;
  const uint32_t width = v.be32(16), height = v.be32(20);
  const uint8_t depth = v.data[24], colour_type = v.data[25];
  if (width == 0 || height == 0 || width > uint32_t(kMaxSide) || height > uint32_t(kMaxSide))
    return kNotSupported;
  bool known = false;
  for (const PngType& t : kPngTypes)
    known = known || (t.colour_type == colour_type && depth <= 16 && (t.depths & depth) != 0 &&
                      (depth & (depth - 1)) == 0);
  if (!known) return kNotSupported;
  bool transparent = colour_type == 4 || colour_type == 6;
  // Walk the chunks up to the first IDAT for a tRNS. A head that ends before
  // it leaves the picture counted as opaque.
  uint64_t at = 8;
  while (!transparent && v.fits(at, 8)) {
    const uint32_t length = v.be32(size_t(at));
    if (length > kPngMaxLength) return kNotSupported;
    if (chunk_is(v, size_t(at), "IDAT") || chunk_is(v, size_t(at), "IEND")) break;
    if (chunk_is(v, size_t(at), "tRNS")) {
      if (colour_type != 3) {
        transparent = true;  // a colour key
      } else if (v.fits(at + 8, length)) {
        for (uint32_t i = 0; i < length; ++i) transparent = transparent || v.data[at + 8 + i] < 255;
      }
    }
    at += 12 + uint64_t(length);
  }
  out = PictureHeader{PictureFormat::png, int32_t(width),  int32_t(height), depth,
                      transparent,        colour_type == 3};
  return kOk;
}

}  // namespace

Result read_picture_header(ByteView head, uint64_t file_size, PictureHeader& out) {
  if (head.fits(0, 2) && head.data[0] == 'B' && head.data[1] == 'M')
    return read_bmp(head, file_size, out);
  if (head.fits(0, sizeof kPngSignature) &&
      std::memcmp(head.data, kPngSignature, sizeof kPngSignature) == 0)
    return read_png(head, out);
  return kNotSupported;
}

}  // namespace orvalis::gallery
