#pragma once
// Pictures encoded into memory, ready to be written in one go.
//   BMP: the same bytes as bmp_write_file writes.
//   PNG (image/png_write.cpp): pictures of 1, 4 and 8 bits stay paletted, at
//   that bit depth, with a PLTE of all 2^depth entries of the colour table;
//   24-bit pictures become RGB at 8 bits a sample. IHDR, PLTE, tRNS (when
//   asked), one IDAT, IEND: no time or text chunks, so the same picture
//   always gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/cpu_features.h"
#include "image/picture_sink.h"
#include "image/result.h"

namespace orvalis {

// Bytes of the BMP file, or 0 when bmp_check refuses the picture.
uint64_t bmp_file_bytes(const Picture& picture);

// 0, or -501 for a picture bmp_check refuses.
Result encode_bmp(const Picture& picture, std::vector<uint8_t>& out);
// The same into `out`, which holds bmp_file_bytes(picture) bytes. A raster
// that came bottom row first may already lie where its rows go (at out +
// bmp_pixel_offset(picture)): it is then left as it is.
void lay_out_bmp(const Picture& picture, uint8_t* out);
// Where a BMP file's rows start: after its header and colour table.
size_t bmp_pixel_offset(const Picture& picture);

// Work space for encode_png (the filtered rows, the compressed stream),
// kept by a caller that encodes one picture after another, so that it is not
// asked for, and its pages touched anew, for each.
class PngWork {
 public:
  // At least n bytes, as they were left; null when memory runs out.
  uint8_t* rows(size_t n) { return room(rows_, n); }
  uint8_t* stream(size_t n) { return room(stream_, n); }

 private:
  struct Room {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
  };
  static uint8_t* room(Room& r, size_t n);
  Room rows_, stream_;
};

// transparent_zero: palette entry 0 fully transparent (a tRNS chunk of one
// entry), for pictures whose index 0 is the background; ignored at 24 bits.
// level: zlib's compression level, 0 to 9 (-1: zlib's default, 6); it
// changes the size of the file, never its pixels. Whatever the level, the
// compressed rows are never larger than stored ones.
// 0, -501 for a picture bmp_check refuses or whose rows would not fit one
// IDAT chunk (2^31 bytes), -503 when memory runs out. work: the caller's work
// space, or null for one of the call's own.
Result encode_png(const Picture& picture, bool transparent_zero, std::vector<uint8_t>& out,
                  int level = -1, PngWork* work = nullptr);

// encode_png in two halves, for a caller that filters a picture on one
// thread and compresses it on another. png_filter_bytes: the room the
// filtered rows take (with a row of work space after them), or 0 for a
// picture encode_png refuses. filter_png_rows filters the rows into that
// room, as encode_png at that level would; encode_png_rows makes the same
// file as encode_png from them, and reads no pixels (picture.pixels may be
// null): only the picture's size, depth and palette. The filters take their
// widest form (SSE2, AVX2) up to `most`; all give the same rows.
size_t png_filter_bytes(const Picture& picture);
void filter_png_rows(const Picture& picture, int level, uint8_t* rows, Isa most = kWidestIsa);
Result encode_png_rows(const Picture& picture, const uint8_t* rows, bool transparent_zero,
                       std::vector<uint8_t>& out, int level = -1, PngWork* work = nullptr);

}  // namespace orvalis
