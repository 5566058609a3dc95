// The checksums against zlib's: the chunks' CRC-32 and the zlib streams'
// Adler-32.
#include <gtest/gtest.h>
#include <zlib.h>

#include <utility>
#include <vector>

#include "image/adler32.h"
#include "image/crc32.h"

namespace orvalis {
namespace {

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 24);
  }
  return bytes;
}

TEST(Crc32, IsZlibsUnderEveryInstructionSet) {
  const std::vector<uint8_t> bytes = noise(70000, 99);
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
      const std::vector<uint8_t> held(bytes.begin(), bytes.begin() + long(start + n));
      const uint8_t* in = held.data() + start;
      const std::vector<uint8_t> ones(n, 0xFF);
      EXPECT_EQ(crc32_of(in, n, most), uint32_t(crc32(0, in, uInt(n))))
          << n << " from " << start << " under " << int(most);
      EXPECT_EQ(crc32_of(ones.data(), n, most), uint32_t(crc32(0, ones.data(), uInt(n))))
          << n << " under " << int(most);
    }
  }
}

TEST(Adler32, IsZlibsUnderEveryInstructionSet) {
  const std::vector<uint8_t> bytes = noise(150000, 12345);
  // Lengths about the 16- and 32-byte steps, their blocks of 64 steps (1024
  // and 2048 bytes) and the 5552-byte reductions, under every instruction
  // set the processor offers; bytes of 0xFF give every sum its largest value.
  for (const size_t n : {0,    1,    15,   16,   17,   31,   32,   33,   47,   63,    64,    65,
                         1023, 1024, 1025, 2047, 2048, 2049, 2080, 5552, 5553, 65536, 150000})
    for (const bool ones : {false, true}) {
      const std::vector<uint8_t> data =
          ones ? std::vector<uint8_t>(n, 0xFF)
               : std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n));
      const uLong expected = adler32(adler32(0, nullptr, 0), data.data(), uInt(n));
      for (const Isa most : kEveryIsa) {
        if (!isa_available(most)) continue;
        EXPECT_EQ(adler32_of(data.data(), n, most), uint32_t(expected))
            << n << (ones ? " of 0xFF" : "") << " under " << int(most);
      }
    }
}

}  // namespace
}  // namespace orvalis
