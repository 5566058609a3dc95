#pragma once
// The check every set's file test makes with Pillow, an independent reader:
// a picture file's format, mode and size, and the palette index and colour
// Pillow reads at chosen points.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace orvalis::testing {

constexpr int kUnchecked = -1000;

// At (x, y): the palette index (-1 when the picture has none) and red, green
// and blue; kUnchecked where a test does not look.
struct PilPoint {
  int x, y;
  int index;
  int r = kUnchecked, g = kUnchecked, b = kUnchecked;
};

// The point with the colour of palette entry `index` in a BMP colour table
// (blue, green, red, 0 by entry).
inline PilPoint pil_point(int x, int y, int index, const std::vector<uint8_t>& table) {
  const size_t at = size_t(index) * 4;
  return {x, y, index, table.at(at + 2), table.at(at + 1), table.at(at)};
}

// Pillow reads `path` as a BMP of that mode and size, with those points.
inline void expect_pillow_reads(const std::string& path, const std::string& mode, int width,
                                int height, const std::vector<PilPoint>& points) {
  SCOPED_TRACE(path);
  std::vector<std::pair<int, int>> at;
  for (const PilPoint& p : points) at.emplace_back(p.x, p.y);
  const PilImage img = pillow_read(path, at);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.format, "BMP");
  EXPECT_EQ(img.mode, mode);
  EXPECT_EQ(img.width, width);
  EXPECT_EQ(img.height, height);
  ASSERT_EQ(img.pixels.size(), points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const PilPoint& want = points[i];
    const PilPixel& got = img.pixels[i];
    SCOPED_TRACE(std::to_string(want.x) + ", " + std::to_string(want.y));
    const int wanted[] = {want.index, want.r, want.g, want.b};
    const int read[] = {got.index, got.r, got.g, got.b};
    const char* what[] = {"index", "red", "green", "blue"};
    for (size_t k = 0; k < 4; ++k) {
      if (wanted[k] != kUnchecked) {
        EXPECT_EQ(read[k], wanted[k]) << what[k];
      }
    }
  }
}

}  // namespace orvalis::testing
