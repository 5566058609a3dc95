/*
 * Reads one block through the archive's stream, which ends up just past the bytes that arrived.
 */
#include "extract/extraction.h"

namespace orvalis {

Result read_block(Extraction& x, uint64_t offset, uint8_t* dest, size_t size) {
  x.archive.seek(offset);
  const size_t got = x.archive.read(dest, size);
  return got == size ? kOk : x.failure.short_read(offset, size, got);
}

}  // namespace orvalis
