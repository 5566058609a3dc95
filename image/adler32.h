#pragma once
// The Adler-32 that ends every zlib stream (zlib's adler32: a, 1 plus the
// sum of the bytes, and b, the sum of every a, both modulo 65521; b in the
// high half).
#include <cstddef>
#include <cstdint>

#include "image/cpu_features.h"

namespace orvalis {

// The Adler-32 of these n bytes (1 for none), by the widest form (SSE2,
// AVX2) up to `most`; every form gives the same.
uint32_t adler32_of(const uint8_t* in, size_t n, Isa most = kWidestIsa);

}  // namespace orvalis
