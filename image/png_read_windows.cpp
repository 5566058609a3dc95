// read_png on Windows: to come.
#include "image/picture_file.h"

namespace orvalis {

bool read_png(const uint8_t*, size_t, const PictureFileLimits&, PictureFile& out,
              std::string& why) {
  out = PictureFile{};
  why = "PNG: PNG files are not read by this build; save the picture as BMP";
  return false;
}

}  // namespace orvalis
