// The chunks' CRC-32 against zlib's. Not in the Windows build, which has no
// zlib.
#ifndef _WIN32
#include "image/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace orvalis {
namespace {

TEST(Crc32, IsZlibs) {
  std::vector<uint8_t> noise(70000);
  uint32_t x = 99;
  for (uint8_t& b : noise) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 24);
  }
  // Lengths about the folded part's steps (16 and 64 bytes) and its start,
  // from starts that are and are not 16-byte aligned; bytes of 0xFF too.
  for (const size_t n :
       {0, 1, 15, 16, 63, 64, 65, 255, 256, 257, 271, 272, 320, 1000, 4096, 65536, 69990})
    for (const size_t start : {0, 1, 7}) {
      const uint8_t* at = noise.data() + start;
      EXPECT_EQ(crc32_of(at, n), uint32_t(crc32(0, at, uInt(n)))) << n << " from " << start;
      const std::vector<uint8_t> ones(n, 0xFF);
      EXPECT_EQ(crc32_of(ones.data(), n), uint32_t(crc32(0, ones.data(), uInt(n)))) << n;
    }
}

}  // namespace
}  // namespace orvalis
#endif
