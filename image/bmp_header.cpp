/*
 * Turns the first bytes of a BMP into a BmpHeader, checking that each group of fields fits the
 * view before reading it and stopping at the first fault. Sides are held in 64 bits until their
 * range is checked, then narrowed. A fault can leave the result partly filled, so bmp_rows_fit is
 * meant for a header that was answered with null.
 */
#include "image/bmp_header.h"

#include "image/bmp.h"

namespace orvalis {

namespace {

constexpr size_t kFileHeader = 14;

bool known_depth(uint16_t depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

}  // namespace

const char* read_bmp_header(ByteView v, BmpHeader& out) {
  out = BmpHeader{};
  if (!v.fits(0, 2) || v.data[0] != 'B' || v.data[1] != 'M') return "BMP: no \"BM\" signature";
  // The 4 extra bytes hold the information header's own size, which decides the layout read next.
  if (!v.fits(0, kFileHeader + 4)) return "BMP: file header cut short";
  out.pixels_at = v.le32(10);
  out.info_size = v.le32(14);
  int64_t width, height;
  uint16_t planes;
  if (out.info_size == 12) {
    if (!v.fits(kFileHeader, 12)) return "BMP: information header cut short";
    width = v.le16(18);
    height = v.le16(20);
    planes = v.le16(22);
    out.depth = v.le16(24);
    out.table_entry = 3;
  } else if (out.info_size >= 40) {
    if (!v.fits(kFileHeader, out.info_size)) return "BMP: information header cut short";
    width = int32_t(v.le32(18));
    height = int32_t(v.le32(22));
    out.top_down = height < 0;
    if (height < 0) height = -height;  // int64_t: even INT32_MIN turns positive
    planes = v.le16(26);
    out.depth = v.le16(28);
    out.compression = v.le32(30);
    out.colours_used = v.le32(46);
  } else {
    return "BMP: information header of an unknown size";
  }
  if (planes != 1) return "BMP: planes other than 1";
  if (width <= 0 || height <= 0) return "BMP: width or height 0 or negative";
  if (width > kMaxPictureFileSide || height > kMaxPictureFileSide)
    return "BMP: width or height larger than 65536";
  if (!known_depth(out.depth)) return "BMP: bits per pixel not 1, 4, 8, 16, 24 or 32";
  out.width = int32_t(width);
  out.height = int32_t(height);

  out.table_at = kFileHeader + uint64_t(out.info_size);
  const size_t masks_at = kFileHeader + 40;
  // These masks lie inside info_size, so the fits check above covers them; sizes 41 to 51 leave
  // all four at 0.
  if (out.info_size >= 52) {
    for (size_t i = 0; i < 3; ++i) out.masks[i] = v.le32(masks_at + 4 * i);
    if (out.info_size >= 56) out.masks[3] = v.le32(masks_at + 12);
  } else if (out.info_size == 40 &&
             (out.compression == kBiBitfields || out.compression == kBiAlphaBitfields)) {
    const size_t count = out.compression == kBiBitfields ? 3 : 4;
    if (!v.fits(masks_at, 4 * count)) return "BMP: bit-field masks cut short";
    for (size_t i = 0; i < count; ++i) out.masks[i] = v.le32(masks_at + 4 * i);
    // Three masks move the table from 54 to 66, four move it to 70.
    out.table_at += 4 * count;
  }
  return nullptr;
}

bool bmp_rows_fit(const BmpHeader& h, uint64_t file_size) {
  const uint64_t rows = uint64_t(bmp_stride(h.width, h.depth)) * uint64_t(h.height);
  // The offset is compared first: past the end, the unsigned subtraction would wrap to a huge
  // number and let the rows pass.
  return h.pixels_at <= file_size && rows <= file_size - h.pixels_at;
}

}  // namespace orvalis
