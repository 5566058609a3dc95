// The filtered rows of 24-bit PNG files, under every instruction set the
// processor offers, against a Paeth filter written out here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "image/bmp.h"
#include "image/encode.h"

namespace orvalis {
namespace {

uint8_t paeth(int left, int up, int upper_left) {
  const int p = left + up - upper_left;
  const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upper_left);
  return uint8_t(pa <= pb && pa <= pc ? left : pb <= pc ? up : upper_left);
}

TEST(PngFilter, EveryWidthUnderEveryInstructionSet) {
  uint32_t seed = 5;
  // Level 0: no filter, the samples swapped to red, green, blue; 6: Paeth.
  // Noise of every value, and of a few values near 0 and 128, which gives
  // Paeth's ties and its largest differences.
  for (const int level : {0, 6})
    for (const uint8_t mask : {0xFF, 0x83})
      for (int32_t width = 1; width <= 70; ++width) {
        constexpr int32_t kHeight = 3;
        const size_t stride = bmp_stride(width, 24), bytes = 3 * size_t(width);
        // The pixels and the filtered rows in vectors of exactly their size,
        // so that a load or store past them is caught under the sanitizers.
        std::vector<uint8_t> pixels(stride * kHeight);
        for (uint8_t& b : pixels) {
          seed = seed * 1103515245u + 12345u;
          b = uint8_t(seed >> 24) & mask;
        }
        const Picture p{"X", nullptr, pixels.data(), width, kHeight, 24, {}};
        std::vector<uint8_t> want(png_filter_bytes(p), 0);
        for (int32_t y = 0; y < kHeight; ++y) {
          const uint8_t* row = &pixels[size_t(y) * stride];
          const uint8_t* above = y == 0 ? nullptr : row - stride;
          uint8_t* out = &want[size_t(y) * (bytes + 1)];
          out[0] = level == 0 ? 0 : 4;
          for (size_t i = 0; i < bytes; ++i) {
            const int left = i < 3 ? 0 : row[i - 3], up = above ? above[i] : 0,
                      upper_left = i < 3 || !above ? 0 : above[i - 3];
            const uint8_t v = level == 0 ? row[i] : uint8_t(row[i] - paeth(left, up, upper_left));
            out[1 + i - i % 3 + 2 - i % 3] = v;  // blue, green, red to red, green, blue
          }
        }
        for (const Isa most : kEveryIsa) {
          if (!isa_available(most)) continue;
          std::vector<uint8_t> got(want.size());
          filter_png_rows(p, level, got.data(), most);
          // The row after the filtered ones is work space.
          got.resize(want.size() - bytes);
          EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()))
              << "width " << width << " level " << level << " mask " << int(mask) << " under "
              << int(most);
        }
      }
}

}  // namespace
}  // namespace orvalis
