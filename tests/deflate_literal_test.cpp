// Stored and Huffman-only zlib streams, read back by zlib's own inflater.
// Not in the Windows build, which has no zlib.
#ifndef _WIN32
#include "image/deflate_literal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace orvalis {
namespace {

using testing::Bytes;

Bytes inflated(const Bytes& stream, size_t expected) {
  Bytes out(expected + 1);
  uLongf length = uLongf(out.size());
  if (uncompress(out.data(), &length, stream.data(), uLong(stream.size())) != Z_OK) return {};
  out.resize(length);
  return out;
}

void counts_of(const Bytes& data, uint64_t (&counts)[256]) {
  std::fill(counts, counts + 256, 0);
  for (uint8_t b : data) ++counts[b];
}

struct Case {
  const char* what;
  Bytes data;
};

std::vector<Case> cases() {
  std::vector<Case> c = {{"empty", {}}, {"one byte", {7}}, {"one value", Bytes(1000, 0x55)}};
  // Noise of every byte value, and noise of 32 values (as 15-bit colour
  // gives), over more than one stored block.
  Bytes noise(150000), coarse(150000);
  uint32_t x = 12345;
  for (size_t i = 0; i < noise.size(); ++i) {
    x = x * 1103515245u + 12345u;
    noise[i] = uint8_t(x >> 24);
    coarse[i] = uint8_t(x >> 16) & 0xF8;
  }
  c.push_back({"noise", noise});
  c.push_back({"coarse noise", coarse});
  // Counts that grow as the Fibonacci numbers make a Huffman tree as deep as
  // there are values: deeper than deflate's 15 bits.
  Bytes deep;
  uint64_t a = 1, b = 1;
  for (int v = 0; v < 25; ++v) {
    deep.insert(deep.end(), size_t(a), uint8_t(v));
    const uint64_t next = a + b;
    a = b;
    b = next;
  }
  c.push_back({"deep tree", deep});
  return c;
}

TEST(DeflateLiteral, StreamsInflateToTheirData) {
  for (const Case& c : cases()) {
    Bytes stored(stored_stream_bytes(c.data.size()));
    EXPECT_EQ(write_stored_stream(c.data.data(), c.data.size(), stored.data()), stored.size())
        << c.what;
    EXPECT_EQ(inflated(stored, c.data.size()), c.data) << c.what << " stored";

    uint64_t counts[256];
    counts_of(c.data, counts);
    LiteralCode code;
    literal_code(counts, code);
    for (int i = 0; i < 257; ++i) EXPECT_LE(code.lengths[i], 15) << c.what;
    for (int i = 0; i < 19; ++i) EXPECT_LE(code.length_lengths[i], 7) << c.what;
    Bytes literal(code.stream_bytes);
    EXPECT_EQ(write_literal_stream(code, c.data.data(), c.data.size(), literal.data()),
              literal.size())
        << c.what;
    EXPECT_EQ(inflated(literal, c.data.size()), c.data) << c.what << " Huffman";
  }
}

TEST(DeflateLiteral, SizesOfTheStreams) {
  // Header 2, Adler-32 4, 5 bytes a stored block of up to 65535.
  EXPECT_EQ(stored_stream_bytes(0), 11u);
  EXPECT_EQ(stored_stream_bytes(65535), 65535u + 11u);
  EXPECT_EQ(stored_stream_bytes(65536), 65536u + 16u);
  // 32 values out of 256, evenly: 5 bits a byte, but for the one that shares
  // its code's length with end-of-block, 6; and the code's own head.
  const std::vector<Case> all = cases();
  const Bytes& coarse = all[4].data;
  uint64_t counts[256];
  counts_of(coarse, counts);
  LiteralCode code;
  literal_code(counts, code);
  EXPECT_LT(code.stream_bytes, coarse.size() * 5 / 8 + coarse.size() / 256 + 200);
  EXPECT_GT(code.stream_bytes, coarse.size() * 5 / 8);
}

TEST(DeflateLiteral, Adler32IsZlibs) {
  // Lengths about the 16-byte steps, the blocks of 64 steps and the 5552-byte
  // reductions; bytes of 0xFF give every sum its largest value.
  const Bytes noise = cases()[3].data;
  for (const size_t n : {0, 1, 15, 16, 17, 1023, 1024, 1025, 5552, 5553, 65536, 150000}) {
    for (const bool ones : {false, true}) {
      const Bytes data = ones ? Bytes(n, 0xFF) : Bytes(noise.begin(), noise.begin() + long(n));
      const uLong expected = adler32(adler32(0, nullptr, 0), data.data(), uInt(n));
      EXPECT_EQ(adler32_of(data.data(), n), uint32_t(expected)) << n << (ones ? " of 0xFF" : "");
    }
  }
}

}  // namespace
}  // namespace orvalis
#endif
