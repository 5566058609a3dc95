#pragma once
// The safety net: the changed pictures decoded again, by the extractors,
// from the new DATA.0, each held against the picture its edit promised.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "inject/catalogue.h"
#include "inject/pool.h"

namespace orvalis::inject {

struct Expectation {
  size_t picture;  // in Catalogue::pictures
  const PictureSet* set;
  std::string name;  // the picture's, "FACE_000"
  std::string file;  // the edited file's, for the message
  int32_t width, height;
  uint16_t depth;
  const std::vector<uint8_t>* palette;  // BMP colour table; empty at 24 bits
  const std::vector<uint8_t>* pixels;   // BMP-ready raster
};

// Runs `sets` over `data`, every picture of them held against what it must
// be: an expectation where one is given, else the digest in `looks` (the
// pictures the changes reach), else its look in the catalogue, as SOURCE
// gave it. Answers "" when every picture came out so, and the sets give
// the same pictures as in the catalogue; else plain words naming the first
// that did not ("portraits/FACE_000.PNG: pixel (3, 4) ..."). name: how a
// picture not edited is named. The sets are run on the pool's workers.
std::string verify_pictures(Archive& data, const Catalogue& catalogue,
                            const std::vector<const PictureSet*>& sets,
                            const std::vector<Expectation>& expected,
                            const std::vector<std::pair<size_t, uint64_t>>& looks,
                            const std::function<std::string(size_t)>& name,
                            const Decoding& decoding, const Pool& pool = {});

}  // namespace orvalis::inject
