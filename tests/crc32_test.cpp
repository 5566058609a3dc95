// The chunks' CRC-32 against zlib's.
#include "image/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <utility>
#include <vector>

namespace orvalis {
namespace {

TEST(Crc32, IsZlibsUnderEveryInstructionSet) {
  std::vector<uint8_t> noise(70000);
  uint32_t x = 99;
  for (uint8_t& b : noise) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 24);
  }
  // Every length to past the folded part's start (256) and its steps (16
  // and 64 bytes), and long ones; from starts that are and are not 16-byte
  // aligned, in a vector that ends where the input does, so that a read
  // past it is caught under the sanitizers; bytes of 0xFF too.
  std::vector<std::pair<size_t, size_t>> cases;  // length, start
  for (size_t n = 0; n <= 300; ++n) cases.push_back({n, n % 3});
  for (const size_t n : {1000, 4096, 4097, 65536, 69990})
    for (const size_t start : {0, 1, 7}) cases.push_back({n, start});
  for (const Isa most : kEveryIsa) {
    if (!isa_available(most)) continue;
    for (const auto& [n, start] : cases) {
      const std::vector<uint8_t> held(noise.begin(), noise.begin() + long(start + n));
      const uint8_t* in = held.data() + start;
      const std::vector<uint8_t> ones(n, 0xFF);
      EXPECT_EQ(crc32_of(in, n, most), uint32_t(crc32(0, in, uInt(n))))
          << n << " from " << start << " under " << int(most);
      EXPECT_EQ(crc32_of(ones.data(), n, most), uint32_t(crc32(0, ones.data(), uInt(n))))
          << n << " under " << int(most);
    }
  }
}

}  // namespace
}  // namespace orvalis
