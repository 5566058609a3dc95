#pragma once
// Colour words: the game's 16-bit colours, most significant byte first,
//   bits 0-4 red, 5-9 green, 10-14 blue, bit 15 ignored.
// Each 5-bit component becomes component * 8 (31 -> 248; low bits stay zero).
// Palette entry: 4 bytes blue, green, red, 0 (a BMP colour-table entry).
// 24-bit pixel: 3 bytes blue, green, red.
#include <cstdint>

#include "image/result.h"

namespace orvalis {

// Process-wide: when set, entry 0 of every palette converted is 01 01 01 00.
// Set once before any extraction starts and only read afterwards.
extern bool pal0_override;

// value -> out[0..2] = blue, green, red.
Result rgb555_unpack(uint16_t value, uint8_t* out);

// count stored colour words -> count palette entries (4 * count bytes).
Result dec_ss_pal(const uint8_t* colours, uint8_t* palette, uint32_t count);

// width * height stored colour words (rows without gaps) -> 24-bit BMP rows of
// 3 * width + (width mod 4) bytes, top row first. dest may equal source (then
// the source is copied to the heap first); otherwise the buffers must not overlap.
Result dec_ss_hc(const uint8_t* source, uint8_t* dest, uint32_t width, uint32_t height);

}  // namespace orvalis
