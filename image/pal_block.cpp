/*
 * Takes a block of two-byte colour words followed by indexed pixels, hands it to the sink as one
 * picture and answers the address just past it, or null with the failure noted.
 */
#include "image/pal_block.h"

#include "image/colour.h"

namespace orvalis {

Origin block_origin(uint64_t at, int32_t width, uint16_t depth) {
  // Adding the palette's size to kNoOrigin would give a pixel offset that means nothing.
  if (at == kNoOrigin) return {};
  return indexed_origin(at, 1u << depth, at + (uint64_t(2) << depth), uint32_t(width) * depth / 8);
}

const uint8_t* pal_block_out(PictureSink& sink, Failure& failure, const char* name,
                             const uint8_t* block, int32_t width, int32_t height, uint16_t depth,
                             Origin origin, const StructureSpan* marker) {
  // The palette area holds 256 entries, so depths above 8 cannot be served.
  if (depth > 8) {
    failure.record(kBadArgument, "pal_block_out");
    return nullptr;
  }
  // The picture only points at this table, which is gone once the function returns.
  uint8_t palette[256 * 4];
  const uint32_t colours = 1u << depth;
  if (const Result r = dec_ss_pal(block, palette, colours); r != kOk) {
    failure.record(r, "dec_ss_pal");
    return nullptr;
  }
  const uint8_t* pixels = block + 2 * colours;
  Picture picture{name, palette, pixels, width, height, depth, origin};
  if (marker != nullptr) {
    picture.structure = marker;
    picture.structure_spans = 1;
  }
  if (const Result r = sink.write(picture); r != kOk) {
    failure.record(r, "bmp_out");
    return nullptr;
  }
  // At depth 4 the 16 colours take 32 bytes and 8 by 8 pixels another 32, so this answers block +
  // 64.
  return pixels + (uint32_t(width) * uint32_t(height) * depth) / 8;
}

}  // namespace orvalis
