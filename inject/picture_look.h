#pragma once
// What a picture shows, held small: which palette entries its pixels use,
// and a 64-bit digest of what it looks like (size, depth, every pixel and
// the colours of the palette entries they use; row padding and entries no
// pixel uses left out: a free entry may take a colour for another picture
// of the palette), so that every picture of a set can be held against what
// it was without keeping any raster.
#include <array>
#include <cstdint>

namespace orvalis::inject {

// Bit i: palette entry i is used by some pixel.
using EntryUse = std::array<uint64_t, 4>;

inline bool uses_entry(const EntryUse& u, uint32_t entry) {
  return entry < 256 && (u[entry >> 6] >> (entry & 63) & 1) != 0;
}

// The entries the indices of a BMP-ready raster (top row first, rows
// bmp_stride apart; depth 1, 4 or 8) use.
EntryUse entries_used(const uint8_t* raster, int32_t width, int32_t height, uint16_t depth);

// The digest of a picture's look: palette null at 24 bits. uses: its
// entries_used, when known already.
uint64_t picture_look(const uint8_t* palette, const uint8_t* raster, int32_t width, int32_t height,
                      uint16_t depth, const EntryUse* uses = nullptr);

}  // namespace orvalis::inject
