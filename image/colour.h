#pragma once
// Colour words: the game's 16-bit colours, most significant byte first,
//   bits 0-4 red, 5-9 green, 10-14 blue, bit 15 ignored.
// Each 5-bit component becomes component * 8 (31 -> 248; low bits stay zero).
// Palette entry: 4 bytes blue, green, red, 0 (a BMP colour-table entry).
// 24-bit pixel: 3 bytes blue, green, red.
#include <cstddef>
#include <cstdint>

#include "image/cpu_features.h"
#include "image/result.h"

namespace orvalis {

// value -> out[0..2] = blue, green, red.
Result rgb555_unpack(uint16_t value, uint8_t* out);

// count stored colour words -> count palette entries (4 * count bytes).
Result dec_ss_pal(const uint8_t* colours, uint8_t* palette, uint32_t count);

// width * height stored colour words (rows without gaps) -> 24-bit BMP rows of
// 3 * width + (width mod 4) bytes, top row first. dest may equal source (then
// the pixels are converted in place, from the last one back); otherwise the
// buffers must not overlap.
Result dec_ss_hc(const uint8_t* source, uint8_t* dest, uint32_t width, uint32_t height);

// The same for height rows of width stored colour words that lie
// source_stride bytes apart (a picture cut out of a larger canvas, say), read
// where they lie; a negative stride reads them upwards from source, the last
// row first, as a BMP file holds them. The buffers must not overlap. The
// pixels go 32 at a time with AVX-512 VBMI, sixteen with SSSE3, eight with
// SSE2, else one, up to `most`; all give the same bytes.
Result dec_ss_hc_rows(const uint8_t* source, ptrdiff_t source_stride, uint8_t* dest, uint32_t width,
                      uint32_t height, Isa most = kWidestIsa);

// The way back, for pictures put back into the archive. A 5-bit component is
// the 8-bit value >> 3; a value whose three low bits are not 0 cannot be
// stored exactly and is rounded down. Bit 15 keeps the value it had in the
// word replaced: no extracted picture shows it, so no edit can set it.

// out[0..2] = blue, green, red -> colour word, bit 15 from `kept`. `rounded`
// tells whether some component was rounded down.
uint16_t rgb555_pack(const uint8_t* bgr, uint16_t kept, bool& rounded);

// count palette entries -> count stored colour words. `colours` holds the
// words replaced on entry (their bit 15 is kept) and the new words on return.
// Answers how many entries were rounded.
uint32_t enc_ss_pal(const uint8_t* palette, uint8_t* colours, uint32_t count);

// 24-bit BMP rows (3 * width + (width mod 4) bytes each, top row first) ->
// width * height colour words, rows without gaps; `words` holds the words
// replaced on entry and the new words on return. Answers how many pixels were
// rounded.
uint32_t enc_ss_hc(const uint8_t* rows, uint8_t* words, uint32_t width, uint32_t height);

// The same from count pixels of R, G, B, A (A passed over), one after another,
// as picture files are read.
uint32_t enc_ss_hc_rgba(const uint8_t* rgba, uint8_t* words, size_t count);

}  // namespace orvalis
