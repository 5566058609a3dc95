/*
 * Chooses a decoder by the leading bytes alone and hands back its answer; other data gets an empty
 * out and a reason.
 */
#include "image/picture_file.h"

#include <cstring>

namespace orvalis {

bool read_picture_file(const uint8_t* data, size_t size, uint64_t max_pixels, PictureFile& out,
                       std::string& why) {
  // The size is tested first, so a shorter buffer is never read past its end.
  if (size >= 2 && data[0] == 'B' && data[1] == 'M')
    return read_bmp(data, size, max_pixels, out, why);
  if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0) {
#ifdef _WIN32
    // Clears what an earlier call may have left in out.
    out = PictureFile{};
    why = "PNG: PNG files are not read by this build; save the picture as BMP";
    return false;
#else
    return read_png(data, size, max_pixels, out, why);
#endif
  }
  out = PictureFile{};
  why = "neither a BMP nor a PNG file";
  return false;
}

bool read_picture_file(const uint8_t* data, size_t size, PictureFile& out, std::string& why) {
  return read_picture_file(data, size, kMaxPictureFilePixels, out, why);
}

}  // namespace orvalis
