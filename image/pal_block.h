#pragma once
// A paletted block: 2^depth colour words, then the pixel rows of one picture
// (height rows of width * depth / 8 bytes, top row first).
#include <cstdint>

#include "image/failure.h"
#include "image/picture_sink.h"

namespace orvalis {

// The origin of a block of a picture `width` pixels wide stored whole at
// archive offset `at`: its palette first, then rows of width * depth / 8 bytes.
Origin block_origin(uint64_t at, int32_t width, uint16_t depth);

// Converts the block's palette, writes the picture through the sink and
// answers the first byte after the block's pixels. A failure is noted in
// `failure` (tags "pal_block_out" for a depth above 8, "dec_ss_pal",
// "bmp_out") and answers null. depth: 1, 4 or 8. marker: the bytes the block
// was found by, handed on with the picture.
const uint8_t* pal_block_out(PictureSink& sink, Failure& failure, const char* name,
                             const uint8_t* block, int32_t width, int32_t height, uint16_t depth,
                             Origin origin, const StructureSpan* marker = nullptr);

}  // namespace orvalis
