#pragma once
// The CRC-32 that ends every PNG chunk (zlib's crc32: polynomial 0xEDB88320,
// reflected, started and ended with all ones).
#include <cstddef>
#include <cstdint>

namespace orvalis {

uint32_t crc32_of(const uint8_t* in, size_t n);

}  // namespace orvalis
