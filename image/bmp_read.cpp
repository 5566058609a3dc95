// read_bmp: uncompressed BMP files as image editors save them. The headers
// are read by read_bmp_header (image/bmp_header.h); this file checks what
// decoding needs on top: the compression and masks, the colour table and
// every pixel row against the bytes there, and the colour indices.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "image/bgr_rows.h"
#include "image/bmp.h"
#include "image/bmp_header.h"
#include "image/picture_file.h"

namespace orvalis {

namespace {

bool refuse(std::string& why, const char* format, ...) {
  char text[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  why = text;
  return false;
}

// The only bit fields read: 8 bits each, blue in the lowest byte, then
// green, red, and alpha or nothing in the highest.
constexpr uint32_t kRedMask = 0x00FF0000, kGreenMask = 0x0000FF00, kBlueMask = 0x000000FF,
                   kAlphaMask = 0xFF000000;

// Why a compression the decoder does not take is refused; null when it takes it.
const char* compression_fault(const BmpHeader& h) {
  switch (h.compression) {
    case kBiRgb:
      return nullptr;
    case kBiRle8:
    case kBiRle4:
      return "BMP: RLE-compressed files are not read";
    case kBiJpeg:
    case kBiPng:
      return "BMP: JPEG or PNG data inside a BMP file is not read";
    case kBiBitfields:
    case kBiAlphaBitfields:
      if (h.depth != 32) return "BMP: bit fields are read only for 32-bit pixels";
      if (h.masks[0] != kRedMask || h.masks[1] != kGreenMask || h.masks[2] != kBlueMask ||
          (h.masks[3] != 0 && h.masks[3] != kAlphaMask))
        return "BMP: bit fields other than 8-bit blue, green, red (and alpha) are not read";
      return nullptr;
    default:
      return "BMP: unknown compression";
  }
}

struct Decode {
  const BmpHeader& h;
  const uint8_t* rows;  // the first row in the file
  size_t stride;
  uint32_t colours;  // colour table entries (indexed pictures)
};

// Indexed rows, packed most significant bits first, into one index a byte.
bool decode_indexed(const Decode& d, PictureFile& out, std::string& why) {
  const unsigned depth = d.h.depth;
  const unsigned mask = (1u << depth) - 1;
  for (int32_t r = 0; r < d.h.height; ++r) {
    const int32_t y = d.h.top_down ? r : d.h.height - 1 - r;
    const uint8_t* src = d.rows + size_t(r) * d.stride;
    uint8_t* dst = out.pixels.data() + size_t(y) * size_t(d.h.width);
    if (depth == 8) {  // a byte a pixel: copied, then checked at once
      std::memcpy(dst, src, size_t(d.h.width));
      uint8_t highest = 0;
      for (int32_t x = 0; x < d.h.width; ++x) highest = std::max(highest, dst[x]);
      if (highest < d.colours) continue;
    } else if (depth == 4) {  // two pixels a byte, the same way
      uint8_t highest = 0;
      for (int32_t x = 0; x + 1 < d.h.width; x += 2) {
        dst[x] = uint8_t(src[x / 2] >> 4);
        dst[x + 1] = uint8_t(src[x / 2] & 15);
        highest = std::max(highest, std::max(dst[x], dst[x + 1]));
      }
      if (d.h.width % 2 == 1) {
        dst[d.h.width - 1] = uint8_t(src[d.h.width / 2] >> 4);
        highest = std::max(highest, dst[d.h.width - 1]);
      }
      if (highest < d.colours) continue;
    }
    for (int32_t x = 0; x < d.h.width; ++x) {
      const size_t bit = size_t(x) * depth;
      const unsigned index = (src[bit / 8] >> (8 - depth - bit % 8)) & mask;
      if (index >= d.colours)
        return refuse(why, "BMP: pixel (%d, %d) is colour %u, past the %u colours of the table", x,
                      y, index, d.colours);
      dst[x] = uint8_t(index);
    }
  }
  return true;
}

// 24- and 32-bit rows (blue, green, red, then alpha or unused) into RGBA.
void decode_direct(const Decode& d, bool alpha, PictureFile& out) {
  const size_t step = d.h.depth / 8;
  for (int32_t r = 0; r < d.h.height; ++r) {
    const int32_t y = d.h.top_down ? r : d.h.height - 1 - r;
    const uint8_t* src = d.rows + size_t(r) * d.stride;
    uint8_t* dst = out.pixels.data() + size_t(y) * size_t(d.h.width) * 4;
    if (step == 3) {
      bgr_row_to_rgba(src, dst, size_t(d.h.width));
      continue;
    }
    if (!alpha) {
      for (int32_t x = 0; x < d.h.width; ++x, src += step, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
      }
      continue;
    }
    uint8_t all = 255;
    for (int32_t x = 0; x < d.h.width; ++x, src += step, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
      all &= src[3];
    }
    out.has_alpha = out.has_alpha || all != 255;
  }
}

// A 32-bit BI_RGB file's fourth bytes are alpha unless they are all 0.
bool any_fourth_byte(const Decode& d) {
  for (int32_t r = 0; r < d.h.height; ++r) {
    const uint8_t* src = d.rows + size_t(r) * d.stride;
    for (int32_t x = 0; x < d.h.width; ++x)
      if (src[4 * size_t(x) + 3] != 0) return true;
  }
  return false;
}

}  // namespace

bool read_bmp(const uint8_t* data, size_t size, const PictureFileLimits& limits, PictureFile& out,
              std::string& why) {
  out = PictureFile{};
  const ByteView v{data, size};
  BmpHeader h;
  if (const char* fault = read_bmp_header(v, h)) return refuse(why, "%s", fault);
  const bool indexed = h.depth <= 8;
  why = picture_size_fault("BMP", h.width, h.height, indexed, limits);
  if (!why.empty()) return false;
  if (const char* fault = compression_fault(h)) return refuse(why, "%s", fault);
  if (h.depth == 16) return refuse(why, "BMP: 16-bit pixels are not read");

  uint32_t colours = 0;
  if (indexed) {
    const uint32_t most = 1u << h.depth;
    colours = h.colours_used == 0 ? most : h.colours_used;
    if (colours > most)
      return refuse(why, "BMP: a colour table of %u entries for %u-bit pixels", colours, h.depth);
    const uint64_t table_bytes = uint64_t(colours) * h.table_entry;
    if (!v.fits(h.table_at, table_bytes))
      return refuse(why, "BMP: the colour table of %u entries runs past the end of the file",
                    colours);
    if (h.table_at + table_bytes > h.pixels_at)
      return refuse(why, "BMP: the colour table runs into the pixel data at offset %u",
                    h.pixels_at);
  } else if (h.pixels_at < h.table_at) {
    return refuse(why, "BMP: the pixel data at offset %u lies inside the headers", h.pixels_at);
  }
  if (h.pixels_at > size)
    return refuse(why, "BMP: the pixel data offset %u lies past the end of the file (%llu bytes)",
                  h.pixels_at, (unsigned long long)size);
  if (!bmp_rows_fit(h, size))
    return refuse(why, "BMP: file truncated: %d rows of %u bytes from offset %u, the file has %llu",
                  h.height, bmp_stride(h.width, h.depth), h.pixels_at, (unsigned long long)size);

  try {
    out.pixels.resize(size_t(h.width) * size_t(h.height) * (indexed ? 1 : 4));
    if (indexed) out.palette.resize(size_t(colours) * 4);
  } catch (const std::bad_alloc&) {
    out = PictureFile{};
    return refuse(why, "BMP: not enough memory for %d x %d pixels", h.width, h.height);
  }
  out.width = h.width;
  out.height = h.height;
  out.indexed = indexed;
  out.file_depth = h.depth;
  const Decode d{h, data + h.pixels_at, bmp_stride(h.width, h.depth), colours};
  if (indexed) {
    // Table entries are blue, green, red (and a reserved byte): no alpha.
    for (uint32_t i = 0; i < colours; ++i) {
      const uint8_t* entry = data + h.table_at + size_t(i) * h.table_entry;
      uint8_t* rgba = out.palette.data() + 4 * size_t(i);
      rgba[0] = entry[2];
      rgba[1] = entry[1];
      rgba[2] = entry[0];
      rgba[3] = 255;
    }
    if (!decode_indexed(d, out, why)) {
      out = PictureFile{};
      return false;
    }
    return true;
  }
  const bool alpha =
      h.depth == 32 && (h.compression == kBiRgb ? any_fourth_byte(d) : h.masks[3] != 0);
  decode_direct(d, alpha, out);
  return true;
}

}  // namespace orvalis
