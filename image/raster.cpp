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

namespace {

// The loop of move_tiles. kUnit, where not 0, is `unit` known when compiled,
// so that each tile row moves as one word rather than by a call to memcpy:
// the 8-byte rows of 8 x 8 tiles at 8 bits, as the battle strips have.
template <size_t kUnit>
void move_tile_rows(const uint8_t* source, uint8_t* dest, uint32_t across, uint32_t down,
                    uint32_t tile_height, uint64_t unit, uint64_t band_bytes, bool to_raster) {
  const size_t size = kUnit != 0 ? kUnit : size_t(unit);
  uint64_t run = 0;
  for (uint32_t band = 0; band < down; ++band)
    for (uint32_t tile = 0; tile < across; ++tile)
      for (uint32_t row = 0; row < tile_height; ++row, run += unit) {
        const uint64_t raster = band * band_bytes + (uint64_t(row) * across + tile) * unit;
        if (to_raster)
          std::memcpy(dest + raster, source + run, size);
        else
          std::memcpy(dest + run, source + raster, size);
      }
}

// Moves the tile rows between a run of tiles and a plain raster: tile row
// `row` of tile `tile` in band `band` is raster row band * tile_height + row
// at byte tile * unit. A run whose size does not fit in 32 bits is refused
// like an empty one: a size that wrapped around would name a small run while
// the loops walk the whole picture.
Result move_tiles(const uint8_t* source, uint8_t* dest, uint32_t across, uint32_t down,
                  uint32_t tile_width, uint32_t tile_height, uint16_t bits, bool to_raster) {
  const uint64_t unit = uint64_t(bits) * tile_width / 8;
  const uint64_t total = product_within({unit, tile_height, across, down}, UINT32_MAX);
  if (total == 0 || source == nullptr || dest == nullptr) return kBadArgument;
  SourceCopy copy;
  if (dest == source && !copy.take(source, size_t(total))) return kNoMemory;
  const uint64_t band_bytes = total / down;
  if (unit == 8)
    move_tile_rows<8>(source, dest, across, down, tile_height, unit, band_bytes, to_raster);
  else
    move_tile_rows<0>(source, dest, across, down, tile_height, unit, band_bytes, to_raster);
  return kOk;
}

}  // namespace

Result tile2rect(const uint8_t* source, uint8_t* dest, uint32_t across, uint32_t down,
                 uint32_t tile_width, uint32_t tile_height, uint16_t bits) {
  return move_tiles(source, dest, across, down, tile_width, tile_height, bits, true);
}

Result rect2tile(const uint8_t* source, uint8_t* dest, uint32_t across, uint32_t down,
                 uint32_t tile_width, uint32_t tile_height, uint16_t bits) {
  return move_tiles(source, dest, across, down, tile_width, tile_height, bits, false);
}

void unpack_indices(const uint8_t* rows, uint32_t stride, uint32_t width, uint32_t height,
                    uint16_t depth, uint8_t* indices) {
  if (depth == 8) {  // a byte a pixel: the rows as they are
    for (uint32_t y = 0; y < height; ++y, rows += stride, indices += width)
      std::memcpy(indices, rows, width);
    return;
  }
  const uint32_t per_byte = 8u / depth, mask = (1u << depth) - 1;
  for (uint32_t y = 0; y < height; ++y, rows += stride)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t shift = 8 - depth * (x % per_byte + 1);
      *indices++ = uint8_t(rows[x / per_byte] >> shift & mask);
    }
}

void pack_indices(const uint8_t* indices, uint32_t width, uint32_t height, uint16_t depth,
                  uint8_t* rows, uint32_t stride) {
  if (depth == 8) {
    for (uint32_t y = 0; y < height; ++y, rows += stride, indices += width)
      std::memcpy(rows, indices, width);
    return;
  }
  const uint32_t per_byte = 8u / depth, mask = (1u << depth) - 1;
  for (uint32_t y = 0; y < height; ++y, rows += stride)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t shift = 8 - depth * (x % per_byte + 1);
      uint8_t& at = rows[x / per_byte];
      at = uint8_t((at & ~(mask << shift)) | (*indices++ & mask) << shift);
    }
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
