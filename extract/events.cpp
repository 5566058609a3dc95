// Event pictures: 169 records of 262144 bytes one after another from the
// offset of directory entry 31; picture n (1 to 169) is record n - 1. A record
// has no header: it is a 512 x 256 canvas of colour words, top row first, 1024
// bytes a row. Each picture is a rectangle of its canvas, by its number (table
// below); its colour words are turned into 24-bit rows where they lie in the
// canvas and handed out as EVnnn. To a sink that takes them so, the rows are
// laid out bottom row first, as the file holds them.
// Widths 288 and 320 are multiples of 4, so the 24-bit rows (864 or 960
// bytes) need no padding.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "extract/extractors.h"
#include "image/colour.h"

namespace orvalis {

namespace {

constexpr size_t kRecordBytes = 262144;
constexpr uint32_t kCanvasWidth = 512, kCanvasHeight = 256;
constexpr int kPictures = int(kEventPictures);
// The largest picture's 24-bit rows: 320 x 241.
constexpr size_t kLargestPictureBytes = 320 * 3 * 241;
// Reads of a crop start and end on a multiple of this many bytes of the archive.
constexpr size_t kReadAlignment = 4096;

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
// and the 24-bit picture fits the buffer it is built in.
constexpr bool crops_cover_all_pictures() {
  int next = 1;
  for (const EventCrop& c : kEventCrops) {
    if (c.first != next || c.last < c.first) return false;
    if (c.x + c.width > kCanvasWidth || c.y + c.height > kCanvasHeight) return false;
    if (c.width * c.height * 3 + c.height * (c.width % 4) > kLargestPictureBytes) return false;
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
  // The record buffer holds what is read of a record, from a page before its
  // crop at most; the picture buffer a picture's 24-bit rows, converted from
  // the colour words where they lie in the record.
  auto record = block_buffer(kRecordBytes + kReadAlignment);
  auto rows = block_buffer(kLargestPictureBytes);
  if (!record || !rows) return kNoMemory;

  // Pictures of the range only: picture n is the one of index n - 1.
  const int first = int(std::min<uint32_t>(x.range.begin, kPictures)) + 1;
  const int last = int(std::min<uint32_t>(x.range.end, kPictures));
  if (first > last) return kOk;
  // When the archive holds the range's last record whole, it holds every
  // record before it, and only the rows of each picture's crop are read.
  // Otherwise every record is read whole, so that the one that comes short is
  // reported as such.
  uint8_t probe = 0;
  const bool whole_range =
      x.archive.read_at(offset + uint64_t(last) * kRecordBytes - 1, &probe, 1) == 1;
  const RowOrder order = x.sink.takes_bottom_first() ? RowOrder::kBottomFirst : RowOrder::kTopFirst;
  constexpr ptrdiff_t kCanvasStride = kCanvasWidth * 2;
  for (int n = first; n <= last; ++n) {
    const uint64_t record_at = offset + uint64_t(n - 1) * kRecordBytes;
    const EventCrop& c = crop_for(n);
    // The first stored pixel is the colour word at the crop's corner.
    const uint64_t crop_at = record_at + (uint64_t(c.y) * kCanvasWidth + c.x) * 2;
    uint64_t read_at = record_at, read_end = record_at + kRecordBytes;
    if (whole_range) {
      // The crop's rows, widened to whole pages of the archive (not past the
      // record's end), so that the system copies page to page.
      const uint64_t crop_end = crop_at + (uint64_t(c.height) - 1) * kCanvasWidth * 2 + c.width * 2;
      read_at = crop_at - crop_at % kReadAlignment;
      read_end =
          std::min(read_end, (crop_end + kReadAlignment - 1) / kReadAlignment * kReadAlignment);
    }
    const Result read = read_block(x, read_at, record.get(), size_t(read_end - read_at));
    if (read != kOk) return read;
    char name[16];
    std::snprintf(name, sizeof name, "EV%03d", n);
    // Bottom row first: the crop's last row is read first, and the rows
    // upwards; then straight into the sink's room, when it has some.
    const uint8_t* top = record.get() + (crop_at - read_at);
    uint8_t* out = order == RowOrder::kBottomFirst
                       ? x.sink.room(int32_t(c.width), int32_t(c.height), 24)
                       : nullptr;
    if (out == nullptr) out = rows.get();
    const Result converted = order == RowOrder::kBottomFirst
                                 ? dec_ss_hc_rows(top + (ptrdiff_t(c.height) - 1) * kCanvasStride,
                                                  -kCanvasStride, out, c.width, c.height)
                                 : dec_ss_hc_rows(top, kCanvasStride, out, c.width, c.height);
    if (converted != kOk) return x.failure.record(converted, "dec_ss_hc");
    const Origin origin = colour_origin(crop_at, uint32_t(kCanvasStride));
    const Picture picture{name, nullptr, out,  int32_t(c.width), int32_t(c.height),
                          24,   origin,  order};
    if (const Result r = x.sink.write(picture); r != kOk) return x.failure.record(r, "bmp_out");
  }
  return kOk;
}

}  // namespace orvalis
