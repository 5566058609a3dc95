// Portraits: one block of 323584 bytes at the offset of directory entry 603.
//   0     512     256 colour words, the palette of every portrait
//   512   512     (not used here)
//   1024  322560  140 portraits of 48 x 48 at 8 bits, 2304 bytes each
// Rows are 48 bytes, already a multiple of 4, so each portrait goes out as it
// is stored. Pictures FACE_000 .. FACE_139; a range of them is decoded
// from the whole block (its palette is every portrait's).
#include <algorithm>
#include <cstdio>

#include "extract/extractors.h"
#include "image/colour.h"

namespace orvalis {

namespace {
constexpr size_t kBlockBytes = 323584;
constexpr size_t kPixelsAt = 1024;
constexpr size_t kPortraitBytes = 48 * 48;
constexpr uint32_t kPortraits = kPortraitPictures;
static_assert(kPixelsAt + kPortraitBytes * kPortraits == kBlockBytes,
              "the block ends with the last portrait");
}  // namespace

Result dec_ssface_p(Extraction& x, uint32_t offset) {
  const uint32_t first = std::min(x.range.begin, kPortraits);
  const uint32_t last = std::min(x.range.end, kPortraits);
  if (first >= last) return kOk;
  auto block = block_buffer(kBlockBytes);
  if (!block) return kNoMemory;
  if (read_block(x, offset, block.get(), kBlockBytes) != kOk) return kReadFailed;

  uint8_t palette[256 * 4];
  dec_ss_pal(block.get(), palette, 256);  // all 140 portraits share it
  for (uint32_t n = first; n < last; ++n) {
    char name[24];  // room for any number, though n < 140
    std::snprintf(name, sizeof name, "FACE_%03u", n);
    const size_t at = kPixelsAt + kPortraitBytes * size_t(n);
    const Origin origin = indexed_origin(offset, 256, offset + at, 48);
    const Picture picture{name, palette, block.get() + at, 48, 48, 8, origin};
    if (const Result r = x.sink.write(picture); r != kOk) return x.failure.record(r, "bmp_out");
  }
  return kOk;
}

}  // namespace orvalis
