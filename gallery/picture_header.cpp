#include "gallery/picture_header.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace orvalis::gallery {

namespace {

uint16_t le16(ByteView v, size_t at) {
  return uint16_t(v.data[at] | v.data[at + 1] << 8);
}
uint32_t le32(ByteView v, size_t at) {
  return uint32_t(v.data[at]) | uint32_t(v.data[at + 1]) << 8 | uint32_t(v.data[at + 2]) << 16 |
         uint32_t(v.data[at + 3]) << 24;
}

constexpr size_t kBmpFileHeader = 14;
constexpr uint32_t kBiRgb = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;

Result read_bmp(ByteView v, uint64_t file_size, PictureHeader& out) {
  if (!v.fits(0, kBmpFileHeader + 4)) return kNotSupported;
  const uint32_t pixels_at = le32(v, 10);
  const uint32_t info_size = le32(v, 14);
  int64_t width, height;
  uint16_t planes, depth;
  uint32_t compression = kBiRgb;
  bool alpha = false;
  if (info_size == 12) {
    if (!v.fits(kBmpFileHeader, 12)) return kNotSupported;
    width = le16(v, 18);
    height = le16(v, 20);
    planes = le16(v, 22);
    depth = le16(v, 24);
  } else if (info_size >= 40) {
    if (!v.fits(kBmpFileHeader, 40)) return kNotSupported;
    width = int32_t(le32(v, 18));
    height = int32_t(le32(v, 22));
    if (height < 0) height = -height;  // int64_t: even INT32_MIN turns positive
    planes = le16(v, 26);
    depth = le16(v, 28);
    compression = le32(v, 30);
    if (depth == 32 && info_size >= 56 && v.fits(kBmpFileHeader, 56) &&
        (compression == kBiBitfields || compression == kBiAlphaBitfields))
      alpha = le32(v, kBmpFileHeader + 52) != 0;
  } else {
    return kNotSupported;
  }
  if (planes != 1 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
    return kNotSupported;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
    return kNotSupported;
  // Uncompressed rows are padded to 4 bytes; they must all be in the file.
  if (compression == kBiRgb || compression == kBiBitfields || compression == kBiAlphaBitfields) {
    const uint64_t stride = (uint64_t(width) * depth + 31) / 32 * 4;
    if (pixels_at > file_size || stride * uint64_t(height) > file_size - pixels_at)
      return kNotSupported;
  }
  out = PictureHeader{PictureFormat::bmp, int32_t(width), int32_t(height), depth, alpha};
  return kOk;
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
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
  out = PictureHeader{PictureFormat::png, int32_t(width), int32_t(height), depth, transparent};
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

Result read_picture_file(const char* path, PictureHeader& out) {
  constexpr size_t kHeadBytes = 64 * 1024;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return kFileNotFound;
  std::vector<uint8_t> head(kHeadBytes);
  const size_t got = std::fread(head.data(), 1, head.size(), f);
  const bool read_error = std::ferror(f) != 0;
  uint64_t file_size = got;
  if (!read_error && got == kHeadBytes && std::fseek(f, 0, SEEK_END) == 0) {
    const long end = std::ftell(f);
    if (end > 0) file_size = uint64_t(end);
  }
  std::fclose(f);
  if (read_error) return kFileNotFound;
  return read_picture_header(ByteView{head.data(), got}, file_size, out);
}

}  // namespace orvalis::gallery
