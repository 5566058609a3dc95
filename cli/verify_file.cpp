/*
 * Compares one file on disk with what extract would make of a picture, and words the first
 * difference found. check_file picks the way by format: a BMP has to match byte for byte, while a
 * PNG may differ in its bytes as long as its decoded pixels agree. The encoding buffers are per
 * thread, so workers can check files side by side.
 */
#include "cli/verify_file.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/inject_files.h"
#include "cli/messages.h"
#include "image/bmp.h"
#include "image/encode.h"

namespace orvalis::cli {

namespace {

// The colour and alpha of pixel (x, y) of the picture as extract's PNG shows
// it: red, green, blue, alpha.
void extract_pixel(const Picture& p, int32_t x, int32_t y, bool transparent_zero, uint8_t out[4]) {
  const uint8_t* row = p.pixels + size_t(y) * bmp_stride(p.width, p.depth);
  if (p.depth == 24) {
    const uint8_t* bgr = row + 3 * size_t(x);
    out[0] = bgr[2], out[1] = bgr[1], out[2] = bgr[0], out[3] = 255;
    return;
  }
  const uint32_t index = bmp_index(row, x, p.depth);
  // Four bytes an entry: index 5 starts at byte 20.
  const uint8_t* entry = p.palette + 4 * index;  // blue, green, red, 0
  out[0] = entry[2], out[1] = entry[1], out[2] = entry[0];
  // Transparency goes by index, not colour: another entry with the same colour as entry 0 stays
  // opaque.
  out[3] = transparent_zero && index == 0 ? 0 : 255;
}

std::string rgba_words(const uint8_t c[4]) {
  return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) +
         (c[3] == 255 ? "" : " (alpha " + std::to_string(c[3]) + ")");
}

CheckedFile changed(std::string why) {
  return {FileState::kChanged, std::move(why)};
}

CheckedFile check_bmp(const FoundFile& file, const Picture& p) {
  thread_local std::vector<uint8_t> expected;
  if (encode_bmp(p, expected) != kOk) return changed("extract cannot write this picture");
  FileBytes bytes;
  std::string why;
  if (!read_found_bytes(file, expected.size(), PictureFileLimits{}, bytes, why))
    return changed(why);
  if (bytes.size != expected.size())
    return changed("is " + with_commas(bytes.size) + " bytes; extract writes " +
                   with_commas(expected.size()));
  // The sizes are equal by now, so i stays inside both buffers; the offset reported counts from 0.
  for (size_t i = 0; i < bytes.size; ++i)
    if (bytes.data[i] != expected[i])
      return changed("differs from extract's file from byte " + with_commas(i) + " on");
  return {FileState::kWhole, ""};
}

CheckedFile check_png(const FoundFile& file, const Picture& p, bool transparent_zero) {
  PictureFileLimits limits;
  // The pixel loop below indexes the decoded file by p's width and height, so it needs the reader
  // to hold the file to these sizes.
  limits.width = p.width;
  limits.height = p.height;
  FileBytes bytes;
  std::string why;
  if (!read_found_bytes(file, most_picture_file_bytes(p.width, p.height), limits, bytes, why))
    return changed(why);
  // As extract writes it (at its default level): the same pixels, with no
  // need to decode them.
  thread_local std::vector<uint8_t> expected;
  thread_local PngWork work;
  // Only a shortcut: a file written at another level, or a failed encoding here, goes on to the
  // pixel comparison. The sizes are compared first so that memcmp stays inside both buffers.
  if (encode_png(p, transparent_zero, expected, kDefaultPngLevel, &work) == kOk &&
      expected.size() == bytes.size &&
      std::memcmp(expected.data(), bytes.data.get(), bytes.size) == 0)
    return {FileState::kWhole, ""};
  PictureFile read;
  if (!read_picture_file(bytes.data.get(), bytes.size, limits, read, why)) return changed(why);
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x) {
      uint8_t want[4];
      extract_pixel(p, x, y, transparent_zero, want);
      // In a picture 320 wide, pixel (5, 2) is number 645: one index byte at 645 when the file is
      // indexed, else four bytes from 2580 on.
      const size_t at = size_t(y) * size_t(p.width) + size_t(x);
      const uint8_t* has = read.indexed ? read.palette.data() + 4 * size_t(read.pixels[at])
                                        : read.pixels.data() + 4 * at;
      if (has[0] != want[0] || has[1] != want[1] || has[2] != want[2] || has[3] != want[3])
        return changed("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       rgba_words(has) + "; extract writes " + rgba_words(want));
    }
  return {FileState::kWhole, ""};
}

}  // namespace

CheckedFile check_file(const std::string& full, const Picture& p, const OutputOptions& options,
                       bool background_zero) {
  std::error_code ec;
  // status follows links, so a link that leads nowhere counts as no file.
  if (!std::filesystem::exists(std::filesystem::status(full, ec))) return {};
  const FoundFile file{full, full, nullptr, ""};
  // Index 0 is clear only if the option is on and the set has a zero background, the condition the
  // survey encodes with too.
  return options.format == Format::kPng ? check_png(file, p, options.transparent && background_zero)
                                        : check_bmp(file, p);
}

}  // namespace orvalis::cli
