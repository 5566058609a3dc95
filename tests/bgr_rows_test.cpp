// 24-bit BMP rows to and from picture file rows, under every instruction set
// the processor offers.
#include "image/bgr_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvalis {
namespace {

TEST(BgrRows, EveryWidthUnderEveryInstructionSet) {
  uint32_t seed = 7;
  const auto noise = [&seed](size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) {
      seed = seed * 1103515245u + 12345u;
      b = uint8_t(seed >> 24);
    }
    return v;
  };
  // Each row in a vector of exactly its size, so that a load or store past
  // its end is caught under the sanitizers.
  for (size_t width = 1; width <= 40; ++width) {
    const std::vector<uint8_t> bgr = noise(3 * width), rgba = noise(4 * width);
    std::vector<uint8_t> want_rgba(4 * width), want_bgr(3 * width);
    for (size_t x = 0; x < width; ++x) {
      want_rgba[4 * x] = bgr[3 * x + 2];
      want_rgba[4 * x + 1] = bgr[3 * x + 1];
      want_rgba[4 * x + 2] = bgr[3 * x];
      want_rgba[4 * x + 3] = 255;
      want_bgr[3 * x] = rgba[4 * x + 2];
      want_bgr[3 * x + 1] = rgba[4 * x + 1];
      want_bgr[3 * x + 2] = rgba[4 * x];
    }
    for (const Isa most : kEveryIsa) {
      if (!isa_available(most)) continue;
      std::vector<uint8_t> got_rgba(4 * width), got_bgr(3 * width);
      bgr_row_to_rgba(bgr.data(), got_rgba.data(), width, most);
      rgba_row_to_bgr(rgba.data(), got_bgr.data(), width, most);
      EXPECT_EQ(got_rgba, want_rgba) << width << " under " << int(most);
      EXPECT_EQ(got_bgr, want_bgr) << width << " under " << int(most);
    }
  }
}

}  // namespace
}  // namespace orvalis
