#pragma once
// A row of 24-bit BMP pixels (blue, green, red) to and from a row of picture
// file pixels (red, green, blue, alpha), four pixels a step where the
// processor has SSSE3.
#include <cstddef>
#include <cstdint>

#include "image/cpu_features.h"

namespace orvalis {

// width pixels from 3 * width bytes at bgr to 4 * width at rgba, alpha 255.
void bgr_row_to_rgba(const uint8_t* bgr, uint8_t* rgba, size_t width, Isa most = kWidestIsa);

// width pixels from 4 * width bytes at rgba (alpha passed over) to 3 * width
// at bgr.
void rgba_row_to_bgr(const uint8_t* rgba, uint8_t* bgr, size_t width, Isa most = kWidestIsa);

}  // namespace orvalis
