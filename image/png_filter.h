#pragma once
// PNG's row filters over a picture's BMP-ready raster, as the PNG writer
// uses them. Each row becomes its filter byte and then width * depth bits in
// whole bytes; 24-bit pixels go from BMP's blue, green, red to PNG's red,
// green, blue.
#include <cstddef>
#include <cstdint>

#include "image/cpu_features.h"
#include "image/picture_sink.h"

namespace orvalis {

// The filters used, by their number in the filter byte: None and Up at any
// depth, Paeth at 24 bits only.
enum class PngFilter : uint8_t { kNone = 0, kUp = 2, kPaeth = 4 };

// The bytes of one row, without its filter byte.
size_t png_row_bytes(const Picture& picture);
// The bytes of all rows, each with its filter byte.
size_t png_filtered_bytes(const Picture& picture);

// The picture's rows, top row first, through `filter` into `filtered`,
// which holds png_filtered_bytes + png_row_bytes bytes: after the rows it
// is left a row of zeros (the row above the first). The filters take their
// widest form (SSE2, AVX2) up to `most`; all give the same rows.
void filter_rows(const Picture& picture, PngFilter filter, Isa most, uint8_t* filtered);

}  // namespace orvalis
