// The zlib streams' Adler-32 against zlib's. Not in the Windows build, which
// has no zlib.
#ifndef _WIN32
#include "image/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace orvalis {
namespace {

TEST(Adler32, IsZlibsUnderEveryInstructionSet) {
  std::vector<uint8_t> noise(150000);
  uint32_t x = 12345;
  for (uint8_t& b : noise) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 24);
  }
  // Lengths about the 16- and 32-byte steps, their blocks of 64 steps (1024
  // and 2048 bytes) and the 5552-byte reductions, under every instruction
  // set the processor offers; bytes of 0xFF give every sum its largest value.
  for (const size_t n : {0,    1,    15,   16,   17,   31,   32,   33,   47,   63,    64,    65,
                         1023, 1024, 1025, 2047, 2048, 2049, 2080, 5552, 5553, 65536, 150000})
    for (const bool ones : {false, true}) {
      const std::vector<uint8_t> data =
          ones ? std::vector<uint8_t>(n, 0xFF)
               : std::vector<uint8_t>(noise.begin(), noise.begin() + long(n));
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
#endif
