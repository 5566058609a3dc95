// Game-over screens: one block of 70400 bytes at the offset of directory entry
// 644. Its byte 7 is the start byte s (0 to 255); the pictures lie from s on:
//   s + 0      32     16 colour words, palette of picture 1
//   s + 32     65536  512 x 256 at 4 bits, rows of 256 bytes; picture 1 is
//                     its top-left 320 x 240
//   s + 65568  32     16 colour words, palette of picture 2
//   s + 65600  2208   picture 2, 184 x 24 at 4 bits, rows of 92 bytes
//   s + 67808  2304   picture 3's pixels, 48 x 48 at 8 bits
// Picture 3's palette is not in the block: it is the 256 colour words at the
// offset of entry 603 (the portraits' palette). It is read into the 512 bytes
// just before picture 3's pixels, over the tail of picture 2 (written by
// then), so that palette and pixels form one paletted block.
// 4-bit pixels are two a byte, left pixel high, as BMP wants them; every row
// (160, 92, 48 bytes) is a multiple of 4. Pictures GMOVER_1 .. GMOVER_3.
#include "extract/extractors.h"
#include "image/pal_block.h"
#include "image/raster.h"

namespace orvalis {

namespace {

constexpr size_t kBlockBytes = 70400;
constexpr size_t kStartByte = 7;
constexpr size_t kRasterAt = 32, kPicture2At = 65568, kPicture3PixelsAt = 67808;
constexpr size_t kPicture3At = kPicture3PixelsAt - 512;  // where its palette is read to
constexpr size_t kLayoutEnd = kPicture3PixelsAt + 48 * 48;
static_assert(kPicture2At == kRasterAt + 256 * 256, "picture 2 follows the raster");
static_assert(kPicture3PixelsAt == kPicture2At + 32 + 184 * 24 / 2, "picture 3 follows picture 2");
static_assert(255 + kLayoutEnd <= kBlockBytes, "for every start byte the layout lies in the block");

}  // namespace

Result dec_backg_p(Extraction& x, const Directory& dir) {
  auto buffer = block_buffer(kBlockBytes);
  if (!buffer) return kNoMemory;
  const uint64_t at = dir[644];
  if (read_block(x, at, buffer.get(), kBlockBytes) != kOk) return kReadFailed;
  const size_t s = buffer[kStartByte];
  uint8_t* const base = buffer.get() + s;
  const uint64_t base_at = at + s;

  // The 4-bit raster is cropped as 8-bit units, two pixels each: 256 units
  // are the 512 pixels of a row, 160 units the 320 of the picture.
  uint8_t* const raster = base + kRasterAt;
  if (const Result r = cutimage(raster, raster, 256, 256, 160, 240, 0, 0, 8); r != kOk)
    return x.failure.record(r, "cutimage");
  // Picture 1's rows keep the raster's stride of 256 bytes in the archive.
  const Origin origin1 = indexed_origin(base_at, 16, base_at + kRasterAt, 256);
  if (pal_block_out(x.sink, x.failure, "GMOVER_1", base, 320, 240, 4, origin1) == nullptr)
    return kReported;
  if (pal_block_out(x.sink, x.failure, "GMOVER_2", base + kPicture2At, 184, 24, 4,
                    block_origin(base_at + kPicture2At, 184, 4)) == nullptr)
    return kReported;

  const uint64_t palette_at = dir[603];
  if (read_block(x, palette_at, base + kPicture3At, 512) != kOk) return kReadFailed;
  const Origin origin = indexed_origin(palette_at, 256, base_at + kPicture3PixelsAt, 48);
  if (pal_block_out(x.sink, x.failure, "GMOVER_3", base + kPicture3At, 48, 48, 8, origin) ==
      nullptr)
    return kReported;
  return kOk;
}

}  // namespace orvalis
