#include "image/raster.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace orvalis {

namespace {

// For in-place work: a heap copy of the source, read from instead of it.
struct SourceCopy {
  uint8_t* bytes = nullptr;
  ~SourceCopy() { std::free(bytes); }
  bool take(const uint8_t*& source, size_t size) {
    bytes = static_cast<uint8_t*>(std::malloc(size));
    if (bytes == nullptr) return false;
    std::memcpy(bytes, source, size);
    source = bytes;
    return true;
  }
};

// The product of the factors, or 0 when it is 0 or would exceed limit.
uint64_t product_within(std::initializer_list<uint64_t> factors, uint64_t limit) {
  uint64_t product = 1;
  for (const uint64_t f : factors) {
    if (f == 0) return 0;
    if (product > limit / f) return 0;
    product *= f;
  }
  return product;
}

}  // namespace

Result cutimage(const uint8_t* source, uint8_t* dest, uint32_t source_width, uint32_t source_height,
                uint32_t cut_width, uint32_t cut_height, uint32_t x, uint32_t y, uint16_t bits) {
  const uint8_t b = uint8_t(bits / 8);
  // Widened so that a huge cut or corner cannot wrap around and pass.
  if (uint64_t(cut_width) + x > source_width) return kBadArgument;
  if (uint64_t(cut_height) + y > source_height) return kBadArgument;
  const uint64_t source_bytes = product_within({source_width, source_height, b}, SIZE_MAX);
  if (source_bytes == 0 || source == nullptr || dest == nullptr) return kBadArgument;
  SourceCopy copy;
  if (dest == source && !copy.take(source, size_t(source_bytes))) return kNoMemory;
  const size_t row_bytes = size_t(cut_width) * b;
  for (uint32_t r = 0; r < cut_height; ++r)
    std::memcpy(dest + size_t(r) * row_bytes, source + (size_t(y + r) * source_width + x) * b,
                row_bytes);
  return kOk;
}

Result tile2rect(const uint8_t* source, uint8_t* dest, uint32_t across, uint32_t down,
                 uint32_t tile_width, uint32_t tile_height, uint16_t bits) {
  // A run whose size does not fit in 32 bits is refused like an empty one:
  // a size that wrapped around would name a small run while the loops below
  // walk the whole picture.
  const uint64_t unit = uint64_t(bits) * tile_width / 8;
  const uint64_t total = product_within({unit, tile_height, across, down}, UINT32_MAX);
  if (total == 0 || source == nullptr || dest == nullptr) return kBadArgument;
  SourceCopy copy;
  if (dest == source && !copy.take(source, size_t(total))) return kNoMemory;
  const uint64_t band_bytes = total / down;
  for (uint32_t band = 0; band < down; ++band) {
    uint8_t* band_start = dest + size_t(band) * band_bytes;
    // The band's tiles left to right, each tile's rows top to bottom: tile
    // row `row` of tile `tile` lands in raster row `row` at byte tile * unit.
    for (uint32_t tile = 0; tile < across; ++tile)
      for (uint32_t row = 0; row < tile_height; ++row, source += unit)
        std::memcpy(band_start + (uint64_t(row) * across + tile) * unit, source, size_t(unit));
  }
  return kOk;
}

Result byteswap_units(const uint8_t* source, uint8_t* dest, uint32_t count, uint8_t unit_size) {
  if (unit_size % 2 != 0 || count == 0 || source == nullptr || dest == nullptr) return kBadArgument;
  for (uint32_t u = 0; u < count; ++u, source += unit_size, dest += unit_size) {
    for (uint32_t j = 0; j < unit_size / 2u; ++j) {
      const uint8_t taken = source[j];
      dest[j] = source[unit_size - 1 - j];
      dest[unit_size - 1 - j] = taken;
    }
  }
  return kOk;
}

}  // namespace orvalis
