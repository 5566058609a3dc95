// Event pictures: 169 records of 262144 bytes one after another from the
// offset of directory entry 31; picture n (1 to 169) is record n - 1. A record
// has no header: it is a 512 x 256 canvas of colour words, top row first, 1024
// bytes a row. Each picture is a rectangle of its canvas, by its number (table
// below); it is cropped out, turned into 24-bit rows and written as EVnnn.BMP.
// Widths 288 and 320 are multiples of 4, so the 24-bit rows (864 or 960
// bytes) need no padding.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "extract/extractors.h"
#include "image/colour.h"
#include "image/raster.h"

namespace orvalis {

namespace {

constexpr size_t kRecordBytes = 262144;
constexpr uint32_t kCanvasWidth = 512, kCanvasHeight = 256;
constexpr int kPictures = int(kEventPictures);

// Size and corner on the 512 x 256 canvas, by picture number.
struct EventCrop {
  int first, last;
  uint32_t width, height, x, y;
};
constexpr EventCrop kEventCrops[] = {
    {1, 144, 288, 136, 16, 16}, {145, 145, 288, 138, 16, 16}, {146, 154, 288, 136, 16, 16},
    {155, 160, 320, 240, 0, 0}, {161, 169, 320, 241, 0, 0},
};

// Every number from 1 to 169 has exactly one row, every crop fits the canvas,
// and the 24-bit picture fits the record buffer it is built in.
constexpr bool crops_cover_all_pictures() {
  int next = 1;
  for (const EventCrop& c : kEventCrops) {
    if (c.first != next || c.last < c.first) return false;
    if (c.x + c.width > kCanvasWidth || c.y + c.height > kCanvasHeight) return false;
    if (c.width * c.height * 3 + c.height * (c.width % 4) > kRecordBytes) return false;
    next = c.last + 1;
  }
  return next == kPictures + 1;
}
static_assert(crops_cover_all_pictures(), "the crop table covers pictures 1 to 169 once");

const EventCrop& crop_for(int n) {
  for (const EventCrop& c : kEventCrops)
    if (n <= c.last) return c;
  return kEventCrops[std::size(kEventCrops) - 1];  // not reached: the table ends at 169
}

}  // namespace

Result dec_ssevent_p(Extraction& x, uint32_t offset) {
  // One buffer holds in turn the record, the cropped colour words and the
  // 24-bit rows of each picture.
  auto buffer = block_buffer(kRecordBytes);
  if (!buffer) return kNoMemory;
  uint8_t* const b = buffer.get();

  // Pictures of the range only: picture n is the one of index n - 1. The
  // records are read one after another with no further seek.
  const int first = int(std::min<uint32_t>(x.range.begin, kPictures)) + 1;
  const int last = int(std::min<uint32_t>(x.range.end, kPictures));
  x.archive.seek(offset + uint64_t(first - 1) * kRecordBytes);
  for (int n = first; n <= last; ++n) {
    const uint64_t record_at = x.archive.position();
    const size_t got = x.archive.read(b, kRecordBytes);
    if (got != kRecordBytes) return x.failure.short_read(record_at, kRecordBytes, got);
    const EventCrop& c = crop_for(n);
    char name[16];
    std::snprintf(name, sizeof name, "EV%03d.BMP", n);

    if (const Result r =
            cutimage(b, b, kCanvasWidth, kCanvasHeight, c.width, c.height, c.x, c.y, 16);
        r != kOk)
      return x.failure.record(r, "cutimage");
    if (const Result r = dec_ss_hc(b, b, c.width, c.height); r != kOk)
      return x.failure.record(r, "dec_ss_hc");
    // The first stored pixel is the colour word at the crop's corner.
    const Origin origin =
        colour_origin(record_at + (uint64_t(c.y) * kCanvasWidth + c.x) * 2, kCanvasWidth * 2);
    const Picture picture{name, nullptr, b, int32_t(c.width), int32_t(c.height), 24, origin};
    if (const Result r = x.sink.write(picture); r != kOk) return x.failure.record(r, "bmp_out");
  }
  return kOk;
}

}  // namespace orvalis
