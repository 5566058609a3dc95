// Item icons: one block of 14400 bytes at the offset of directory entry 646,
// 25 records of 576 bytes one after another; record k (1 to 25) at 576 * (k - 1):
//   0   32   16 colour words, the icon's own palette
//   32  32   (not used here)
//   64  512  the icon, 32 x 32 at 4 bits: 32 rows of 16 bytes, top row first,
//            two pixels a byte with the left one in the high 4 bits
// That nibble order is the BMP's, and 16-byte rows are a multiple of 4, so
// each icon goes out as stored. Pictures ITEM_01 .. ITEM_25.
#include <cstdio>

#include "extract/extractors.h"
#include "image/colour.h"

namespace orvalis {

namespace {
constexpr size_t kBlockBytes = 14400;
constexpr size_t kRecordBytes = 576;
constexpr size_t kPixelsAt = 64;
constexpr int kIcons = 25;
static_assert(kRecordBytes * kIcons == kBlockBytes, "the block ends with the last record");
}  // namespace

Result dec_item_p(Extraction& x, uint32_t offset) {
  auto block = block_buffer(kBlockBytes);
  if (!block) return kNoMemory;
  if (read_block(x, offset, block.get(), kBlockBytes) != kOk) return kReadFailed;

  for (int k = 1; k <= kIcons; ++k) {
    const size_t record = kRecordBytes * size_t(k - 1);
    uint8_t palette[16 * 4];
    dec_ss_pal(block.get() + record, palette, 16);  // each icon has its own
    char name[16];
    std::snprintf(name, sizeof name, "ITEM_%02d", k);
    const Origin origin =
        indexed_origin(uint64_t(offset) + record, 16, uint64_t(offset) + record + kPixelsAt, 16);
    const Picture picture{name, palette, block.get() + record + kPixelsAt, 32, 32, 4, origin};
    if (const Result r = x.sink.write(picture); r != kOk) return x.failure.record(r, "bmp_out");
  }
  return kOk;
}

}  // namespace orvalis
