/*
 * Writes pictures as BMP files and announces each success on standard output.
 */
#include "console/bmp_out_sink.h"

#include <cstdio>

#include "image/bmp.h"

namespace orvalis {

Result bmp_out(const char* name, const uint8_t* palette, const uint8_t* pixels, int32_t width,
               int32_t height, uint16_t depth, TempWatch* watch, RowOrder rows) {
  const Result written = bmp_write_file(name, palette, pixels, width, height, depth, watch, rows);
  // A failed write prints nothing here; its code goes back to the caller unchanged.
  if (written == kOk) std::printf("done > %s\n", name);
  return written;
}

Result BmpOutSink::write(const Picture& p) {
  return bmp_out(p.name, p.palette, p.pixels, p.width, p.height, p.depth, watch_, p.rows);
}

}  // namespace orvalis
