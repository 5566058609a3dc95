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

#include "image/picture_sink.h"
#include "image/result.h"

namespace orvalis {

// Bytes of the BMP file, or 0 when bmp_check refuses the picture.
uint64_t bmp_file_bytes(const Picture& picture);

// 0, or -501 for a picture bmp_check refuses.
Result encode_bmp(const Picture& picture, std::vector<uint8_t>& out);
// The same into `out`, which holds bmp_file_bytes(picture) bytes.
void lay_out_bmp(const Picture& picture, uint8_t* out);

// Work space for encode_png (the filtered rows and the compressed stream),
// kept by a caller that encodes one picture after another, so that it is not
// asked for, and its pages touched anew, for each.
class PngWork {
 public:
  // At least n bytes, as they were left; null when memory runs out.
  uint8_t* bytes(size_t n);

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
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

}  // namespace orvalis
