// read_png: PNG files through libpng, read from memory. Paletted pictures keep
// their indices; every other kind becomes 8-bit RGBA.
//
// Before anything is allocated for the pixels, the size is bounded twice: by
// the caller's limits, and by the image data actually in the file (deflate
// expands at most 1032 times, so a few bytes of IDAT cannot ask for
// gigabytes).
//
// libpng reads every ancillary chunk it knows by default, and allocates what
// its length claims before it reads it: an sPLT chunk of a 184-byte file
// claiming 1.9 GB had that much zeroed, and a zTXt or iTXt chunk is inflated
// to up to 8 MB and kept, a thousand of them in one file. All but tRNS are
// therefore passed over as unknown chunks, never kept (their CRC is still
// checked), so that reading a file takes libpng's row buffers and a few
// kilobytes whatever its chunks claim.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "image/byte_view.h"
#include "image/picture_file.h"
#include "image/png_head.h"

namespace orvalis {

namespace {

constexpr uint64_t kDeflateMostExpansion = 1032;
// The chunks read are IHDR, PLTE (768 bytes at most), tRNS (256) and IDAT,
// which libpng reads 8 KiB at a time whatever its length: no chunk is
// allocated whole beyond this.
constexpr png_alloc_size_t kMostChunkBytes = 64 << 10;

struct Source {
  const uint8_t* data;
  size_t size;
  size_t at;
};

struct Failure {
  char text[160] = "";
};

void on_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  std::snprintf(failure->text, sizeof failure->text, "PNG: %s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (length > source->size - source->at) png_error(png, "file truncated");
  std::memcpy(out, source->data + source->at, length);
  source->at += length;
}

// The bytes of all IDAT chunks that lie in the file, counted by walking the
// chunks (u32 length, 4-byte type, data, u32 CRC) from the signature on.
uint64_t image_data_bytes(ByteView v) {
  uint64_t total = 0;
  uint64_t at = sizeof kPngSignature;
  while (v.fits(at, 8)) {
    const uint64_t length = v.be32(size_t(at));
    const bool idat = std::memcmp(v.data + at + 4, "IDAT", 4) == 0;
    const uint64_t there = v.size - at - 8;
    if (idat) total += length < there ? length : there;
    if (std::memcmp(v.data + at + 4, "IEND", 4) == 0 || length + 4 > there) break;
    at += 12 + length;
  }
  return total;
}

struct Head {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
  int channels = 0;  // samples per pixel in the file
  bool trns = false;
};

// libpng reports errors by longjmp back into these functions; nothing with a
// destructor lives in their frames.
bool read_head(png_structp png, png_infop info, Head& h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxPictureFileSide, kMaxPictureFileSide);
  png_set_chunk_malloc_max(png, kMostChunkBytes);
  // -1: every ancillary chunk libpng knows but tRNS, and every unknown one.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  // 1: no text, sPLT or unknown chunk kept, should one still be handled.
  png_set_chunk_cache_max(png, 1);
  png_read_info(png, info);
  int interlace, compression, filter;
  png_get_IHDR(png, info, &h.width, &h.height, &h.bit_depth, &h.colour_type, &interlace,
               &compression, &filter);
  h.channels = png_get_channels(png, info);
  h.trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  return true;
}

// Indices one byte each for palettes; 8-bit RGBA for the rest.
bool set_transforms(png_structp png, png_infop info, const Head& h, png_size_t& row_bytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (h.colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_packing(png);
  } else {
    if (h.bit_depth == 16) png_set_scale_16(png);
    if (h.colour_type == PNG_COLOR_TYPE_GRAY || h.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
      png_set_expand_gray_1_2_4_to_8(png);
      png_set_gray_to_rgb(png);
    }
    if (h.trns)
      png_set_tRNS_to_alpha(png);
    else if ((h.colour_type & PNG_COLOR_MASK_ALPHA) == 0)
      png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  row_bytes = png_get_rowbytes(png, info);
  return true;
}

bool read_rows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

bool refuse(std::string& why, PictureFile& out, const char* text) {
  out = PictureFile{};
  why = text;
  return false;
}

// Reads the file with png and info made; destroys nothing.
bool read_with(png_structp png, png_infop info, const uint8_t* data, size_t size,
               const Failure& failure, PictureFile& out, std::string& why) {
  Head h;
  if (!read_head(png, info, h)) return refuse(why, out, failure.text);
  const bool indexed = h.colour_type == PNG_COLOR_TYPE_PALETTE;
  char text[160];
  const uint64_t image_bits = uint64_t(h.width) * h.height * uint64_t(h.bit_depth * h.channels);
  const uint64_t idat = image_data_bytes(ByteView{data, size});
  if (image_bits / 8 > idat * kDeflateMostExpansion + 4096) {
    std::snprintf(text, sizeof text, "PNG: %llu bytes of image data cannot hold %u x %u pixels",
                  (unsigned long long)idat, unsigned(h.width), unsigned(h.height));
    return refuse(why, out, text);
  }
  png_size_t row_bytes = 0;
  if (!set_transforms(png, info, h, row_bytes)) return refuse(why, out, failure.text);
  const size_t pixel_bytes = indexed ? 1 : 4;
  if (row_bytes != size_t(h.width) * pixel_bytes)
    return refuse(why, out, "PNG: libpng gave rows of an unexpected length");

  std::vector<png_bytep> rows;
  try {
    out.pixels.resize(row_bytes * h.height);
    rows.resize(h.height);
  } catch (const std::bad_alloc&) {
    return refuse(why, out, "PNG: not enough memory for the picture");
  }
  for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = out.pixels.data() + y * row_bytes;
  if (!read_rows(png, rows.data())) return refuse(why, out, failure.text);

  out.width = int32_t(h.width);
  out.height = int32_t(h.height);
  out.indexed = indexed;
  out.file_depth = uint16_t(h.bit_depth * h.channels);
  if (!indexed) {
    for (size_t i = 3; i < out.pixels.size(); i += 4)
      if (out.pixels[i] != 255) {
        out.has_alpha = true;
        break;
      }
    return true;
  }
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count) == 0 || count <= 0)
    return refuse(why, out, "PNG: a paletted picture without a palette");
  png_bytep alpha = nullptr;
  int alphas = 0;
  if (h.trns) png_get_tRNS(png, info, &alpha, &alphas, nullptr);
  out.palette.resize(size_t(count) * 4);
  for (int i = 0; i < count; ++i) {
    uint8_t* rgba = out.palette.data() + 4 * size_t(i);
    rgba[0] = colours[i].red;
    rgba[1] = colours[i].green;
    rgba[2] = colours[i].blue;
    rgba[3] = i < alphas ? alpha[i] : 255;
    out.has_alpha = out.has_alpha || rgba[3] != 255;
  }
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    if (out.pixels[i] < count) continue;
    std::snprintf(text, sizeof text,
                  "PNG: pixel (%u, %u) is colour %u, past the %d colours of the palette",
                  unsigned(i % h.width), unsigned(i / h.width), unsigned(out.pixels[i]), count);
    return refuse(why, out, text);
  }
  return true;
}

}  // namespace

bool read_png(const uint8_t* data, size_t size, const PictureFileLimits& limits, PictureFile& out,
              std::string& why) {
  out = PictureFile{};
  why = png_head_fault(data, size, limits);
  if (!why.empty()) return false;
  Failure failure;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
  if (png == nullptr) return refuse(why, out, "PNG: not enough memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return refuse(why, out, "PNG: not enough memory");
  }
  Source source{data, size, 0};
  png_set_read_fn(png, &source, read_from_memory);
  const bool ok = read_with(png, info, data, size, failure, out, why);
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

}  // namespace orvalis
