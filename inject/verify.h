#pragma once
// The safety net: the changed pictures decoded again, by the extractors,
// from the new DATA.0, each held against the picture its edit promised.
#include <string>
#include <vector>

#include "inject/catalogue.h"
#include "inject/pool.h"

namespace orvalis::inject {

struct Expectation {
  const PictureSet* set;
  std::string name;  // the picture's, "FACE_000.BMP"
  std::string file;  // the edited file's, for the message
  int32_t width, height;
  uint16_t depth;
  const std::vector<uint8_t>* palette;  // BMP colour table; empty at 24 bits
  const std::vector<uint8_t>* pixels;   // BMP-ready raster
};

// Runs the sets of the expectations over `data`. Answers "" when every
// expected picture came out as expected, else plain words naming the first
// that did not ("portraits/FACE_000.PNG: pixel (3, 4) differs ...").
// The sets are run on the pool's workers.
std::string verify_pictures(Archive& data, const std::vector<Expectation>& expected,
                            const SetRunner& run, const Pool& pool = {});

}  // namespace orvalis::inject
