/*
 * Passes pictures on, swapping in a patched copy of the colour table when forced.
 */
#include "image/pal0_sink.h"

#include <cstring>

#include "image/bmp.h"

namespace orvalis {

Result Pal0Sink::write(const Picture& picture) {
  const uint32_t bytes = bmp_palette_bytes(picture.depth);
  if (!force_ || picture.palette == nullptr || bytes == 0 || bytes > 1024)
    return next_.write(picture);
  // Lives on the stack, so forced.palette holds only until next_.write returns.
  uint8_t palette[1024];
  std::memcpy(palette, picture.palette, bytes);
  palette[0] = palette[1] = palette[2] = 1;
  Picture forced = picture;
  forced.palette = palette;
  return next_.write(forced);
}

}  // namespace orvalis
