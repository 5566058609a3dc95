// Titles and backdrops: a scan buffer of 650000 bytes read 68608 bytes past
// the offset of directory entry 673. Nothing says where the pictures are; each
// stands right after a 6-byte marker as a paletted block (colour words, then
// the pixels, top row first). Bytes 2-3 and 4-5 of a marker are the picture's
// width and height, big-endian, but the marker is matched as a whole and the
// sizes come from this table:
//   marker             picture        block   names                 at most
//   50 50 01 40 00 F0  320 x 240  8   77312   TITLE_0, MAP, OPTION,  4
//                                             READY
//   50 50 00 A0 00 F0  160 x 240  8   38912   KUNSHU_0s .. _7s       8
//   70 70 00 20 00 10   32 x  16  4     288   TITLE_1 .. TITLE_7     7
// The scan starts at the first screen marker, which must lie at an even
// offset up to 16502, and walks even offsets; after a picture it goes on
// right after the block, so markers inside a written block are never seen.
// A marker whose picture has reached its limit is passed over like any bytes.
// Markers count only where all six bytes lie inside the buffer. A block that
// runs past the buffer's end is completed from the archive that follows it;
// when the archive ends first, the hit is passed over.
#include <cstdio>
#include <cstring>

#include "extract/extractors.h"
#include "extract/markers.h"
#include "image/byte_view.h"
#include "image/pal_block.h"

namespace orvalis {

namespace {

constexpr size_t kScanBytes = kTitleScanBytes;
constexpr uint64_t kScanSkip = kTitleScanSkip;         // from the offset of entry 673
constexpr size_t kLastStart = kScreenMarkerLastStart;  // the first screen marker lies at most here
constexpr size_t kMarkerBytes = sizeof kScreenMarker;
constexpr uint8_t kKunshuMarker[kMarkerBytes] = {0x50, 0x50, 0x00, 0xA0, 0x00, 0xF0};
constexpr uint8_t kTitleMarker[kMarkerBytes] = {0x70, 0x70, 0x00, 0x20, 0x00, 0x10};

constexpr const char* kScreenNames[] = {"TITLE_0", "MAP", "OPTION", "READY"};

struct ScanMarker {
  const uint8_t* bytes;  // kMarkerBytes of them
  int32_t width, height;
  uint16_t depth;
  size_t block;              // palette and pixels
  const char* format;        // the name, from the counter or the screen name it indexes
  const char* const* names;  // null: the counter itself goes into the name
  int first, below;          // the counter's start and limit
};

constexpr ScanMarker kMarkers[] = {
    {kScreenMarker, 320, 240, 8, 77312, "%s", kScreenNames, 0, 4},
    {kKunshuMarker, 160, 240, 8, 38912, "KUNSHU_%ds", nullptr, 0, 8},
    {kTitleMarker, 32, 16, 4, 288, "TITLE_%d", nullptr, 1, 8},
};
constexpr const ScanMarker& kScreen = kMarkers[0];

constexpr bool blocks_match_sizes() {
  for (const ScanMarker& m : kMarkers)
    if (m.block != (size_t(2) << m.depth) + size_t(m.width * m.height * m.depth / 8)) return false;
  return true;
}
static_assert(blocks_match_sizes(), "each block is its palette and its pixels");
// The longest block, all of whose bytes may lie past the buffer's end.
constexpr size_t kTailBytes = 77312;

bool marker_at(const ByteView& scan, size_t at, const ScanMarker& m) {
  // The first byte rules out almost every offset before the whole compare.
  return scan.fits(at, kMarkerBytes) && scan.data[at] == m.bytes[0] &&
         std::memcmp(scan.data + at, m.bytes, kMarkerBytes) == 0;
}

}  // namespace

Result dec_back1_p(Extraction& x, uint32_t offset) {
  // Room after the scan buffer for the rest of a block that runs past it.
  auto buffer = block_buffer(kScanBytes + kTailBytes);
  if (!buffer) return kNoMemory;
  const uint64_t scan_at = uint64_t(offset) + kScanSkip;
  if (read_block(x, scan_at, buffer.get(), kScanBytes) != kOk) return kReadFailed;
  const ByteView scan{buffer.get(), kScanBytes};
  ByteView held = scan;  // the scan buffer and what has been read after it
  bool tail_read = false;

  size_t p = 0;
  while (p <= kLastStart && !marker_at(scan, p, kScreen)) p += 2;
  if (p > kLastStart) return x.failure.record(kNotSupported, "RE_OPEN");

  int counters[3];
  for (size_t k = 0; k < 3; ++k) counters[k] = kMarkers[k].first;
  while (scan.fits(p, kMarkerBytes)) {
    size_t k = 0;
    while (k < 3 && !(counters[k] < kMarkers[k].below && marker_at(scan, p, kMarkers[k]))) ++k;
    if (k == 3) {
      p += 2;
      continue;
    }
    const ScanMarker& m = kMarkers[k];
    if (!held.fits(p + kMarkerBytes, m.block) && !tail_read) {
      x.archive.seek(scan_at + kScanBytes);
      held.size += x.archive.read(buffer.get() + kScanBytes, kTailBytes);
      tail_read = true;
    }
    if (!held.fits(p + kMarkerBytes, m.block)) {  // the archive ends inside the block
      p += 2;
      continue;
    }
    char name[32];
    if (m.names != nullptr)
      std::snprintf(name, sizeof name, m.format, m.names[counters[k]]);
    else
      std::snprintf(name, sizeof name, m.format, counters[k]);
    ++counters[k];
    const uint8_t* block = held.data + p + kMarkerBytes;
    const StructureSpan marker{scan_at + p, uint32_t(kMarkerBytes), StructureRole::kMarker};
    const uint8_t* next =
        pal_block_out(x.sink, x.failure, name, block, m.width, m.height, m.depth,
                      block_origin(scan_at + p + kMarkerBytes, m.width, m.depth), &marker);
    if (next == nullptr) return kReported;
    p = size_t(next - held.data);
  }
  return kOk;
}

}  // namespace orvalis
