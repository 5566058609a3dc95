#pragma once
// A checked window on untrusted bytes (the archive, a disc image, a picture
// file). Every offset and length that comes from such bytes is asked about
// here before it is used; the comparisons are arranged so that no sum can
// overflow.
#include <cstddef>
#include <cstdint>

namespace orvalis {

struct ByteView {
  const uint8_t* data;
  size_t size;

  // Does [offset, offset + length) lie inside the view?
  bool fits(uint64_t offset, uint64_t length) const {
    return offset <= size && length <= size - offset;
  }
  // The view from offset on; offset must fit.
  ByteView from(size_t offset) const { return {data + offset, size - offset}; }

  // Little-endian numbers (the offset directory, disc images, BMP headers);
  // the caller has checked that they fit.
  uint16_t le16(size_t at) const { return uint16_t(data[at] | data[at + 1] << 8); }
  uint32_t le32(size_t at) const {
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
  }

  // Big-endian numbers (the game's own); the caller has checked that they fit.
  uint16_t be16(size_t at) const { return uint16_t(data[at] << 8 | data[at + 1]); }
  uint32_t be32(size_t at) const {
    return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
           uint32_t(data[at + 3]);
  }
};

}  // namespace orvalis
