// Sprite bank (all numbers big-endian; header offsets count from byte 4 of the
// bank, the byte after the first header word):
//   +0   u32  (unused)                +4   u32  palette area offset
//   +8   u32  palette block size      +12  u32  frame table offset
//   +16  7 x u32 (unused)             +44  u32  pixel area offset
//   +48  7 x u32 (unused)             +76  end of the header
// Palette area: from 4 + palette area offset up to the frame table, cut into
//   (frame table offset - palette area offset) / block size palette blocks
//   (unsigned 32-bit division). A block is a run of colour words.
// Frame table at 4 + frame table offset: u16 frame count, u16 (unused), then
//   16-byte records, frame 1 first:
//   +0 u16 width   +2 u16 height   +4 u16 depth flag (0: 4 bits, else 8 bits)
//   +6 u16 palette offset, in bytes from the start of the palette block
//   +8 u32 pixel offset, in bytes from the start of the pixel area
//   +12 u32 (unused)
// Pixel area at 4 + pixel area offset: each frame's rows top row first,
//   width * depth / 8 bytes each, nothing between rows.
#include "extract/sprite_bank.h"

#include <cstdio>
#include <memory>
#include <new>

#include "image/colour.h"

namespace orvalis {

namespace {

constexpr uint64_t kHeaderBytes = 76;
constexpr uint64_t kFrameTableHead = 4;
constexpr uint64_t kRecordBytes = 16;
constexpr uint64_t kSmallestPalette = 16 * 2;
constexpr uint64_t kLargestPalette = 256 * 2;

struct Frame {
  uint16_t width, height;
  uint16_t depth;           // 4 or 8
  uint16_t palette_offset;  // from the start of the palette block
  uint64_t pixels;          // from the bank's first byte
  uint64_t pixel_bytes;
};

Frame read_frame(ByteView bank, uint64_t record, uint64_t pixel_area) {
  Frame f;
  f.width = bank.be16(record);
  f.height = bank.be16(record + 2);
  f.depth = bank.be16(record + 4) != 0 ? 8 : 4;
  f.palette_offset = bank.be16(record + 6);
  f.pixels = pixel_area + bank.be32(record + 8);
  // 16-bit width and height: the product cannot overflow 64 bits.
  f.pixel_bytes = uint64_t(f.width) * f.depth / 8 * f.height;
  return f;
}

// Too many pictures: said once, none of the bank's written (the set limit:
// none after the one that would pass it).
Result refuse(Extraction& x, const char* prefix, uint64_t pictures, uint32_t limit,
              bool whole_set) {
  if (x.failure.failed()) return kReported;
  LimitRefusal& r = x.failure.refusal;
  r.refused = true;
  r.whole_set = whole_set;
  std::snprintf(r.bank, sizeof r.bank, "%s", prefix);
  r.pictures = pictures;
  r.limit = limit;
  return x.failure.record(kNotSupported, prefix);
}

// The format's own skip tests, in its order.
bool skipped(const Frame& f, uint32_t p, int32_t limit) {
  if (int32_t(f.palette_offset) > limit) return true;
  if (p != 1 && f.palette_offset != 0) return true;
  return (uint32_t(f.width) * f.depth) % 32 != 0;
}

}  // namespace

Result dec_spritebank(Extraction& x, const char* prefix, ByteView bank, int32_t limit,
                      uint64_t bank_at, const StructureSpan* place) {
  if (!bank.fits(0, kHeaderBytes)) return kOk;
  const uint64_t palette_area = 4 + uint64_t(bank.be32(4));
  const uint32_t block_size = bank.be32(8);
  const uint64_t frame_table = 4 + uint64_t(bank.be32(12));
  const uint64_t pixel_area = 4 + uint64_t(bank.be32(44));
  if (block_size == 0) return kOk;  // no way to count the palette blocks
  const uint32_t blocks = (bank.be32(12) - bank.be32(4)) / block_size;
  if (!bank.fits(frame_table, 2)) return kOk;
  uint32_t frames = bank.be16(size_t(frame_table));
  // Records that reach past the view give no picture: keep those before them.
  const uint64_t records = frame_table + kFrameTableHead;
  const uint64_t records_inside = bank.fits(records, 0) ? (bank.size - records) / kRecordBytes : 0;
  if (frames > records_inside) frames = uint32_t(records_inside);

  // Only the low 16 bits of the limit count; a negative one stands for the
  // block size, again its low 16 bits as a signed number.
  int32_t palette_limit = int16_t(limit);
  if (palette_limit < 0) palette_limit = int16_t(block_size);

  // Frames that palette blocks 2 onwards can write (palette offset 0, whole
  // row words, pixels inside), gathered in a pass over block 1, so that a
  // bank of many small blocks costs no more than the pictures it holds.
  std::unique_ptr<uint16_t[]> later(new (std::nothrow) uint16_t[frames + 1]);
  if (!later) return x.failure.record(kNoMemory, "dec_spritebank");
  uint32_t later_count = 0;
  uint32_t later_8bit = 0;  // of those, the 8-bit frames, whose palette is 512 bytes
  uint64_t pictures = 0;    // that the bank describes, counted before any is written
  for (uint32_t f = 1; f <= frames; ++f) {
    const Frame frame = read_frame(bank, records + uint64_t(f - 1) * kRecordBytes, pixel_area);
    if (skipped(frame, 1, palette_limit) || !bank.fits(frame.pixels, frame.pixel_bytes)) continue;
    if (frame.palette_offset == 0) {
      later[later_count++] = uint16_t(f);
      later_8bit += frame.depth == 8 ? 1 : 0;
    }
    if (bank.fits(palette_area + frame.palette_offset, 2 * (uint64_t(1) << frame.depth)))
      ++pictures;
  }
  for (uint32_t p = 2; p <= blocks; ++p) {
    const uint64_t base = palette_area + uint64_t(p - 1) * block_size;
    if (!bank.fits(base, kSmallestPalette)) break;  // no later block fits either
    pictures += later_count - later_8bit;
    if (bank.fits(base, kLargestPalette)) pictures += later_8bit;
  }
  if (pictures > x.limits.bank) return refuse(x, prefix, pictures, x.limits.bank, false);

  uint8_t palette[256 * 4];
  char name[64];
  // What each picture is found by: the bank's place, the header words read
  // above, the frame count, and its frame's record (all but the unused word).
  StructureSpan structure[5];
  uint32_t spans = 0;
  if (place != nullptr) structure[spans++] = *place;
  structure[spans++] = {bank_at + 4, 12, StructureRole::kBankHeader};
  structure[spans++] = {bank_at + 44, 4, StructureRole::kBankHeader};
  structure[spans++] = {bank_at + frame_table, 2, StructureRole::kFrameCount};
  StructureSpan& record = structure[spans++];
  record.length = 12;
  record.role = StructureRole::kFrameRecord;
  for (uint32_t p = 1; p <= blocks; ++p) {
    // (p - 1) * block_size stays below 2^32: blocks * block_size does.
    const uint64_t base = palette_area + uint64_t(p - 1) * block_size;
    if (p > 1 && !bank.fits(base, kSmallestPalette)) break;  // no later block fits either
    const uint32_t passes = p == 1 ? frames : later_count;
    for (uint32_t i = 0; i < passes; ++i) {
      const uint32_t f = p == 1 ? i + 1 : later[i];
      const Frame frame = read_frame(bank, records + uint64_t(f - 1) * kRecordBytes, pixel_area);
      if (skipped(frame, p, palette_limit)) continue;
      if (!bank.fits(frame.pixels, frame.pixel_bytes)) continue;
      const uint64_t colours = uint64_t(1) << frame.depth;
      const uint64_t palette_at = base + frame.palette_offset;
      if (!bank.fits(palette_at, 2 * colours)) continue;
      if (x.written >= x.limits.set) return refuse(x, prefix, pictures, x.limits.set, true);

      const uint32_t number = blocks >= 2 ? p : frame.palette_offset / 32u;
      std::snprintf(name, sizeof name, "%s_%02u_%03u", prefix, number, f);
      dec_ss_pal(bank.data + palette_at, palette, uint32_t(colours));
      const Origin origin =
          indexed_origin(bank_at + palette_at, uint32_t(colours), bank_at + frame.pixels,
                         uint32_t(frame.width) * frame.depth / 8);
      record.offset = bank_at + records + uint64_t(f - 1) * kRecordBytes;
      Picture picture{name,        palette, bank.data + frame.pixels, frame.width, frame.height,
                      frame.depth, origin};
      picture.structure = structure;
      picture.structure_spans = spans;
      ++x.written;
      if (const Result r = x.sink.write(picture); r != kOk) return x.failure.record(r, "bmp_out");
    }
  }
  return kOk;
}

}  // namespace orvalis
