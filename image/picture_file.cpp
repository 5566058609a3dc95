/*
 * Picks a decoder for a picture held in memory by its first bytes, and holds the size a header
 * claims against the caller's limits before pixels are decoded. The head check for PNG ends in the
 * shared size check, where an empty string means the picture is taken. A separate estimate bounds
 * how large a file needs to be.
 */
#include "image/picture_file.h"

#include <algorithm>
#include <cstring>

#include "image/byte_view.h"
#include "image/png_head.h"

namespace orvalis {

bool read_picture_file(const uint8_t* data, size_t size, const PictureFileLimits& limits,
                       PictureFile& out, std::string& why) {
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return read_bmp(data, size, limits, out, why);
  if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0) {
    return read_png(data, size, limits, out, why);
  }
  out = PictureFile{};
  why = "neither a BMP nor a PNG file";
  return false;
}

bool read_picture_file(const uint8_t* data, size_t size, PictureFile& out, std::string& why) {
  return read_picture_file(data, size, PictureFileLimits{}, out, why);
}

std::string picture_size_fault(const char* format, int64_t width, int64_t height, bool indexed,
                               const PictureFileLimits& limits) {
  const auto words = [](int64_t w, int64_t h) {
    return std::to_string(w) + " x " + std::to_string(h);
  };
  // A limits.width of 0 turns this test off, whatever limits.height holds.
  if (limits.width != 0 && (width != limits.width || height != limits.height))
    return "is " + words(width, height) + "; the picture is " + words(limits.width, limits.height);
  if (width < 1 || height < 1) return std::string(format) + ": a width or height of 0";
  // The side tests come first, so the product is at most 65536 x 65536 and cannot wrap in 64 bits.
  if (width > kMaxPictureFileSide || height > kMaxPictureFileSide ||
      uint64_t(width) * uint64_t(height) > kMaxPictureFilePixels)
    return std::string(format) + ": " + words(width, height) +
           " pixels is more than this tool reads";
  // Counted as decoded, not as stored: 288 x 136 takes 39168 bytes indexed and 156672 as RGBA.
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * (indexed ? 1 : 4);
  if (bytes > limits.decoded_bytes)
    return std::string(format) + ": " + words(width, height) + " pixels take " +
           std::to_string(bytes) + " bytes as read, more than the " +
           std::to_string(limits.decoded_bytes) + " this read may take";
  return {};
}

std::string png_head_fault(const uint8_t* data, size_t size, const PictureFileLimits& limits) {
  if (size < sizeof kPngSignature || std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0)
    return "PNG: no PNG signature";
  const ByteView v{data, size};
  if (!v.fits(8, 8)) return "PNG: file truncated";
  if (v.be32(8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
    return "PNG: the first chunk is not a 13-byte IHDR";
  // IHDR's data, bytes 16 to 28; its CRC is not looked at here.
  if (!v.fits(16, 13)) return "PNG: file truncated";
  return picture_size_fault("PNG", v.be32(16), v.be32(20), data[25] == 3, limits);
}

uint64_t most_picture_file_bytes(int32_t width, int32_t height) {
  constexpr uint64_t kOver = uint64_t(4) << 20, kMost = uint64_t(64) << 20;
  // A negative side counts as 0, since a plain cast would make it huge. For 288 x 136 the sum is
  // 313344 + 136 + 4194304 = 4507784 bytes.
  const uint64_t w = uint64_t(std::max(width, 0)), h = uint64_t(std::max(height, 0));
  // Both sides below 2^31: the product and its 8 times fit 64 bits.
  return std::min(kMost, 8 * w * h + h + kOver);
}

}  // namespace orvalis
