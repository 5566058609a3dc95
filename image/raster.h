#pragma once
// Moving pixel bytes about without looking at what they mean. In each
// operation dest is either source itself (in place: the source is copied to
// the heap first, -503 when that fails) or a buffer that does not overlap it.
// Rasters here are rows of width * pixel bytes, top row first, no gaps.
#include <cstdint>

#include "image/result.h"

namespace orvalis {

// Crops cut_width x cut_height pixels at column x, row y out of a raster of
// source_width x source_height pixels of bits / 8 bytes each (whole bytes only).
// -501, tested in this order: the cut reaches past the right edge, past the
// bottom edge; the source is empty (or its size is not addressable); a null
// pointer. A cut ending exactly at an edge is accepted.
Result cutimage(const uint8_t* source, uint8_t* dest, uint32_t source_width, uint32_t source_height,
                uint32_t cut_width, uint32_t cut_height, uint32_t x, uint32_t y, uint16_t bits);

// A run of tiles (bands top to bottom, tiles left to right within a band, each
// tile's rows together) to a plain raster of (across * tile_width) x
// (down * tile_height) pixels. A tile row is bits * tile_width / 8 bytes.
// -501 when the run is empty or larger than 32 bits can count, then for a
// null pointer.
Result tile2rect(const uint8_t* source, uint8_t* dest, uint32_t across, uint32_t down,
                 uint32_t tile_width, uint32_t tile_height, uint16_t bits);

// The way back: a plain raster of (across * tile_width) x (down * tile_height)
// pixels to the run of tiles tile2rect reads, with the same checks.
Result rect2tile(const uint8_t* source, uint8_t* dest, uint32_t across, uint32_t down,
                 uint32_t tile_width, uint32_t tile_height, uint16_t bits);

// Palette indices, one byte a pixel, and rows of packed pixels at depth 1, 4
// or 8 (the left pixel in the high bits, as BMP and the archive store them),
// each row `stride` bytes apart. Pixels of a row past width are left as they
// are when packing and not read when unpacking. Indices that do not fit the
// depth keep only their low bits.
void unpack_indices(const uint8_t* rows, uint32_t stride, uint32_t width, uint32_t height,
                    uint16_t depth, uint8_t* indices);
void pack_indices(const uint8_t* indices, uint32_t width, uint32_t height, uint16_t depth,
                  uint8_t* rows, uint32_t stride);

// Reverses the bytes of each of count units of unit_size (even) bytes; needs
// no copy in place. -501 for an odd unit size, no units, a null pointer.
Result byteswap_units(const uint8_t* source, uint8_t* dest, uint32_t count, uint8_t unit_size);

}  // namespace orvalis
