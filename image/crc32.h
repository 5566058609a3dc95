#pragma once
// The CRC-32 that ends every PNG chunk (zlib's crc32: polynomial 0xEDB88320,
// reflected, started and ended with all ones).
#include <cstddef>
#include <cstdint>

#include "image/cpu_features.h"

namespace orvalis {

// Long inputs by carry-less multiplication where `most` allows it and the
// processor has it; the rest by zlib's tables.
uint32_t crc32_of(const uint8_t* in, size_t n, Isa most = kWidestIsa);

}  // namespace orvalis
