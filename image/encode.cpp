#include "image/encode.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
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
  uint8_t* at = out.data();
  bmp_header(at, p.width, p.height, p.depth);
  at += kBmpHeaderBytes;
  const size_t palette_bytes = bmp_palette_bytes(p.depth);
  if (palette_bytes != 0) std::memcpy(at, p.palette, palette_bytes);
  at += palette_bytes;
  // Bottom-up: the raster's first row is the file's last.
  const size_t stride = bmp_stride(p.width, p.depth);
  for (int32_t row = p.height - 1; row >= 0; --row, at += stride)
    std::memcpy(at, p.pixels + size_t(row) * stride, stride);
  return kOk;
}

namespace {

void append_to_vector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  try {
    out->insert(out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}

void no_flush(png_structp) {}

// How each kind of picture is compressed at each level, chosen by measuring
// the sample archive and the same archive with random pixels. Filters:
// Paeth for 24-bit pictures, Up for indexed ones (both smaller than no
// filter, and than trying all five on every row, in a fraction of the time).
// Strategy: run-length matches only (Z_RLE) at levels 1 to 5: on these
// pictures it gives smaller files than zlib's full search at level 3, and
// half to a third of its time on pictures with detail; from level 6 on the
// full search (with libpng's strategy for filtered rows) is smaller again,
// for the time it takes. Level 0 stores, where filtering gains nothing.
struct PngSettings {
  bool rle;
  int filter;
};
PngSettings settings_for(int level, bool indexed) {
  if (level == 0) return {false, PNG_FILTER_NONE};
  const bool full_search = level < 0 || level >= 6;  // -1: zlib's default, 6
  return {!full_search, indexed ? PNG_FILTER_UP : PNG_FILTER_PAETH};
}

// libpng reports errors by longjmp back into encode_rows; nothing with a
// destructor lives in that frame.
bool encode_rows(png_structp png, png_infop info, const Picture& p, bool transparent_zero,
                 int level, const png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (level >= 0 && level <= 9) png_set_compression_level(png, level);
  const bool paletted = p.depth <= 8;
  const PngSettings settings = settings_for(level, paletted);
  if (settings.rle) png_set_compression_strategy(png, Z_RLE);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filter);
  png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), paletted ? p.depth : 8,
               paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (paletted) {
    // The BMP colour table holds blue, green, red, 0 for every entry.
    png_color colours[256];
    const int count = 1 << p.depth;
    for (int i = 0; i < count; ++i)
      colours[i] = {p.palette[4 * i + 2], p.palette[4 * i + 1], p.palette[4 * i]};
    png_set_PLTE(png, info, colours, count);
    if (transparent_zero) {
      png_byte alpha[1] = {0};
      png_set_tRNS(png, info, alpha, 1, nullptr);
    }
  }
  png_set_rows(png, info, const_cast<png_bytepp>(rows));
  // BMP rows hold 24-bit pixels as blue, green, red.
  png_write_png(png, info, paletted ? PNG_TRANSFORM_IDENTITY : PNG_TRANSFORM_BGR, nullptr);
  return true;
}

}  // namespace

Result encode_png(const Picture& p, bool transparent_zero, std::vector<uint8_t>& out, int level) {
  if (bmp_check(p.palette, p.pixels, p.width, p.height, p.depth) != kOk) return kBadArgument;
  out.clear();
  std::vector<png_bytep> rows;
  try {
    rows.resize(size_t(p.height));
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  // PNG rows are the BMP rows without their padding; the padding is never read.
  const size_t stride = bmp_stride(p.width, p.depth);
  for (int32_t row = 0; row < p.height; ++row)
    rows[size_t(row)] = const_cast<png_bytep>(p.pixels + size_t(row) * stride);

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return kNoMemory;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return kNoMemory;
  }
  png_set_write_fn(png, &out, append_to_vector, no_flush);
  const bool ok = encode_rows(png, info, p, transparent_zero, level, rows.data());
  png_destroy_write_struct(&png, &info);
  return ok ? kOk : kNoMemory;
}

}  // namespace orvalis
