#include "inject/picture_look.h"

#include <cstring>

#include "image/bmp.h"

namespace orvalis::inject {

namespace {

// A word-at-a-time mix (a multiply and a fold per 8 bytes): not for
// adversaries, who would have to make two pictures of their own archive
// agree, but every difference of a real edit moves it.
class Digest {
 public:
  void add(const uint8_t* bytes, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, bytes + i, 8);
      mix(w);
    }
    uint64_t tail = 0;
    for (size_t k = 0; i + k < n; ++k) tail |= uint64_t(bytes[i + k]) << (8 * k);
    mix(tail ^ (uint64_t(n - i) << 56));
  }
  void mix(uint64_t w) {
    h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ull;
    h_ ^= h_ >> 29;
  }
  uint64_t value() const { return h_ ^ (h_ >> 32); }

 private:
  uint64_t h_ = 0x243F6A8885A308D3ull;
};

// The bits of a row that hold pixels: whole bytes, then the high bits of a
// last part byte.
struct RowBits {
  uint32_t bytes;
  uint8_t last_mask;
};

RowBits row_bits(int32_t width, uint16_t depth) {
  const uint64_t bits = uint64_t(width) * depth;
  return {uint32_t(bits / 8), uint8_t(bits % 8 == 0 ? 0 : 0xFF << (8 - bits % 8))};
}

}  // namespace

EntryUse entries_used(const uint8_t* raster, int32_t width, int32_t height, uint16_t depth) {
  EntryUse u{};
  const uint32_t stride = bmp_stride(width, depth);
  const auto mark = [&u](uint32_t i) { u[i >> 6] |= uint64_t(1) << (i & 63); };
  // The bytes whole pixels fill, seen over the whole raster, then taken
  // apart into their pixels once; the pixels of a last part byte one by one.
  const uint32_t whole = uint32_t(uint64_t(width) * depth / 8);
  bool seen[256] = {};
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = raster + size_t(y) * stride;
    for (uint32_t x = 0; x < whole; ++x) seen[row[x]] = true;
    for (uint32_t x = whole * 8 / depth; x < uint32_t(width); ++x) {
      const uint32_t bit = x * depth;
      mark(uint32_t(row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1));
    }
  }
  for (uint32_t b = 0; b < 256; ++b)
    if (seen[b])
      for (uint32_t bit = 0; bit < 8; bit += depth)
        mark((b >> (8 - depth - bit)) & ((1u << depth) - 1));
  return u;
}

uint64_t picture_look(const uint8_t* palette, const uint8_t* raster, int32_t width, int32_t height,
                      uint16_t depth, const EntryUse* uses) {
  Digest d;
  d.mix(uint64_t(uint32_t(width)) << 32 | uint32_t(height));
  d.mix(depth);
  if (palette != nullptr && depth <= 8) {
    const EntryUse used = uses != nullptr ? *uses : entries_used(raster, width, height, depth);
    for (uint32_t e = 0; e < (1u << depth); ++e)
      if (uses_entry(used, e))
        d.mix(uint64_t(e) << 32 | uint32_t(palette[4 * e]) << 16 |
              uint32_t(palette[4 * e + 1]) << 8 | palette[4 * e + 2]);
  }
  const uint32_t stride = bmp_stride(width, depth);
  const RowBits r = row_bits(width, depth);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = raster + size_t(y) * stride;
    d.add(row, r.bytes);
    if (r.last_mask != 0) d.mix(row[r.bytes] & r.last_mask);
  }
  return d.value();
}

}  // namespace orvalis::inject
