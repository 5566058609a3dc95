#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/sprite_bank.h"
#include "image/bmp.h"
#include "image/colour.h"
#include "image/pal0_sink.h"
#include "tests/support/recording_archive.h"
#include "tests/support/recording_sink.h"
#include "tests/support/test_support.h"
#include "tools/builder/sprite_blocks.h"

namespace orvalis {
namespace {

using builder::Bytes;
using builder::SpriteBankParts;
using testing::RecordedPicture;
using testing::RecordingSink;

constexpr uint64_t kBankAt = 100000;  // where the bank would lie in the archive

// One frame of a fixture: size, depth flag and palette offset; its pixels are
// a byte pattern of its own.
struct F {
  uint16_t width, height, depth_flag, palette_offset;
};

uint8_t pattern(size_t i, int seed) {
  return uint8_t(seed * 31 + i * 7 + 3);
}

// blocks palette blocks of block_size bytes, whose colour words all differ.
SpriteBankParts parts_of(int blocks, uint32_t block_size, const std::vector<F>& frames) {
  SpriteBankParts parts;
  parts.block_size = block_size;
  for (int b = 0; b < blocks; ++b) {
    Bytes block(block_size);
    for (size_t i = 0; i + 1 < block.size(); i += 2)
      builder::put_be16(block, i, uint32_t((b * 1024 + i / 2 * 5 + 1) & 0x7FFF));
    parts.palette_blocks.push_back(block);
  }
  for (size_t n = 0; n < frames.size(); ++n) {
    const F& f = frames[n];
    builder::SpriteFrame record;
    record.width = f.width;
    record.height = f.height;
    record.depth_flag = f.depth_flag;
    record.palette_offset = f.palette_offset;
    record.pixel_offset = uint32_t(parts.pixels.size());
    const size_t bytes = size_t(f.width) * (f.depth_flag != 0 ? 8 : 4) / 8 * f.height;
    for (size_t i = 0; i < bytes; ++i) parts.pixels.push_back(pattern(i, int(n)));
    parts.frames.push_back(record);
  }
  return parts;
}

// The palette entries a reader of the format expects from the colour words at
// bank byte `at`: blue, green, red from bits 10-14, 5-9, 0-4, each times 8.
std::vector<uint8_t> entries_at(const Bytes& bank, size_t at, int colours) {
  std::vector<uint8_t> out;
  for (int i = 0; i < colours; ++i) {
    const int v = bank.at(at + 2 * size_t(i)) << 8 | bank.at(at + 2 * size_t(i) + 1);
    out.insert(out.end(),
               {uint8_t((v >> 10 & 31) * 8), uint8_t((v >> 5 & 31) * 8), uint8_t((v & 31) * 8), 0});
  }
  return out;
}

struct Expect {
  std::string name;
  int block;       // palette block counted from 1
  int palette_at;  // palette offset inside the block
  int frame;       // whose record and pixels
};

struct BankCase {
  const char* what;
  SpriteBankParts parts;
  int32_t limit;
  std::vector<Expect> expect;
};

Result decode(const Bytes& bank, int32_t limit, PictureSink& sink, size_t view = SIZE_MAX,
              Failure* noted = nullptr) {
  // The decoder is shown the first `view` bytes of an exact-size copy of the
  // whole bank: a read past the view finds the rest of the bank (and shows in
  // the pictures), a read past the bank is a read past the heap block.
  const std::vector<uint8_t> bytes(bank.begin(), bank.end());
  MemoryArchive no_archive(nullptr, 0);
  Extraction x{no_archive, sink};
  const Result result =
      dec_spritebank(x, "B", {bytes.data(), std::min(view, bytes.size())}, limit, kBankAt);
  if (noted != nullptr) *noted = x.failure;
  return result;
}

TEST(SpriteBank, DecodesEachBankAsItsLayoutSays) {
  const BankCase cases[] = {
      {"frame table offset equal to the palette area offset: no palette block",
       parts_of(0, 32, {{8, 2, 0, 0}}),
       0,
       {}},
      {"no frame", parts_of(1, 32, {}), 0, {}},
      {"rows of 24 and 16 bits are dropped, 32 bits kept",
       parts_of(1, 512, {{6, 2, 0, 0}, {8, 2, 0, 0}, {2, 2, 1, 0}, {4, 2, 1, 0}}),
       0,
       {{"B_00_002", 1, 0, 2}, {"B_00_004", 1, 0, 4}}},
      {"one block, limit -1: palette number is the offset / 32, up to the block size",
       parts_of(1, 128,
                {{8, 1, 0, 0},
                 {8, 1, 0, 32},
                 {6, 1, 0, 0},
                 {8, 1, 0, 128},
                 {8, 1, 0, 64},
                 {8, 1, 0, 129}}),
       -1,
       {{"B_00_001", 1, 0, 1},
        {"B_01_002", 1, 32, 2},
        {"B_04_004", 1, 128, 4},
        {"B_02_005", 1, 64, 5}}},
      {"one block, limit 0: palette offset 0 only, palette number 00",
       parts_of(1, 512, {{8, 1, 0, 0}, {8, 1, 0, 32}, {8, 1, 1, 0}, {8, 1, 0, 64}}),
       0,
       {{"B_00_001", 1, 0, 1}, {"B_00_003", 1, 0, 3}}},
      {"three blocks, limit 0: one file a block, each with its own colours",
       parts_of(3, 32, {{8, 2, 0, 0}, {8, 2, 0, 32}}),
       0,
       {{"B_01_001", 1, 0, 1}, {"B_02_001", 2, 0, 1}, {"B_03_001", 3, 0, 1}}},
      {"three blocks, limit -1: offset 32 written once, under 01, block by block",
       parts_of(3, 32, {{8, 2, 0, 0}, {8, 2, 0, 32}}),
       -1,
       {{"B_01_001", 1, 0, 1},
        {"B_01_002", 1, 32, 2},
        {"B_02_001", 2, 0, 1},
        {"B_03_001", 3, 0, 1}}},
      {"two blocks: the palette number is the block's",
       parts_of(2, 32, {{8, 1, 0, 0}}),
       0,
       {{"B_01_001", 1, 0, 1}, {"B_02_001", 2, 0, 1}}},
      {"a skipped frame leaves a gap in the numbers",
       parts_of(1, 512, {{8, 1, 0, 0}, {6, 1, 0, 0}, {16, 1, 0, 0}}),
       0,
       {{"B_00_001", 1, 0, 1}, {"B_00_003", 1, 0, 3}}},
      {"any non-zero depth flag means 8 bits",
       parts_of(1, 512, {{4, 2, 0x8000, 0}}),
       0,
       {{"B_00_001", 1, 0, 1}}},
      {"only the low 16 bits of the limit count: 0x10000 is 0",
       parts_of(1, 512, {{8, 1, 0, 0}, {8, 1, 0, 32}}),
       0x10000,
       {{"B_00_001", 1, 0, 1}}},
      {"only the low 16 bits of the limit count: 0x1FFFF is -1",
       parts_of(1, 512, {{8, 1, 0, 0}, {8, 1, 0, 32}}),
       0x1FFFF,
       {{"B_00_001", 1, 0, 1}, {"B_01_002", 1, 32, 2}}},
      {"a positive limit is a plain bound",
       parts_of(1, 512, {{8, 1, 0, 32}, {8, 1, 0, 64}}),
       32,
       {{"B_01_001", 1, 32, 1}}},
      {"limit -1 with a block size whose low 16 bits are negative writes nothing",
       parts_of(1, 0x8000, {{8, 1, 0, 0}}),
       -1,
       {}},
      {"the same bank at limit 0", parts_of(1, 0x8000, {{8, 1, 0, 0}}), 0, {{"B_00_001", 1, 0, 1}}},
  };
  for (const BankCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bank = builder::sprite_bank(c.parts);
    RecordingSink sink;
    ASSERT_EQ(decode(bank, c.limit, sink), 0);
    ASSERT_EQ(sink.pictures.size(), c.expect.size());
    for (size_t i = 0; i < c.expect.size(); ++i) {
      const Expect& e = c.expect[i];
      const RecordedPicture& got = sink.pictures[i];
      const builder::SpriteFrame& f = c.parts.frames[size_t(e.frame - 1)];
      const int depth = f.depth_flag != 0 ? 8 : 4;
      const size_t palette_at = builder::bank_palette_area(c.parts) +
                                size_t(e.block - 1) * c.parts.block_size + size_t(e.palette_at);
      const size_t pixels_at = builder::bank_pixel_area(c.parts) + f.pixel_offset;
      const size_t pixel_bytes = size_t(f.width) * size_t(depth) / 8 * f.height;
      EXPECT_EQ(got.name, e.name);
      EXPECT_EQ(got.width, f.width);
      EXPECT_EQ(got.height, f.height);
      EXPECT_EQ(got.depth, depth);
      EXPECT_EQ(got.palette, entries_at(bank, palette_at, 1 << depth)) << e.name;
      EXPECT_EQ(got.pixels,
                Bytes(bank.begin() + long(pixels_at), bank.begin() + long(pixels_at + pixel_bytes)))
          << e.name;
      EXPECT_EQ(got.origin.palette, kBankAt + palette_at);
      EXPECT_EQ(got.origin.pixels, kBankAt + pixels_at);
    }
  }
}

TEST(SpriteBank, UnreadHeaderWordsAndRecordTailsChangeNothing) {
  SpriteBankParts plain = parts_of(2, 512, {{8, 2, 0, 0}, {16, 1, 1, 0}});
  SpriteBankParts noisy = plain;
  noisy.word0 = 0xFFFFFFFF;
  noisy.filler = 0xEE;  // header words 4-10 and 12-18
  noisy.frame_table_word = 0xABCD;
  for (builder::SpriteFrame& f : noisy.frames) f.unused = 0xDEADBEEF;
  RecordingSink a, b;
  ASSERT_EQ(decode(builder::sprite_bank(plain), 0, a), 0);
  ASSERT_EQ(decode(builder::sprite_bank(noisy), 0, b), 0);
  ASSERT_EQ(a.pictures.size(), 4u);
  ASSERT_EQ(b.pictures.size(), a.pictures.size());
  for (size_t i = 0; i < a.pictures.size(); ++i) {
    EXPECT_EQ(a.pictures[i].name, b.pictures[i].name);
    EXPECT_EQ(a.pictures[i].palette, b.pictures[i].palette);
    EXPECT_EQ(a.pictures[i].pixels, b.pictures[i].pixels);
  }
}

TEST(SpriteBank, PaletteEntryZeroFollowsTheOverride) {
  const Bytes bank = builder::sprite_bank(parts_of(1, 512, {{8, 1, 0, 0}, {4, 1, 1, 0}}));
  for (bool on : {false, true}) {
    RecordingSink sink;
    Pal0Sink chosen(sink, on);
    ASSERT_EQ(decode(bank, 0, chosen), 0);
    ASSERT_EQ(sink.pictures.size(), 2u);
    for (const RecordedPicture& p : sink.pictures) {
      // Colour word 0x0001 (red 1) unless the override is on.
      const std::vector<uint8_t> entry0 =
          on ? std::vector<uint8_t>{1, 1, 1, 0} : std::vector<uint8_t>{0, 0, 8, 0};
      EXPECT_EQ(std::vector<uint8_t>(p.palette.begin(), p.palette.begin() + 4), entry0)
          << p.name << " override " << on;
      EXPECT_EQ(p.palette[4], 0) << p.name;  // entry 1, colour word 0x0006, converted as usual
      EXPECT_EQ(p.palette[5], 0) << p.name;
      EXPECT_EQ(p.palette[6], 48) << p.name;
    }
  }
}

// Refuses what the BMP writer refuses, as the real sinks do.
class CheckingSink : public RecordingSink {
 public:
  Result write(const Picture& p) override {
    const Result checked = bmp_check(p.palette, p.pixels, p.width, p.height, p.depth);
    return checked != kOk ? checked : RecordingSink::write(p);
  }
};

TEST(SpriteBank, AFrameOfNoPixelsIsRefusedByTheWriter) {
  // Width 0 passes the row test (0 bits are a whole number of words); the
  // writer refuses the empty picture, which ends the bank like any failed write.
  for (const F& empty : {F{0, 4, 0, 0}, F{8, 0, 0, 0}}) {
    const Bytes bank = builder::sprite_bank(parts_of(1, 32, {{8, 1, 0, 0}, empty, {8, 1, 0, 0}}));
    CheckingSink sink;
    Failure failure;
    const Result result = decode(bank, 0, sink, SIZE_MAX, &failure);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(sink.names(), std::vector<std::string>{"B_00_001"});
    EXPECT_EQ(failure.code, kBadArgument);
    EXPECT_STREQ(failure.tag, "bmp_out");
  }
}

// Out-of-bounds fixtures: a bank, patched where the layout cannot say it, and
// how much of it the decoder is shown.
struct BoundsCase {
  const char* what;
  Bytes bank;
  size_t view;
  std::vector<std::string> names;
};

Bytes patched(SpriteBankParts parts, size_t at, uint32_t value, size_t extra = 0) {
  Bytes bank = builder::sprite_bank(parts);
  bank.resize(bank.size() + extra, 0);
  builder::put_be32(bank, at, value);
  return bank;
}

TEST(SpriteBank, NeverReadsOutsideTheBytesItIsShown) {
  const SpriteBankParts two = parts_of(1, 32, {{8, 2, 0, 0}, {8, 2, 0, 0}});
  const Bytes two_bank = builder::sprite_bank(two);
  const size_t frame_table = builder::bank_frame_table(two);

  // Pixels moved into the palette area, so that the frame records can be cut
  // off while the pixels stay inside.
  const SpriteBankParts three = parts_of(1, 32, {{8, 2, 0, 0}, {8, 2, 0, 0}, {8, 2, 0, 0}});
  const Bytes pixels_up_front =
      patched(three, builder::kBankPixelAreaAt, uint32_t(builder::bank_palette_area(three) - 4));

  // Palette area after the frame table: the block count wraps to about 2^27,
  // and the blocks walk on through the 100 bytes appended after the bank
  // (palette area at bank byte 140; blocks at 140, 172, 204, ...).
  const SpriteBankParts one = parts_of(1, 32, {{8, 1, 0, 0}});
  const Bytes wrapped = patched(one, builder::kBankPaletteAreaAt, 136, 100);

  // A bank packed into its own header: palette block at byte 4, frame table
  // at byte 48 (one record at 52), pixels at byte 4. Everything it uses lies
  // in the first 75 bytes, but the header is 76 bytes long.
  Bytes packed(76, 0);
  builder::put_be32(packed, builder::kBankBlockSizeAt, 32);
  builder::put_be32(packed, builder::kBankFrameTableAt, 44);
  builder::put_be16(packed, 48, 1);
  builder::put_be32(packed, 52, 0x00080002);  // 8 x 2, 4 bits, palette offset 0

  const BoundsCase cases[] = {
      {"a bank packed into its header, all 76 bytes shown", packed, 76, {"B_00_001"}},
      {"the same bank, 75 bytes shown", packed, 75, {}},
      {"the whole bank", two_bank, two_bank.size(), {"B_00_001", "B_00_002"}},
      {"header cut at 75 bytes", two_bank, 75, {}},
      {"header whole, frame table outside", two_bank, 76, {}},
      {"palette block size 0", patched(two, builder::kBankBlockSizeAt, 0), SIZE_MAX, {}},
      {"palette block size 0 and no palette area",
       patched(parts_of(0, 32, {{8, 2, 0, 0}}), builder::kBankBlockSizeAt, 0),
       SIZE_MAX,
       {}},
      {"frame table offset far past the view",
       patched(two, builder::kBankFrameTableAt, 0xFFFFFFF0),
       SIZE_MAX,
       {}},
      {"count word inside, its second byte not", two_bank, frame_table + 1, {}},
      {"count word the last bytes shown: no record inside", two_bank, frame_table + 2, {}},
      {"view ends inside record 2: record 1 still decoded",
       pixels_up_front,
       builder::bank_frame_record(three, 2) + 8,
       {"B_00_001"}},
      {"view ends after record 2: records 1 and 2 decoded",
       pixels_up_front,
       builder::bank_frame_record(three, 3),
       {"B_00_001", "B_00_002"}},
      {"last frame's pixels one byte short", two_bank, two_bank.size() - 1, {"B_00_001"}},
      {"pixel offset 0xFFFFFFFF",
       patched(two, builder::bank_frame_record(two, 2) + 8, 0xFFFFFFFF),
       SIZE_MAX,
       {"B_00_001"}},
      {"pixel area offset 0xFFFFFFFF",
       patched(two, builder::kBankPixelAreaAt, 0xFFFFFFFF),
       SIZE_MAX,
       {}},
      {"8-bit frame 32768 x 32768 (2^33 bits: 0 in 32-bit arithmetic)",
       patched(parts_of(1, 32, {{8, 1, 0, 0}, {4, 1, 1, 0}}), builder::bank_frame_record(two, 2),
               0x80008000),
       SIZE_MAX,
       {"B_00_001"}},
      {"8-bit palette runs past the view, 4-bit one inside",
       builder::sprite_bank(parts_of(1, 32, {{4, 1, 1, 0}, {8, 1, 0, 0}})),
       SIZE_MAX,
       {"B_00_002"}},
      {"palette area far past the view",
       patched(two, builder::kBankPaletteAreaAt, 0xFFFFFF00),
       SIZE_MAX,
       {}},
      {"wrapped block count: blocks while their 32 bytes fit",
       wrapped,
       SIZE_MAX,
       {"B_01_001", "B_02_001"}},
      {"wrapped block count: block 2 ends at the view's end",
       wrapped,
       204,
       {"B_01_001", "B_02_001"}},
      {"wrapped block count: block 2 one byte short", wrapped, 203, {"B_01_001"}},
  };
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSink sink;
    EXPECT_EQ(decode(c.bank, 0, sink, c.view), 0);
    EXPECT_EQ(sink.names(), c.names);
  }
}

}  // namespace
}  // namespace orvalis
