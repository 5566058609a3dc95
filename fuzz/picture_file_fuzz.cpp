// The BMP and PNG readers over fuzzed files, as a user's editor might have
// saved them. A PNG is also read with every chunk's CRC made right, so that
// mutations reach past libpng's checksum test into the pixels. A picture read
// must be whole and consistent, and agree in size with the gallery's header
// reader, and read the same when its size is the one asked for and not at all
// when another is; a refusal must say why and leave nothing behind.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gallery/picture_header.h"
#include "image/picture_file.h"

namespace {

using namespace orvalis;

// At most 16 MiB of pixels as read a run, so that every input stays quick.
constexpr uint64_t kFuzzBytes = uint64_t(16) << 20;

// Reads the file; a refusal must say why and leave nothing behind.
bool read(const uint8_t* data, size_t size, const PictureFileLimits& limits, PictureFile& p) {
  std::string why;
  if (read_picture_file(data, size, limits, p, why)) return true;
  if (why.empty() || p.width != 0 || !p.pixels.empty() || !p.palette.empty()) __builtin_trap();
  return false;
}

void check(const uint8_t* data, size_t size) {
  PictureFileLimits limits;
  limits.decoded_bytes = kFuzzBytes;
  PictureFile p;
  if (!read(data, size, limits, p)) return;
  if (p.width < 1 || p.height < 1 || p.pixels.size() > kFuzzBytes) __builtin_trap();
  if (p.pixels.size() != size_t(p.width) * size_t(p.height) * (p.indexed ? 1 : 4)) __builtin_trap();
  bool transparent = false;
  if (p.indexed) {
    const size_t colours = p.palette.size() / 4;
    if (colours == 0 || colours > 256 || p.palette.size() % 4 != 0) __builtin_trap();
    for (uint8_t index : p.pixels)
      if (index >= colours) __builtin_trap();
    for (size_t i = 3; i < p.palette.size(); i += 4)
      transparent = transparent || p.palette[i] != 255;
  } else {
    if (!p.palette.empty()) __builtin_trap();
    for (size_t i = 3; i < p.pixels.size(); i += 4) transparent = transparent || p.pixels[i] != 255;
  }
  if (transparent != p.has_alpha) __builtin_trap();
  gallery::PictureHeader h;
  if (gallery::read_picture_header(ByteView{data, size}, size, h) != kOk || h.width != p.width ||
      h.height != p.height)
    __builtin_trap();
  // Asked for its own size it reads the same; for another, not at all.
  PictureFileLimits same = limits;
  same.width = p.width;
  same.height = p.height;
  PictureFile again;
  if (!read(data, size, same, again) || again.pixels != p.pixels || again.palette != p.palette)
    __builtin_trap();
  PictureFileLimits other = same;
  other.width = p.width == 1 ? 2 : p.width - 1;
  if (read(data, size, other, again)) __builtin_trap();
}

// The bytes with the CRC of every whole chunk recomputed.
std::vector<uint8_t> with_right_crcs(const uint8_t* data, size_t size) {
  std::vector<uint8_t> b(data, data + size);
  const ByteView v{b.data(), b.size()};
  uint64_t at = sizeof kPngSignature;
  while (v.fits(at, 12) && v.fits(at + 8, uint64_t(v.be32(size_t(at))) + 4)) {
    const size_t length = v.be32(size_t(at));
    const uLong crc = crc32(0, b.data() + at + 4, uInt(length + 4));
    for (size_t i = 0; i < 4; ++i) b[at + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
    at += 12 + uint64_t(length);
  }
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check(data, size);
  if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0) {
    const std::vector<uint8_t> fixed = with_right_crcs(data, size);
    check(fixed.data(), fixed.size());
  }
  return 0;
}
