/*
 * Writes pictures through bmp_out, which gets neither their origin nor row order.
 */
#include "image/picture_sink.h"

#include "image/bmp.h"

namespace orvalis {

Result BmpOutSink::write(const Picture& p) {
  return bmp_out(p.name, p.palette, p.pixels, p.width, p.height, p.depth, watch_);
}

}  // namespace orvalis
